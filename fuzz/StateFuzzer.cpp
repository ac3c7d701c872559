/*
    Feeds arbitrary bytes to both plug-ins' processors as a host's restored
    state.

    Whatever the bytes, the restore must neither crash, hang nor allocate
    without bound, and afterwards each processor must still save a state that
    reads back as a tree; the sender must still have a name to publish.
*/

#include "plugin/PluginProcessor.h"
#include "sender/SenderProcessor.h"

#include <cstdint>

namespace
{
    // One processor of each for the whole run, created on this thread, which
    // is the message thread: restores apply at once. Neither they nor JUCE are
    // torn down at exit, where JUCE's own statics may already be gone.
    template <typename Processor>
    Processor& processor()
    {
        static auto* juce = new juce::ScopedJuceInitialiser_GUI();
        juce::ignoreUnused (juce);

        static auto* instance = new Processor();
        return *instance;
    }

    bool savesATree (juce::AudioProcessor& p)
    {
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        return juce::ValueTree::readFromData (saved.getData(), saved.getSize()).isValid();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& receiver = processor<NDIReceiverAudioProcessor>();
    auto& sender = processor<NDISenderAudioProcessor>();

    receiver.setStateInformation (data, (int) size);
    sender.setStateInformation (data, (int) size);

    if (! savesATree (receiver) || ! savesATree (sender) || sender.getSourceName().trim().isEmpty())
        __builtin_trap();

    return 0;
}
