#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Layout and painting shared by the editor's pages. */
namespace PageLayout
{
    /** The Home pages' colour under the background picture, and the colour of
        the boxes on them. */
    inline const juce::Colour homePageColour { 0xff6e6e6e };
    inline const juce::Colour boxColour { 0xff353535 };

    /** JUCE's setBoundsToFit, skipped when the component or the area is empty,
        where JUCE would assert and then do nothing. */
    void fitInto (juce::Component& component, juce::Rectangle<int> area,
                  juce::Justification justification, bool onlyReduceInSize);

    /** The title centred in a strip at most 45 pixels high along the top, never
        larger than it is. Returns the strip's height. */
    int placeTitle (juce::Component& title, int width, int height);

    /** The title as placeTitle() places it; the logo at two thirds of the
        strip's right third, moved 17 pixels right and 15 down. Returns the
        strip's height. */
    int placeTitleAndLogo (juce::Component& title, juce::Component& logo, int width, int height);

    /** Fills the page with `colour`, then stretches the embedded background
        picture over the whole page (its proportions are not kept). */
    void paintBackground (juce::Graphics& g, const juce::Component& page, juce::Colour colour);

    /** Asks the editor's shell to fit the window to `page`, which has just
        changed its height. In the editor a page's parent is the tab component
        and its parent the shell; a page used elsewhere asks nobody. */
    void askShellToFit (juce::Component& page);

    /** The embedded logo. */
    juce::Image getLogo();

    /** A page's title: `text` centred at the bottom of the label, 20 pixels
        high, alice blue on nothing; 150 by 24 pixels until the layout shrinks it. */
    void setUpTitle (juce::Label& title, const juce::String& text);

    /** A notice or caption on a Home page: bold, 17 pixels high, white. */
    void setUpNotice (juce::Label& label, const juce::String& text);

}
