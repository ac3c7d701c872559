#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/**
    The frame synchroniser figures the NDI runtime inside a plug-in writes.

    The runtime is linked into the plug-in's module with its symbols hidden, so
    a host cannot ask it. When the environment variable NDIRT_STATS_FILE names
    a file, the runtime of the process rewrites that file about twice a second
    (through a temporary file and a rename): one line per live frame
    synchroniser, fields "key=value" separated by single spaces, such as
        rate_in=44100 rate_out=48000 channels=2 latency_ms=3.21 target_ms=1.70
        ppm=777.1 locked=1 underruns=0 overflows=0 drops=0 replaced=0 clamped=0
    Unknown keys are kept and shown; missing ones are simply absent.
*/
struct SynchroniserFigures
{
    juce::StringPairArray values;   // in the order read

    std::optional<double> number (const juce::String& key) const;

    /** One line for a person, e.g. "44100 -> 48000 Hz, 2 ch, latency 3.21 ms
        (target 1.70), +777.1 ppm, locked, underruns 0, ...". */
    juce::String describe() const;

    /** Reads every line of a figures file; lines without a single key=value
        pair are skipped. */
    static std::vector<SynchroniserFigures> parse (const juce::String& text);
};

/** The figures file of this process. */
class RuntimeFiguresFile
{
public:
    /** Sets NDIRT_STATS_FILE to a file in a new temporary folder, unless the
        variable already names one, which is then used. Call it before the
        plug-in is loaded, after any runtime of the host's own has started, so
        that only the plug-in's runtime writes the file. */
    RuntimeFiguresFile();
    ~RuntimeFiguresFile();

    /** What the file holds now; empty while the runtime writes none. */
    std::vector<SynchroniserFigures> read() const;

    const juce::File& getFile() const   { return file; }

private:
    juce::File folder, file;
};
