/*
 * Shows the run's progress on a stream: on a terminal one line redrawn in place at most ten times
 * a second, elsewhere a new line at most once per whole second played, so a log stays short.
 * formatLine builds a bar, the times and a status trimmed to the width, and finish ends a line
 * left open by redrawing.
 */
#include "ProgressDisplay.h"

#include <sys/ioctl.h>
#include <unistd.h>

ProgressDisplay::ProgressDisplay (std::FILE* s, double total)
    : stream (s), isTerminal (::isatty (::fileno (s)) != 0), totalSeconds (total)
{
}

int ProgressDisplay::terminalWidth() const
{
    winsize size {};

    // Falls back to 80 columns when the size cannot be read or is 20 columns or fewer.
    if (::ioctl (::fileno (stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 20)
        return size.ws_col;

    return 80;
}

juce::String ProgressDisplay::formatLine (double elapsed, double total, const juce::String& status, int width)
{
    juce::String line;

    if (total > 0.0)
    {
        constexpr int barWidth = 20;
        // The bar is 20 characters wide: 2.5 of 10 seconds fills 5 of them, and time past the
        // total stays at 20.
        const auto filled = juce::jlimit (0, barWidth, (int) std::lround (barWidth * elapsed / total));
        line << "[" << juce::String::repeatedString ("#", filled) << juce::String::repeatedString ("-", barWidth - filled)
             << "] " << juce::String (elapsed, 1) << "/" << juce::String (total, 1) << " s";
    }
    else
    {
        // A total of 0 runs until interrupted, so only the time played is shown.
        line << juce::String (elapsed, 1) << " s";
    }

    line << "  " << status;

    // Never wider than the terminal, or the line wraps and cannot be redrawn.
    return line.substring (0, juce::jmax (1, width - 1));
}

void ProgressDisplay::show (double elapsed, const juce::String& status)
{
    if (isTerminal)
    {
        if (elapsed - lastShown < 0.1)
            return;

        const auto line = formatLine (elapsed, totalSeconds, status, terminalWidth());
        // "\r" returns to the start of the line and "\033[K" clears the rest of it, so a shorter
        // line leaves nothing of the one before.
        std::fprintf (stream, "\r\033[K%s", line.toRawUTF8());
        lineOpen = true;
    }
    else
    {
        // Prints only when a new whole second is reached: after 1.4 s has been shown, 1.9 s is
        // skipped and 2.0 s is printed.
        if (lastShown >= 0.0 && std::floor (elapsed) <= std::floor (lastShown))
            return;

        std::fprintf (stream, "%s\n", formatLine (elapsed, totalSeconds, status, 1000).toRawUTF8());
    }

    std::fflush (stream);
    lastShown = elapsed;
}

void ProgressDisplay::finish()
{
    // Ends the redrawn line so that later output starts on a line of its own.
    if (lineOpen)
        std::fprintf (stream, "\n");

    lineOpen = false;
    std::fflush (stream);
}
