/*
 * Tests the sender's editor: a fixture builds a processor and opens its editor, and each test
 * drives the editor's name box, tabs and status page through the real message loop. The helpers
 * type into the name box, wait for the Home tab, and run the loop while refreshing the page until
 * a condition holds. They cover the editor's sizes on each tab, saving and publishing a typed
 * name, following names changed outside the editor, showing format, receiver and dropped-block
 * figures, and writing a PNG picture of the Home page.
 */
#include "sender/SenderEditor.h"
#include "sender/SenderState.h"
#include "support/NDITestSupport.h"

#include "RuntimeTestSupport.h"

#include <gtest/gtest.h>

using test::pumpUntil;
using test::onThisHost;
using test::uniqueName;

namespace
{
    using Rect = juce::Rectangle<int>;

    void pumpMessages()
    {
        // Runs queued messages for 20 ms so that work posted by a key press has been handled
        // before the test checks.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    /** A sender with its editor open, as a host has it. */
    class SenderEditor : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // createEditorIfNeeded returns the base editor type, so the cast gives the sender's
            // own editor; a fatal assertion in SetUp means the test body is not run.
            editor.reset (dynamic_cast<NDISenderAudioProcessorEditor*> (processor.createEditorIfNeeded()));
            ASSERT_NE (editor, nullptr);
        }

        void TearDown() override
        {
            // Tells the processor its editor is going before the unique_ptr destroys it, so the
            // processor does not keep a pointer to a deleted editor.
            processor.editorBeingDeleted (editor.get());
            editor.reset();
        }

        void showHome()
        {
            // The editor opens on About (tab 1) and turns to Home by itself, so this waits rather
            // than switching tabs.
            ASSERT_TRUE (pumpUntil ([this] { return tabs().getCurrentTabIndex() == 0; }));
        }

        /** Types `text` into the name box over what it holds, then presses `key`. */
        void type (const juce::String& text, int key)
        {
            auto& box = home().nameEditor;
            // Selecting everything first makes the insert replace the box's text instead of adding
            // to it.
            box.selectAll();
            box.insertTextAtCaret (text);
            box.keyPressed (juce::KeyPress (key));
            pumpMessages();
        }

        /** Runs the message loop until the page shows what the sender does now. */
        bool pageCatchesUp (const std::function<bool()>& condition)
        {
            // The page is refreshed on every poll so that it reflects the processor's current
            // state without waiting for its own update; the lambda takes `condition` by reference,
            // which is valid because pumpUntil returns before this method does.
            return pumpUntil ([&] { home().refresh(); return condition(); });
        }

        NDITabComponent& tabs()             { return *editor->audioCorvaneComponent.tabbedComponent; }
        SenderHomeComponent& home()         { return editor->senderHomeComponent; }

        NDISenderAudioProcessor processor;
        std::unique_ptr<NDISenderAudioProcessorEditor> editor;
    };
}

TEST_F (SenderEditor, OpensOnAboutThenShowsHomeAtTheHeightOfItsContent)
{
    auto& about = *editor->audioCorvaneComponent.aboutComponent;

    // On About the editor is 500 by 240 and cannot be resized by the host.
    EXPECT_EQ (editor->getBounds(), Rect (0, 0, 500, 240));
    EXPECT_FALSE (editor->isResizable());
    EXPECT_EQ (tabs().getTabNames(), juce::StringArray ({ "Home", "About" }));
    EXPECT_EQ (about.productNameLabel->getText(), "NDI Sender");
    EXPECT_EQ (tabs().getCurrentTabIndex(), 1);

    showHome();

    // The page's column (232 pixels), JUCE's outline of 1 and the tabs' 22.
    EXPECT_EQ (editor->getBounds(), Rect (0, 0, 500, 255));
    // The page is inset by the 1-pixel outline on the left, top and right: 500 - 2 = 498 wide,
    // starting at (1, 1).
    EXPECT_EQ (home().getBounds(), Rect (1, 1, 498, 232));
    EXPECT_EQ (home().titleLabel.getText(), "NDI Sender");

    for (auto* child : { (juce::Component*) &home().nameEditor, (juce::Component*) &home().droppedValue })
        EXPECT_TRUE (home().getLocalBounds().contains (child->getBounds())) << child->getName();

    // Turning back to About brings the height back to 240, so the editor's height follows the
    // current tab.
    tabs().getTabbedButtonBar().setCurrentTabIndex (1);
    EXPECT_EQ (editor->getBounds(), Rect (0, 0, 500, 240));
}

TEST_F (SenderEditor, ANameTypedIsSavedAndPublishedOnReturnAndEscapeGivesTheOldOneBack)
{
    showHome();
    // Preparing starts the sender, so the published name can be checked.
    processor.prepareToPlay (48000.0, 256);

    EXPECT_EQ (home().nameEditor.getText(), "") << "no name of the user's yet";
    EXPECT_EQ (home().nameEditor.getTextToShowWhenEmpty(), "NDISender");

    const auto name = uniqueName ("Typed");
    type (name, juce::KeyPress::returnKey);

    // Return stores the name in the state tree straight away, but publishing happens later, so
    // that part is polled.
    EXPECT_EQ (processor.apvts.state.getProperty (SourceName).toString(), name);
    EXPECT_TRUE (pageCatchesUp ([&] { return home().publishedValue.getText() == onThisHost (name); }));

    // Escape leaves the saved name in place: both the box and the processor still show the name
    // typed before.
    type ("Half typed", juce::KeyPress::escapeKey);
    EXPECT_EQ (home().nameEditor.getText(), name);
    EXPECT_EQ (processor.getSourceName(), name);

    type ("", juce::KeyPress::returnKey);
    EXPECT_FALSE (processor.apvts.state.hasProperty (SourceName)) << "an empty box gives the default name back";
    EXPECT_EQ (home().nameEditor.getText(), "");
    EXPECT_TRUE (pageCatchesUp ([&] { return home().publishedValue.getText() == onThisHost ("NDISender"); }));
}

TEST_F (SenderEditor, ANameChangedElsewhereShowsInTheBox)
{
    const auto restored = uniqueName ("Restored");
    const auto state = makeSenderState (restored);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    // The name comes from restored state, not from the box, and the page has to catch up with it.
    EXPECT_TRUE (pageCatchesUp ([&] { return home().nameEditor.getText() == restored; }));

    juce::AudioProcessor::TrackProperties track;
    track.name = "Bass";
    processor.updateTrackProperties (track);
    // With the user's name cleared, the box is empty and its placeholder shows the track's name.
    processor.setSourceName ({});
    EXPECT_TRUE (pageCatchesUp ([&] { return home().nameEditor.getText().isEmpty()
                                           && home().nameEditor.getTextToShowWhenEmpty() == "Bass"; }));
}

TEST_F (SenderEditor, ShowsTheFormatTheReceiversAndTheDroppedBlocks)
{
    EXPECT_TRUE (home().publishedValue.getText().startsWith ("not yet"));
    EXPECT_TRUE (home().formatValue.getText().startsWith ("nothing yet"));

    processor.setSourceName (uniqueName ("Figures"));
    processor.prepareToPlay (44100.0, 512);
    // The default layout is stereo, so 44100 Hz gives "2 channels at 44100 Hz".
    EXPECT_TRUE (pageCatchesUp ([&] { return home().formatValue.getText() == "2 channels at 44100 Hz"; }));
    EXPECT_EQ (home().receiversValue.getText(), "0");

    // The capture connects as a receiver, so the count goes from 0 to 1.
    rt::Capture capture (onThisHost (processor.getSourceName()).toStdString());
    EXPECT_TRUE (pageCatchesUp ([&] { return home().receiversValue.getText() == "1"; }));

    // Blocks far faster than the sender drains them: some are dropped.
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    juce::MidiBuffer midi;

    for (int i = 0; i < 2000; ++i)
        processor.processBlock (block, midi);

    // The count is read after the last block, so the page must show exactly this number.
    const auto dropped = processor.sender.getStatus().droppedBlocks;
    ASSERT_GT (dropped, 0);
    EXPECT_TRUE (pageCatchesUp ([&] { return home().droppedValue.getText() == juce::String (dropped); }));
}

TEST_F (SenderEditor, PictureOfTheHomePage)
{
    showHome();
    processor.setSourceName ("Studio B mix");
    processor.prepareToPlay (48000.0, 256);
    ASSERT_TRUE (pageCatchesUp ([&] { return home().publishedValue.getText() == onThisHost ("Studio B mix"); }));

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    const juce::File folder (NDIR_PICTURE_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile ("sender-home.png");
    // Deleting the old picture first means a failed write cannot leave a stale file looking like a
    // new one.
    file.deleteFile();

    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk()) << file.getFullPathName();
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
    EXPECT_EQ (image.getBounds(), Rect (0, 0, 500, 255));
    // y = 233 is the first row below the 232-pixel page that starts at y = 1, so this pixel is in
    // the tab bar, inside the first button, which is gold while Home is the front tab.
    EXPECT_EQ (image.getPixelAt (83, 255 - 22), juce::Colours::gold) << "Home is the front tab";
}
