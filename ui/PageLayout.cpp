/*
 * Lays out and paints the editor's pages. Titles and logos are sized into a top strip through
 * fitInto, backgrounds are a flat fill under the embedded picture, and labels get a fixed look.
 * placeTitleAndLogo builds on the strip height that placeTitle returns. A title should get its
 * size from setUpTitle before layout, since fitInto leaves a component with no size where it is.
 */
#include "PageLayout.h"

#include <BinaryData.h>

namespace PageLayout
{
    void fitInto (juce::Component& component, juce::Rectangle<int> area,
                  juce::Justification justification, bool onlyReduceInSize)
    {
        // A component not yet given a size, such as a title before setUpTitle, is left unplaced
        // rather than stretched.
        if (! component.getLocalBounds().isEmpty() && ! area.isEmpty())
            component.setBoundsToFit (area, justification, onlyReduceInSize);
    }

    int placeTitle (juce::Component& title, int width, int height)
    {
        // On a page 30 pixels high the strip is 30; on any page 45 or taller it is 45.
        const auto stripHeight = juce::jmin (height, 45);
        fitInto (title, { 0, 0, width, stripHeight }, juce::Justification::centred, true);
        return stripHeight;
    }

    int placeTitleAndLogo (juce::Component& title, juce::Component& logo, int width, int height)
    {
        const auto stripHeight = placeTitle (title, width, height);

        // For a 500 pixel page the logo area is 500 * 0.33 = 165 pixels wide.
        const auto logoWidth = juce::jmin (width, (int) (width * 0.33));
        // With width 500 and strip 45 this is x 352, y 15, 165 by 45.
        const juce::Rectangle<int> logoArea (width - logoWidth + 17, 15, logoWidth, stripHeight);
        // Two thirds of 165 by 45 truncates to 108 by 29.
        logo.setSize ((int) (logoWidth * 0.66), (int) (stripHeight * 0.66));
        logo.setCentrePosition (logoArea.getCentre());
        // Centring first places the logo even when fitInto skips an empty area; when fitInto runs,
        // the 108 by 29 logo already fits and keeps that size.
        fitInto (logo, logoArea, juce::Justification::centred, true);

        return stripHeight;
    }

    void paintBackground (juce::Graphics& g, const juce::Component& page, juce::Colour colour)
    {
        g.fillAll (colour);

        // The image cache decodes the picture once and hands back the cached image on later
        // paints.
        const auto background = juce::ImageCache::getFromMemory (Resources::background_jpg, Resources::background_jpgSize);

        // If the data cannot be decoded, only the flat fill shows.
        if (background.isValid())
            g.drawImageTransformed (background,
                                    juce::AffineTransform::scale ((float) page.getWidth() / (float) background.getWidth(),
                                                                  (float) page.getHeight() / (float) background.getHeight()));
    }

    void askShellToFit (juce::Component& page)
    {
        if (auto* tabs = page.getParentComponent())
            if (auto* shell = tabs->getParentComponent())
                shell->enablementChanged();
    }

    juce::Image getLogo()
    {
        return juce::ImageCache::getFromMemory (Resources::logo_png, Resources::logo_pngSize);
    }

    void setUpTitle (juce::Label& title, const juce::String& text)
    {
        title.setText (text, juce::dontSendNotification);
        title.setFont (juce::Font (20.0f, juce::Font::plain).withTypefaceStyle ("Regular"));
        title.setJustificationType (juce::Justification::centredBottom);
        title.setEditable (false, false, false);
        title.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        title.setColour (juce::Label::textColourId, juce::Colours::aliceblue);
        title.setColour (juce::TextEditor::textColourId, juce::Colours::black);
        title.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
        title.setSize (150, 24);     // the layout only ever shrinks it
    }

    void setUpNotice (juce::Label& label, const juce::String& text)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (juce::Font (17.0f, juce::Font::bold));
        label.setColour (juce::Label::textColourId, juce::Colours::white);
    }
}
