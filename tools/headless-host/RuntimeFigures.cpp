/*
 * Turns the runtime's figures file into one SynchroniserFigures record per line, keeping the text
 * values in reading order. number() converts a value on demand and describe() builds one readable
 * line from them. RuntimeFiguresFile picks the file when constructed: either the one
 * NDIRT_STATS_FILE already names, or a file in a new temporary folder whose path it then puts into
 * that variable. On destruction it deletes only a folder it created.
 */
#include "RuntimeFigures.h"

#include <cmath>
#include <cstdlib>

std::optional<double> SynchroniserFigures::number (const juce::String& key) const
{
    // An absent key gives no value. So does text that strtod cannot consume to its last character:
    // "3.21" gives 3.21, but "3.21ms" gives nothing.
    if (! values.containsKey (key))
        return {};

    const auto text = values[key];
    char* end = nullptr;
    const auto value = std::strtod (text.toRawUTF8(), &end);

    // The empty check matters because strtod on "" leaves end on the terminator, which would
    // otherwise pass as the number 0.
    if (text.isEmpty() || *end != 0)
        return {};

    return value;
}

juce::String SynchroniserFigures::describe() const
{
    juce::StringArray parts;
    // Rounds to the nearest whole number, so "47999.6" shows as 48000.
    const auto whole = [] (double x) { return juce::String ((juce::int64) std::llround (x)); };

    const auto rateIn = number ("rate_in"), rateOut = number ("rate_out");

    if (rateIn.has_value() && rateOut.has_value())
        parts.add (whole (*rateIn) + " -> " + whole (*rateOut) + " Hz");

    if (const auto channels = number ("channels"))
        parts.add (whole (*channels) + " ch");

    if (const auto latency = number ("latency_ms"))
    {
        const auto target = number ("target_ms");
        // For example, latency_ms=3.21 with target_ms=1.70 gives "latency 3.21 ms (target 1.70)".
        // A target without a latency is not shown.
        parts.add ("latency " + juce::String (*latency, 2) + " ms"
                   + (target.has_value() ? " (target " + juce::String (*target, 2) + ")" : juce::String()));
    }

    if (const auto ppm = number ("ppm"))
        parts.add ((*ppm >= 0 ? "+" : "") + juce::String (*ppm, 1) + " ppm");

    if (const auto locked = number ("locked"))
        parts.add (*locked != 0.0 ? "locked" : "not locked");

    const juce::StringArray shown { "rate_in", "rate_out", "channels", "latency_ms", "target_ms", "ppm", "locked" };

    // Keys other than the formatted ones are appended raw as "key value", in reading order.
    for (const auto& key : values.getAllKeys())
        if (! shown.contains (key))
            parts.add (key + " " + values[key]);

    return parts.joinIntoString (", ");
}

std::vector<SynchroniserFigures> SynchroniserFigures::parse (const juce::String& text)
{
    std::vector<SynchroniserFigures> result;

    for (const auto& line : juce::StringArray::fromLines (text))
    {
        SynchroniserFigures figures;

        for (const auto& field : juce::StringArray::fromTokens (line, " \t", ""))
        {
            const auto key = field.upToFirstOccurrenceOf ("=", false, false);

            // The value is everything after the first '=', so "a=b=c" keeps "b=c". A field such as
            // "=5", or one with no '=', is dropped.
            if (field.containsChar ('=') && key.isNotEmpty())
                figures.values.set (key, field.fromFirstOccurrenceOf ("=", false, false));
        }

        if (figures.values.size() > 0)
            result.push_back (figures);
    }

    return result;
}

RuntimeFiguresFile::RuntimeFiguresFile()
{
    const auto given = juce::SystemStats::getEnvironmentVariable ("NDIRT_STATS_FILE", {});

    if (given.isNotEmpty())
    {
        // A path already named is resolved against the working directory and used as it is. folder
        // stays default, so the destructor deletes nothing.
        file = juce::File::getCurrentWorkingDirectory().getChildFile (given);
        return;
    }

    folder = juce::File::createTempFile ("ndi-host-figures");

    // If the folder cannot be made, file stays default and the variable is left unset.
    if (folder.createDirectory().wasOk())
    {
        file = folder.getChildFile ("synchronisers.txt");
        ::setenv ("NDIRT_STATS_FILE", file.getFullPathName().toRawUTF8(), 1);
    }
}

RuntimeFiguresFile::~RuntimeFiguresFile()
{
    if (folder != juce::File())
        folder.deleteRecursively();
}

std::vector<SynchroniserFigures> RuntimeFiguresFile::read() const
{
    return SynchroniserFigures::parse (file.loadFileAsString());
}
