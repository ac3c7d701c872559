/*
 * Keeps a serialised copy of the state tree current by rewriting it on every tree change, so a
 * save only copies bytes under a lock. A restore validates the bytes, stores the host's bytes and
 * defers replacing the tree to the message thread.
 */
#include "plugin/SavedStateKeeper.h"
#include "plugin/StateReader.h"

SavedStateKeeper::SavedStateKeeper (juce::AudioProcessorValueTreeState& state, std::function<void()> restored)
    : apvts (state), onRestored (std::move (restored))
{
    // The bytes are serialised before the listener is attached, so a save made before any change
    // returns the initial tree.
    update();
    apvts.state.addListener (this);
}

SavedStateKeeper::~SavedStateKeeper()
{
    apvts.state.removeListener (this);
}

void SavedStateKeeper::update()
{
    // The bytes are written outside the lock, so a concurrent save waits only for the swap.
    auto written = writeStateTree (apvts.state);
    const juce::ScopedLock sl (lock);
    bytes.swapWith (written);
}

void SavedStateKeeper::save (juce::MemoryBlock& destData) const
{
    const juce::ScopedLock sl (lock);
    destData.append (bytes.getData(), bytes.getSize());
}

void SavedStateKeeper::restore (const void* data, int sizeInBytes)
{
    auto tree = readStateTree (data, (size_t) juce::jmax (0, sizeInBytes));

    if (! tree.isValid())
        return;

    {
        const juce::ScopedLock sl (lock);
        bytes.replaceAll (data, (size_t) sizeInBytes);
    }

    messageThread.call ([this, restored = std::move (tree)]
    {
        apvts.replaceState (restored);

        if (onRestored != nullptr)
            onRestored();
    });
}
