/*
 * Builds and lays out the sender's Home page, keeps its figures current, and carries edits in the
 * name box to the processor. A timer calls refresh every 250 ms. Each refresh reads the sender's
 * status into the value labels and, unless the box has focus, reloads the box from the saved name.
 * commitName hands the box's text to the processor and then reloads the box through revertName, so
 * the box ends up showing what was saved.
 */
#include "sender/SenderHomeComponent.h"

#include "ui/PageLayout.h"
#include "ui/ShellEditor.h"

namespace
{
    // The page's column, from the top: margin, space, caption, gap, name box,
    // gap, then one row per figure, each followed by a gap, and a margin.
    constexpr int margin = 11, space = 25, captionHeight = 35, gap = 4, nameBoxHeight = 30;
    constexpr int rowHeight = 24, numRows = 4, captionWidth = 170;
    // Adds up to 11+25+35+4+30+4+4*(24+4)+11 = 232 pixels, the height that resized fills from top
    // to bottom.
    constexpr int contentHeight = margin + space + captionHeight + gap + nameBoxHeight + gap
                                + numRows * (rowHeight + gap) + margin;

    constexpr int refreshIntervalMs = 250;

    const juce::Colour captionColour { 0xfff0f8ff };

    void setUpRow (juce::Label& caption, juce::Label& value, const juce::String& text)
    {
        caption.setText (text, juce::dontSendNotification);
        caption.setFont (juce::Font (15.0f));
        caption.setColour (juce::Label::textColourId, captionColour);

        value.setFont (juce::Font (15.0f));
        value.setColour (juce::Label::textColourId, juce::Colours::white);
        value.setColour (juce::Label::backgroundColourId, PageLayout::boxColour);
        value.setMinimumHorizontalScale (0.7f);
    }

    // A channel count or rate of zero or less means the sender has no format yet; otherwise the
    // text reads, for example, "2 channels at 48000 Hz".
    juce::String describeFormat (const NDISender::Status& status)
    {
        if (status.numChannels <= 0 || status.sampleRate <= 0)
            return juce::translate ("nothing yet: the host has not started audio");

        return juce::String (status.numChannels) + " "
             + juce::translate (status.numChannels == 1 ? "channel" : "channels") + " "
             + juce::translate ("at") + " " + juce::String (status.sampleRate) + " Hz";
    }
}

SenderHomeComponent::SenderHomeComponent (NDISenderAudioProcessor& processor)
    : audioProcessor (processor)
{
    PageLayout::setUpTitle (titleLabel, juce::translate ("NDI Sender"));
    addAndMakeVisible (titleLabel);

    PageLayout::setUpNotice (nameCaption, juce::translate ("Source Name"));
    addAndMakeVisible (nameCaption);

    nameEditor.setFont (juce::Font (17.0f));
    nameEditor.setIndents (8, 6);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, PageLayout::boxColour);
    nameEditor.setColour (juce::TextEditor::outlineColourId, PageLayout::boxColour);
    nameEditor.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    // Return and focus loss both commit, so a name takes effect only when editing ends, not at
    // every key.
    nameEditor.onReturnKey = [this] { commitName(); unfocusAllComponents(); };
    nameEditor.onFocusLost = [this] { commitName(); };
    // Reverting before unfocusing means the commit that focus loss triggers finds the name in
    // force and saves it unchanged.
    nameEditor.onEscapeKey = [this] { revertName(); unfocusAllComponents(); };
    addAndMakeVisible (nameEditor);

    setUpRow (publishedCaption, publishedValue, juce::translate ("Published as"));
    setUpRow (formatCaption, formatValue, juce::translate ("Sending"));
    setUpRow (receiversCaption, receiversValue, juce::translate ("Receivers connected"));
    setUpRow (droppedCaption, droppedValue, juce::translate ("Dropped blocks"));

    for (auto* label : { &publishedCaption, &publishedValue, &formatCaption, &formatValue,
                         &receiversCaption, &receiversValue, &droppedCaption, &droppedValue })
        addAndMakeVisible (label);

    setSize (ShellEditor::width, contentHeight);
    // The box and the figures are filled once here; the timer then repeats refresh four times a
    // second.
    revertName();
    refresh();
    startTimer (refreshIntervalMs);
}

SenderHomeComponent::~SenderHomeComponent()
{
    stopTimer();
}

//==============================================================================
void SenderHomeComponent::enablementChanged()
{
    // Resets the height to the fixed content height, lays the page out again at its current width,
    // then lets the shell fit itself to the page.
    setSize (getWidth(), contentHeight);
    resized();
    PageLayout::askShellToFit (*this);
}

void SenderHomeComponent::paint (juce::Graphics& g)
{
    PageLayout::paintBackground (g, *this, PageLayout::homePageColour);
}

void SenderHomeComponent::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();

    // Nothing is placed while the page has no size.
    if (width <= 0 || height <= 0)
        return;

    PageLayout::placeTitle (titleLabel, width, height);

    // reduced takes the margin off every side, so the gap after the last row is followed by the
    // bottom margin that contentHeight counts.
    auto area = getLocalBounds().reduced (margin);
    area.removeFromTop (space);
    nameCaption.setBounds (area.removeFromTop (captionHeight));
    area.removeFromTop (gap);
    nameEditor.setBounds (area.removeFromTop (nameBoxHeight));
    area.removeFromTop (gap);

    for (auto [caption, value] : { std::pair { &publishedCaption, &publishedValue },
                                   { &formatCaption, &formatValue },
                                   { &receiversCaption, &receiversValue },
                                   { &droppedCaption, &droppedValue } })
    {
        auto row = area.removeFromTop (rowHeight);
        // Each caption takes a fixed 170 pixels; the value gets the rest of the row.
        caption->setBounds (row.removeFromLeft (captionWidth));
        value->setBounds (row);
        area.removeFromTop (gap);
    }
}

//==============================================================================
void SenderHomeComponent::timerCallback()
{
    refresh();
}

void SenderHomeComponent::refresh()
{
    // The name is reloaded only while the box lacks focus, so a timer tick does not overwrite text
    // being typed. A name changed elsewhere appears once the user leaves the box.
    if (! nameEditor.hasKeyboardFocus (true))
        revertName();

    const auto status = audioProcessor.sender.getStatus();

    // An empty published name means the sender is not publishing yet.
    publishedValue.setText (status.ndiName.isNotEmpty() ? status.ndiName
                                                        : juce::translate ("not yet: the source appears once the host starts audio"),
                            juce::dontSendNotification);
    formatValue.setText (describeFormat (status), juce::dontSendNotification);
    receiversValue.setText (juce::String (status.numConnections), juce::dontSendNotification);
    droppedValue.setText (juce::String (status.droppedBlocks), juce::dontSendNotification);
}

void SenderHomeComponent::commitName()
{
    // setSourceName trims the text, or removes the saved name if it is blank. revertName then
    // shows the trimmed name, or an empty box with the default in grey.
    audioProcessor.setSourceName (nameEditor.getText());
    revertName();
}

void SenderHomeComponent::revertName()
{
    // The box shows the user's own name; without one, the default in grey.
    const auto defaultName = audioProcessor.getDefaultSourceName();

    // Both settings are made only on a change, so the quarter-second refresh does not rewrite an
    // unchanged box.
    if (nameEditor.getTextToShowWhenEmpty() != defaultName)
        nameEditor.setTextToShowWhenEmpty (defaultName, juce::Colours::grey);

    if (const auto own = audioProcessor.getSavedSourceName(); nameEditor.getText() != own)
        nameEditor.setText (own, false);
}
