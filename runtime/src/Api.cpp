// The C entry points: NDIRuntime.h and NDIRuntimeSend.h over the runtime's classes.
//
// No exception crosses this interface: a call that fails inside (out of
// memory, no thread to be had) returns what it returns for bad arguments:
// null from a create, an empty frame from a capture, false or nothing.

#include "Clock.h"
#include "Finder.h"
#include "FrameSync.h"
#include "Guarded.h"
#include "Receiver.h"
#include "Runtime.h"
#include "Sender.h"

#include "NDIRuntime.h"
#include "NDIRuntimeSend.h"

#include <mutex>

using namespace ndirt;

namespace
{
    /** A frame synchroniser attached to its receiver for its whole life. */
    struct FrameSyncInstance
    {
        // Every block the receiver pushes now goes into sync; the stats file lists it until the
        // destructor removes it.
        explicit FrameSyncInstance (Receiver& r) : receiver (r)
        {
            receiver.setSink (&sync);
            runtime->getStatsFile().add (sync);
        }

        // The synchroniser is taken out of the stats file and off the receiver before the sync
        // member is destroyed, so neither reaches it afterwards.
        ~FrameSyncInstance()
        {
            runtime->getStatsFile().remove (sync);
            receiver.setSink (nullptr);
        }

        // Declared first, so the runtime is held before sync is built and released only after sync
        // and the receiver link are gone.
        RuntimeReference runtime;
        Receiver& receiver;
        FrameSync sync;
    };

    // Handles are the object pointers themselves, reinterpreted both ways, with no lookup between.
    template <typename Object, typename Handle>
    Object* from (Handle handle)  { return reinterpret_cast<Object*> (handle); }

    template <typename Handle, typename Object>
    Handle toHandle (Object* object)  { return reinterpret_cast<Handle> (object); }

    /** A frame with no audio, as before any has arrived. */
    void makeEmpty (NDIlib_audio_frame_v3_t& frame, int sampleRate)
    {
        // A zeroed frame carries no sample data; only the requested rate and the planar float
        // format are set.
        frame = {};
        frame.sample_rate = sampleRate;
        frame.FourCC = NDIlib_FourCC_audio_type_FLTP;
    }

    // The capture observer; its lock is held while it runs, so replacing it
    // waits for a running call to end.
    std::mutex observerLock;
    // Read only under observerLock; NDIrt_set_capture_observer writes callback and context
    // together.
    NDIrt_capture_observer_t captureObserver = nullptr;
    void* captureObserverContext = nullptr;

    // Releases the library use that each NDIlib_v5_load acquires.
    void destroyLibrary()  { guarded ([] { Runtime::release (Runtime::User::library); }); }

    bool findWaitForSources (NDIlib_find_instance_t instance, uint32_t timeoutMs)
    {
        return guarded (false, [&] { return instance != nullptr && from<Finder> (instance)->waitForSources (timeoutMs); });
    }

    void findDestroy (NDIlib_find_instance_t instance)  { guarded ([&] { delete from<Finder> (instance); }); }

    void recvDestroy (NDIlib_recv_instance_t instance)  { guarded ([&] { delete from<Receiver> (instance); }); }

    // The instance keeps a reference to the receiver and detaches from it on destruction, so the
    // receiver must outlive the synchroniser.
    NDIlib_framesync_instance_t framesyncCreate (NDIlib_recv_instance_t receiver)
    {
        return guarded<NDIlib_framesync_instance_t> (nullptr, [&]
        {
            if (receiver == nullptr)
                return NDIlib_framesync_instance_t {};

            return toHandle<NDIlib_framesync_instance_t> (new FrameSyncInstance (*from<Receiver> (receiver)));
        });
    }

    void framesyncFreeAudio (NDIlib_framesync_instance_t, NDIlib_audio_frame_v3_t* frame)
    {
        if (frame != nullptr)
            FrameSync::freeFrame (*frame);
    }

    // Aggregate initialisation is positional: the entries must follow the field order of
    // NDIlib_v5.
    const NDIlib_v5 functionTable {
        destroyLibrary,
        findWaitForSources,
        findDestroy,
        recvDestroy,
        framesyncCreate,
        framesyncFreeAudio
    };
}

extern "C"
{

const NDIlib_v5* NDIlib_v5_load()
{
    // An exception from acquire yields null, so no table is returned without a matching acquire.
    return guarded<const NDIlib_v5*> (nullptr, []
    {
        Runtime::acquire (Runtime::User::library);
        return &functionTable;
    });
}

NDIlib_find_instance_t NDIlib_find_create_v3 (const NDIlib_find_create_t* settings, const char*)
{
    return guarded<NDIlib_find_instance_t> (nullptr, [&]
    {
        // Without settings, local sources are shown.
        const bool showLocal = settings == nullptr || settings->show_local_sources;
        return toHandle<NDIlib_find_instance_t> (new Finder (showLocal));
    });
}

const NDIlib_source_t* NDIlib_find_get_current_sources_v2 (NDIlib_find_instance_t instance, uint32_t* count)
{
    // count may be null; results then go to a local, and they start at 0 so every early return
    // reports no sources.
    uint32_t ignored = 0;
    auto& result = count != nullptr ? *count : ignored;
    result = 0;

    if (instance == nullptr)
        return nullptr;

    const auto* sources = guarded<const NDIlib_source_t*> (nullptr, [&] { return from<Finder> (instance)->getCurrentSources (result); });

    // A failure inside getCurrentSources may have written a count; it is reset to match the null
    // result.
    if (sources == nullptr)
        result = 0;

    return sources;
}

NDIlib_recv_instance_t NDIlib_recv_create_v4 (const NDIlib_recv_create_v3_t* settings, const char*)
{
    // The source name is required; the URL and receiver name may be null and become empty strings.
    if (settings == nullptr || settings->source_to_connect_to.p_ndi_name == nullptr)
        return nullptr;

    const auto text = [] (const char* s) { return std::string (s != nullptr ? s : ""); };

    return guarded<NDIlib_recv_instance_t> (nullptr, [&]
    {
        return toHandle<NDIlib_recv_instance_t> (new Receiver (settings->source_to_connect_to.p_ndi_name,
                                                               text (settings->source_to_connect_to.p_url_address),
                                                               text (settings->p_ndi_recv_name)));
    });
}

void NDIlib_framesync_capture_audio_v2 (NDIlib_framesync_instance_t instance,
                                        NDIlib_audio_frame_v3_t* frame,
                                        int sampleRate,
                                        int numChannels,
                                        int numSamples)
{
    if (frame == nullptr)
        return;

    // Nothing to capture from, or nothing could be captured: an empty frame,
    // as before any audio.
    makeEmpty (*frame, sampleRate);

    if (instance == nullptr)
        return;

    const bool captured = guarded (false, [&]
    {
        from<FrameSyncInstance> (instance)->sync.capture (*frame, sampleRate, numChannels, numSamples);

        // The observer runs after the capture has filled the frame, and under the lock, so a
        // replacement waits for it to return.
        const std::lock_guard<std::mutex> guard (observerLock);

        if (captureObserver != nullptr)
            captureObserver (captureObserverContext, instance, frame);

        return true;
    });

    // An exception may strike after capture has filled the frame, so its data is freed before it
    // is emptied again.
    if (! captured)
    {
        FrameSync::freeFrame (*frame);
        makeEmpty (*frame, sampleRate);
    }
}

void NDIlib_framesync_destroy (NDIlib_framesync_instance_t instance)
{
    guarded ([&] { delete from<FrameSyncInstance> (instance); });
}

const char* NDIlib_version()
{
    return "NDI Receiver Runtime 1.0.0";
}

NDIrt_send_instance_t NDIrt_send_create (const char* name)
{
    if (name == nullptr || name[0] == 0)
        return nullptr;

    // The handle takes over ownership from the unique_ptr; NDIrt_send_destroy deletes it.
    return guarded<NDIrt_send_instance_t> (nullptr, [&] { return toHandle<NDIrt_send_instance_t> (Sender::create (name).release()); });
}

bool NDIrt_send_audio (NDIrt_send_instance_t instance, const float* data, int sampleRate,
                       int numChannels, int numSamples, int channelStrideBytes)
{
    return instance != nullptr
        && guarded (false, [&] { return from<Sender> (instance)->send (data, sampleRate, numChannels, numSamples, channelStrideBytes); });
}

int NDIrt_send_get_no_connections (NDIrt_send_instance_t instance)
{
    return instance != nullptr ? guarded (0, [&] { return from<Sender> (instance)->getNumConnections(); }) : 0;
}

const char* NDIrt_send_get_ndi_name (NDIrt_send_instance_t instance)
{
    // Not guarded: it only returns the pointer into the sender's own string.
    return instance != nullptr ? from<Sender> (instance)->getNdiName().c_str() : nullptr;
}

void NDIrt_send_destroy (NDIrt_send_instance_t instance)
{
    guarded ([&] { delete from<Sender> (instance); });
}

bool NDIrt_framesync_get_stats (NDIlib_framesync_instance_t instance, NDIrt_framesync_stats_t* stats)
{
    if (instance == nullptr || stats == nullptr)
        return false;

    return guarded (false, [&]
    {
        *stats = from<FrameSyncInstance> (instance)->sync.getStats();
        return true;
    });
}

void NDIrt_set_virtual_clock (NDIrt_clock_t clock, void* context)
{
    setVirtualClock (clock, context);
}

void NDIrt_set_capture_observer (NDIrt_capture_observer_t observer, void* context)
{
    guarded ([&]
    {
        // Taking the capture's lock waits out any observer running now, so the old pair is never
        // called after this returns.
        const std::lock_guard<std::mutex> guard (observerLock);
        captureObserver = observer;
        captureObserverContext = context;
    });
}

} // extern "C"
