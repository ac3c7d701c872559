/*
 * Builds the receiver processor and its editor in memory, restores a saved state naming the source
 * and routing, and drives processing in fixed 480-sample blocks at 48 kHz with an audio clock.
 * While the clock runs, the message loop is pumped until the editor shows one routing row per
 * mapping; only then is the snapshot taken. Teardown follows a fixed order: stop the clock,
 * announce and delete the editor, release resources.
 */
#include "WindowPicture.h"

#include "AudioClock.h"
#include "HostState.h"
#include "ui/PluginEditor.h"

WindowPicture::WindowPicture (juce::String s, std::vector<ChannelMapping> r, int outputs)
    : source (std::move (s)), routing (std::move (r)), numOutputs (outputs)
{
}

juce::Image WindowPicture::render (double waitSeconds, float scale, juce::String& error) const
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 480;

    NDIReceiverAudioProcessor processor;
    auto layout = processor.getBusesLayout();
    // The same canonical set of numOutputs channels is used for the input and the output bus. A
    // layout the processor refuses ends the render with an error.
    const auto channels = juce::AudioChannelSet::canonicalChannelSet (numOutputs);
    layout.inputBuses.getReference (0) = channels;
    layout.outputBuses.getReference (0) = channels;

    if (! processor.setBusesLayout (layout))
    {
        error = "the plug-in does not accept " + juce::String (numOutputs) + " outputs";
        return {};
    }

    const auto state = makeSavedState (source, routing);
    // The state is restored before prepareToPlay and before the editor is created.
    processor.setStateInformation (state.getData(), (int) state.getSize());
    processor.prepareToPlay (sampleRate, blockSize);

    std::unique_ptr<NDIReceiverAudioProcessorEditor> editor (dynamic_cast<NDIReceiverAudioProcessorEditor*> (processor.createEditorIfNeeded()));

    OutputTap tap (numOutputs, blockSize);
    BlockPlayer player (processor, blockSize, TestTones ({}, sampleRate, 0.0f), tap);
    AudioClock clock (player, sampleRate, blockSize);
    clock.start();

    const auto& rows = editor->homeReceiverComponent.channelPickers;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + waitSeconds * 1000.0;

    // Pumps the message loop in 20 ms slices until the row count matches or the deadline passes.
    // rows is a reference to the editor's own list, so it sees the editor's updates.
    while (rows.size() != routing.size() && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    // Time for the page to restore the routing onto its rows and lay itself out.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    juce::Image picture;

    // Rows that never matched leave picture invalid, with error saying what was seen; the caller
    // treats an invalid image as failure.
    if (rows.size() == routing.size())
        picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
    else
        error = "the plug-in's window showed " + juce::String ((int) rows.size()) + " routing rows within "
              + juce::String (waitSeconds) + " s, not " + juce::String ((int) routing.size())
              + ": is \"" + source + "\" sending " + juce::String ((int) routing.size()) + " channels?";

    // The clock stops first. The processor is then told its editor is going before the editor is
    // deleted, and resources are released last.
    clock.stop();
    processor.editorBeingDeleted (editor.get());
    editor.reset();
    processor.releaseResources();
    return picture;
}
