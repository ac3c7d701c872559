#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

/**
    Shows how a run is going. On a terminal: one line, redrawn in place, with a
    bar for the time played and a status text cut to the terminal's width. Not
    on a terminal (a log file, a pipe): one plain line per second.
*/
class ProgressDisplay
{
public:
    /** totalSeconds 0: a run without an end, shown without a bar. */
    ProgressDisplay (std::FILE* stream, double totalSeconds);

    /** Shows the progress; cheap to call often. */
    void show (double elapsedSeconds, const juce::String& status);

    /** Ends the line on a terminal, so that what follows starts on a line of its own. */
    void finish();

    /** The line shown for a terminal `width` characters wide. */
    static juce::String formatLine (double elapsedSeconds, double totalSeconds, const juce::String& status, int width);

private:
    int terminalWidth() const;

    std::FILE* const stream;
    const bool isTerminal;
    const double totalSeconds;
    double lastShown = -1.0;
    bool lineOpen = false;
};
