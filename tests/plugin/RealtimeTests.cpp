/*
    What the audio thread does in processBlock, watched from inside the process:
    every heap allocation (operator new and the C allocator) and every mutex
    lock made on a thread while it is inside processBlock is counted. So is
    every allocation and release of memory made by a thread while it holds the
    receiver's fifoLock, for which the audio thread may be waiting.

    This executable replaces the process's allocator and pthread_mutex_lock, so
    it is built only without sanitizers, which replace them too.
*/

#include "plugin/HostThread.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <array>
#include <new>
#include <set>

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
    thread_local bool insideProcessBlock = false;
    std::atomic<int> allocations { 0 };

    std::array<std::atomic<const void*>, 4096> lockedMutexes;
    std::atomic<size_t> numLocks { 0 };

    std::atomic<const void*> watchedLock { nullptr };
    thread_local bool holdingWatchedLock = false;
    std::atomic<int> memoryCallsUnderWatchedLock { 0 };

    void noteAllocation()
    {
        if (insideProcessBlock)
            ++allocations;

        if (holdingWatchedLock)
            ++memoryCallsUnderWatchedLock;
    }

    void noteRelease (void* p)
    {
        if (holdingWatchedLock && p != nullptr)
            ++memoryCallsUnderWatchedLock;
    }

    void noteLock (const void* mutex)
    {
        if (mutex == watchedLock.load())
            holdingWatchedLock = true;

        if (insideProcessBlock)
        {
            const auto index = numLocks++;

            if (index < lockedMutexes.size())
                lockedMutexes[index] = mutex;
        }
    }

    void noteUnlock (const void* mutex)
    {
        if (mutex == watchedLock.load())
            holdingWatchedLock = false;
    }

    void* allocate (size_t size)
    {
        noteAllocation();

        if (auto* p = __libc_malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (size_t size, std::align_val_t alignment)
    {
        noteAllocation();

        if (auto* p = __libc_memalign ((size_t) alignment, size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    using MutexFunction = int (*) (pthread_mutex_t*);

    MutexFunction realFunction (const char* name)
    {
        return reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, name));
    }
}

extern "C"
{
    void* malloc (size_t size)                      { noteAllocation(); return __libc_malloc (size); }
    void* calloc (size_t count, size_t size)        { noteAllocation(); return __libc_calloc (count, size); }
    void* realloc (void* p, size_t size)            { noteAllocation(); return __libc_realloc (p, size); }
    void free (void* p)                             { noteRelease (p); __libc_free (p); }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        static const auto real = realFunction ("pthread_mutex_lock");
        const auto result = real (mutex);
        noteLock (mutex);
        return result;
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        static const auto real = realFunction ("pthread_mutex_trylock");
        const auto result = real (mutex);
        noteLock (result == 0 ? mutex : nullptr);
        return result;
    }

    int pthread_mutex_unlock (pthread_mutex_t* mutex)
    {
        static const auto real = realFunction ("pthread_mutex_unlock");
        noteUnlock (mutex);
        return real (mutex);
    }
}

void* operator new (size_t size)                                    { return allocate (size); }
void* operator new[] (size_t size)                                  { return allocate (size); }
void* operator new (size_t size, const std::nothrow_t&) noexcept    { noteAllocation(); return __libc_malloc (size == 0 ? 1 : size); }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept  { noteAllocation(); return __libc_malloc (size == 0 ? 1 : size); }
void* operator new (size_t size, std::align_val_t a)                { return allocateAligned (size, a); }
void* operator new[] (size_t size, std::align_val_t a)              { return allocateAligned (size, a); }
void operator delete (void* p) noexcept                             { free (p); }
void operator delete[] (void* p) noexcept                           { free (p); }
void operator delete (void* p, size_t) noexcept                     { free (p); }
void operator delete[] (void* p, size_t) noexcept                   { free (p); }
void operator delete (void* p, std::align_val_t) noexcept           { free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept         { free (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept   { free (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { free (p); }

//==============================================================================
TEST (Realtime, TheWatchIsAwake)
{
    // The watch must see what it is meant to see, or the test below proves nothing.
    insideProcessBlock = true;
    auto* block = new std::vector<float> (100);
    pthread_mutex_t mutex;
    pthread_mutex_init (&mutex, nullptr);
    pthread_mutex_lock (&mutex);
    pthread_mutex_unlock (&mutex);
    pthread_mutex_destroy (&mutex);
    insideProcessBlock = false;
    delete block;

    EXPECT_EQ (allocations.exchange (0), 2);
    EXPECT_EQ (numLocks.exchange (0), 1u);

    pthread_mutex_init (&mutex, nullptr);
    watchedLock = &mutex;
    pthread_mutex_lock (&mutex);
    delete new int (1);
    pthread_mutex_unlock (&mutex);
    delete new int (2);
    watchedLock = nullptr;
    pthread_mutex_destroy (&mutex);

    EXPECT_EQ (memoryCallsUnderWatchedLock.exchange (0), 2) << "one allocation and one release under the lock";
}

TEST (Realtime, ProcessBlockAllocatesNothingAndLocksOnlyTheFifoLock)
{
    struct Case { int channels; int blockSize; };

    for (auto c : { Case { 2, 64 }, Case { 8, 512 }, Case { 64, 480 } })
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels, blocks of " << c.blockSize);

        test::RealTimeSource source ("Realtime " + std::to_string (c.channels), 48000, c.channels, test::RealTimeSource::sines());
        NDIReceiverAudioProcessor processor;
        test::CaptureRecorder recorder;
        test::HostThread host (processor, 48000.0, c.blockSize);

        std::vector<ChannelMapping> map;

        for (int ch = 0; ch < c.channels; ++ch)
            map.push_back ({ ch, ch % 2 });

        processor.receiver.changeSource ({ juce::String (source.ndiName()), {}, {} });
        processor.handOverChannelMapping (map);
        processor.audioBroadcastingHasBegun (c.channels);   // a fade is pending too
        host.play (std::vector<int> (40, c.blockSize), &recorder);
        ASSERT_EQ (test::bankSize (processor.receiver), (size_t) c.channels);

        allocations = 0;
        numLocks = 0;

        host.processBlock = [&processor] (juce::AudioBuffer<float>& buffer)
        {
            juce::MidiBuffer midi;
            insideProcessBlock = true;
            processor.processBlock (buffer, midi);
            insideProcessBlock = false;
        };

        const int watchedBlocks = 20;
        host.play (std::vector<int> (watchedBlocks, c.blockSize), &recorder);

        EXPECT_EQ (allocations.load(), 0);
        EXPECT_EQ (numLocks.load(), (size_t) (watchedBlocks * c.channels)) << "one fifoLock per received channel and block";

        for (size_t i = 0; i < std::min (numLocks.load(), lockedMutexes.size()); ++i)
            ASSERT_EQ (lockedMutexes[i].load(), static_cast<const void*> (&processor.receiver.fifoLock));
    }
}

TEST (Realtime, TheReceiverNeitherAllocatesNorFreesWhileTheAudioThreadMayWaitForIt)
{
    // A source whose blocks have 1 and 64 channels in turn: the receiver
    // replaces its bank of FIFOs at nearly every capture. The audio thread
    // waits for fifoLock while the bank is swapped, never while one is built
    // or freed.
    test::RealTimeSource source ("Realtime flipping", 48000, std::vector<int> { 1, 64 }, test::RealTimeSource::sines());
    NDIReceiverAudioProcessor processor;
    test::HostThread host (processor, 48000.0, 128);

    processor.receiver.changeSource ({ juce::String (source.ndiName()), {}, {} });
    watchedLock = &processor.receiver.fifoLock;
    memoryCallsUnderWatchedLock = 0;

    std::set<size_t> sizesSeen;

    host.processBlock = [&] (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        sizesSeen.insert (test::bankSize (processor.receiver));
    };

    host.play (std::vector<int> (300, 128));
    watchedLock = nullptr;

    EXPECT_TRUE (sizesSeen.count (1) == 1 && sizesSeen.count (64) == 1) << "the bank was replaced";
    EXPECT_EQ (memoryCallsUnderWatchedLock.load(), 0);
}
