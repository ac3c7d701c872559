/*
 * Turns the command line into HostOptions. parse walks the arguments once through an
 * ArgumentReader that keeps only the first error, storing simple values at once. It keeps the text
 * of --format, --map, --input-tones and --expect until the end, because their checks depend on
 * other options such as --rate, --source and --channels. The checks between options then run in a
 * fixed order, parseRouting builds the routing, and the expectations are turned into zero-based
 * outputs. checkOutputs waits until the plug-in is loaded, since only then is its output count
 * known.
 */
#include "HostOptions.h"

#include <cmath>
#include <cstdlib>
#include <set>

// Printed as it stands for --help; the exit statuses it lists are the ExitCode values the host
// returns.
const char* const HostOptions::usage =
    "usage: ndi-headless-host --plugin BUNDLE|NAME [options]\n"
    "       ndi-headless-host --list [--wait SECONDS]\n"
    "\n"
    "Loads a plug-in as a host does and plays it against a real clock, without a\n"
    "window. With --source it restores a saved state naming that NDI source and a\n"
    "routing, as a host reopening a project does; the plug-in then finds the source\n"
    "and plays it. With --sender-name it names the source a sender plug-in publishes.\n"
    "At the end it prints what the outputs played.\n"
    "\n"
    "plug-in:\n"
    "  --plugin BUNDLE|NAME   a .vst3 or .lv2 bundle, or a plug-in's name, looked for\n"
    "                         where hosts look (~/.vst3, /usr/lib/vst3, ... or ~/.lv2, ...)\n"
    "  --format vst3|lv2      the format to load a name in (default vst3); a bundle's\n"
    "                         extension names its own\n"
    "  --outputs N            give the plug-in N input and N output channels\n"
    "                         (default: its own layout, stereo for ours)\n"
    "source and routing:\n"
    "  --list                 print the NDI sources seen within --wait seconds, one a line\n"
    "  --source NAME          the NDI source to play, e.g. \"studio-pc (Drums)\"\n"
    "  --map R:O,...          play received channel R on output O, counting from 1;\n"
    "                         channels left out are not played (default 1:1,2:2)\n"
    "  --channels N           how many channels the source sends (default: the highest\n"
    "                         channel in --map, at least 2); the plug-in applies a saved\n"
    "                         routing only to a source with that many channels\n"
    "  --wait SECONDS         how long the source may take to appear (default 10)\n"
    "  --state-in FILE        restore a state saved with --state-out instead\n"
    "  --state-out FILE       save the plug-in's state at the end, as this host keeps it\n"
    "sender plug-in:\n"
    "  --sender-name NAME     restore a saved state naming the source \"HOST (NAME)\" the\n"
    "                         NDISender plug-in publishes (feed it with --input-tones)\n"
    "clock and output:\n"
    "  --rate HZ              sample rate (default 48000)\n"
    "  --block SAMPLES        samples per audio callback (default 512)\n"
    "  --seconds SECONDS      how long to play (default 10; 0 until interrupted)\n"
    "  --periods N            without --play, call back as a sound card with a buffer\n"
    "                         of N blocks would: a callback later than the buffer covers\n"
    "                         is an xrun, and the callbacks go on from the present\n"
    "                         without the ones missed (default: every late callback is\n"
    "                         made up, back to back, unless it is 200 ms late)\n"
    "  --play                 play to the sound card, whose clock then drives the plug-in\n"
    "  --record FILE.wav      record every output, 32-bit float\n"
    "  --input-tones HZ,...   feed the input bus a tone per channel (default: silence)\n"
    "  --input-level DBFS     level of those tones (default -12)\n"
    "  --expect O:HZ,...      fail unless output O played a tone of HZ (within 1 %);\n"
    "                         O:silence for an output that must stay silent\n"
    "\n"
    "exit status: 0 done; 1 failed while running; 2 bad arguments; 3 the plug-in\n"
    "cannot be loaded; 4 the source did not appear; 5 no sound card to play to;\n"
    "6 an --expect was not met\n";

namespace
{
    /** Reads one value of an option, with its checks. */
    class ArgumentReader
    {
    public:
        // Keeps a reference, so the array must outlive the reader.
        explicit ArgumentReader (const juce::StringArray& a) : arguments (a) {}

        bool atEnd() const                  { return index >= arguments.size(); }
        // Does not check bounds; callers test atEnd first, as text does.
        juce::String next()                 { return arguments[index++]; }

        // At the end of the arguments this records an error and returns an empty string; the parse
        // loop then stops, since the error is set.
        juce::String text (const juce::String& option)
        {
            if (atEnd())
            {
                fail (option + " needs a value");
                return {};
            }

            return next();
        }

        // The range is inclusive. A value out of range is still returned with the error set, and
        // text that is not a number gives 0.
        double number (const juce::String& option, double least, double most)
        {
            const auto value = text (option).trim();

            // Also true when text found no value, so no second error is raised for it.
            if (! error.isEmpty())
                return 0.0;

            const auto parsed = toNumber (value);

            if (! parsed.has_value())
            {
                fail (option + " needs a number, not \"" + value + "\"");
                return 0.0;
            }

            const auto number = *parsed;

            if (number < least || number > most)
                fail (option + " must be from " + juce::String (least) + " to " + juce::String (most)
                      + ", not " + value);

            return number;
        }

        // Checks the range as a double, then wholeness; for example "--block 2.5" fails, while
        // "1e3" is accepted as 1000.
        int integer (const juce::String& option, int least, int most)
        {
            const auto value = number (option, least, most);

            if (error.isEmpty() && value != std::floor (value))
                fail (option + " needs a whole number, not " + juce::String (value));

            return (int) value;
        }

        /** The number `text` holds, if it holds nothing else. */
        static std::optional<double> toNumber (const juce::String& text)
        {
            // strtod must consume everything after trimming; for example "48k" stops at k and
            // gives nothing, and inf or nan are rejected as not finite.
            const auto trimmed = text.trim();
            char* end = nullptr;
            const auto value = std::strtod (trimmed.toRawUTF8(), &end);

            if (trimmed.isEmpty() || end == nullptr || *end != 0 || ! std::isfinite (value))
                return {};

            return value;
        }

        // Only the first message is kept, so the error reported is the earliest one found.
        void fail (const juce::String& message)
        {
            if (error.isEmpty())
                error = message;
        }

        // Public, so callers can test it and return it.
        juce::String error;

    private:
        const juce::StringArray& arguments;
        int index = 0;
    };

    /** "a:b,c:d" as pairs of whole numbers, or an error. */
    std::vector<std::pair<int, juce::String>> pairs (const juce::String& text, const juce::String& option,
                                                      ArgumentReader& reader)
    {
        // The left side must be digits and the right side any text that is not empty; for example
        // "2:silence" gives (2, "silence"), while "a:1" and "1:" fail. The caller judges the right
        // side, since only it knows what that side means.
        std::vector<std::pair<int, juce::String>> result;

        for (const auto& item : juce::StringArray::fromTokens (text, ",", ""))
        {
            const auto left = item.upToFirstOccurrenceOf (":", false, false).trim();
            const auto right = item.fromFirstOccurrenceOf (":", false, false).trim();

            if (! item.contains (":") || ! left.containsOnly ("0123456789") || left.isEmpty() || right.isEmpty())
            {
                reader.fail (option + " wants pairs like 1:2, not \"" + item.trim() + "\"");
                return {};
            }

            result.emplace_back (left.getIntValue(), right);
        }

        // Text with no items at all is an error too.
        if (result.empty())
            reader.fail (option + " needs at least one pair");

        return result;
    }

    std::vector<double> frequencies (const juce::String& text, const juce::String& option, double sampleRate,
                                     ArgumentReader& reader)
    {
        std::vector<double> result;

        for (const auto& item : juce::StringArray::fromTokens (text, ",", ""))
        {
            // Text that is not a number becomes 0, which the range check rejects. At 48000 Hz,
            // 24000 is rejected and 23999 accepted.
            const auto value = ArgumentReader::toNumber (item).value_or (0.0);

            if (value <= 0.0 || value >= sampleRate / 2.0)
            {
                reader.fail (option + ": \"" + item.trim() + "\" is not a frequency between 0 and half the sample rate");
                return {};
            }

            result.push_back (value);
        }

        if (result.empty())
            reader.fail (option + " needs at least one frequency");

        return result;
    }
}

juce::String HostOptions::parse (const juce::StringArray& arguments, HostOptions& options)
{
    ArgumentReader reader (arguments);
    juce::String map, expect, tones, format;
    bool channelsGiven = false;

    // Stops at the first error, so later arguments are never looked at.
    while (! reader.atEnd() && reader.error.isEmpty())
    {
        const auto option = reader.next();

        // An option that takes a value consumes the next argument whatever it is, so "--source
        // --play" names a source called --play.
        if (option == "--help" || option == "-h")   options.showHelp = true;
        else if (option == "--list")                options.listSources = true;
        else if (option == "--plugin")              options.plugin = reader.text (option);
        else if (option == "--format")              format = reader.text (option).toLowerCase();
        else if (option == "--outputs")             options.numOutputs = reader.integer (option, 1, 64);
        else if (option == "--source")              options.source = reader.text (option);
        else if (option == "--sender-name")         options.senderName = reader.text (option);
        else if (option == "--map")                 map = reader.text (option);
        else if (option == "--channels")            { options.numReceivedChannels = reader.integer (option, 1, 1024); channelsGiven = true; }
        else if (option == "--wait")                options.waitSeconds = reader.number (option, 0.1, 3600.0);
        else if (option == "--state-in")            options.stateIn = juce::File::getCurrentWorkingDirectory().getChildFile (reader.text (option));
        else if (option == "--state-out")           options.stateOut = juce::File::getCurrentWorkingDirectory().getChildFile (reader.text (option));
        else if (option == "--rate")                options.sampleRate = reader.number (option, 8000.0, 384000.0);
        else if (option == "--block")               options.blockSize = reader.integer (option, 1, 16384);
        else if (option == "--seconds")             options.seconds = reader.number (option, 0.0, 1.0e7);
        else if (option == "--periods")             options.periods = reader.integer (option, 2, 1024);
        else if (option == "--play")                options.playToDevice = true;
        else if (option == "--record")              options.record = juce::File::getCurrentWorkingDirectory().getChildFile (reader.text (option));
        else if (option == "--input-tones")         tones = reader.text (option);
        else if (option == "--input-level")         options.inputLevelDb = reader.number (option, -120.0, 0.0);
        else if (option == "--expect")              expect = reader.text (option);
        else                                        reader.fail ("unknown option \"" + option + "\"");
    }

    // Help skips every later check; an error found in the loop still takes precedence over it.
    if (reader.error.isNotEmpty() || options.showHelp)
        return reader.error;

    // An empty format keeps the default.
    if (format == "vst3")       options.format = Format::vst3;
    else if (format == "lv2")   options.format = Format::lv2;
    else if (format.isNotEmpty())
        return "--format must be vst3 or lv2, not \"" + format + "\"";

    // Listing needs no plug-in, and the routing, tones and expectations are then left unparsed.
    if (options.listSources)
        return {};

    if (options.plugin.isEmpty())
        return "--plugin is required: the bundle or the name of the plug-in to load";

    if (options.senderName.isNotEmpty() && (options.source.isNotEmpty() || map.isNotEmpty()))
        return "--sender-name is for a sender plug-in, --source and --map for a receiver: not both";

    // Checked here so that a missing file is reported before anything is loaded.
    if (options.stateIn != juce::File())
    {
        if (options.source.isNotEmpty() || map.isNotEmpty() || options.senderName.isNotEmpty())
            return "--state-in restores a whole saved state: it cannot be combined with --source, --map or --sender-name";

        if (! options.stateIn.existsAsFile())
            return "--state-in: no such file: " + options.stateIn.getFullPathName();
    }

    if (map.isNotEmpty() && options.source.isEmpty())
        return "--map needs --source: the routing is saved with the source it applies to";

    // Parsed after the loop, so --rate counts wherever it appears on the line.
    if (tones.isNotEmpty())
        options.inputTones = frequencies (tones, "--input-tones", options.sampleRate, reader);

    if (reader.error.isNotEmpty())
        return reader.error;

    // Runs even without --source, with 1:1,2:2 as the default map, so the routing that
    // restoreState and checkOutputs use is always built.
    if (const auto problem = parseRouting (map.isNotEmpty() ? map : "1:1,2:2", channelsGiven,
                                           options.numReceivedChannels, options.routing); problem.isNotEmpty())
        return problem;

    const auto expected = expect.isNotEmpty() ? pairs (expect, "--expect", reader) : std::vector<std::pair<int, juce::String>> {};

    if (reader.error.isNotEmpty())
        return reader.error;

    // Output 0 is rejected and silence is stored as frequency 0; for example "2:440" becomes
    // output 1 at 440 Hz.
    for (const auto& [output, what] : expected)
    {
        if (output < 1)
            return "--expect: outputs count from 1";

        if (what == "silence")
            options.expectations.push_back ({ output - 1, 0.0 });
        else if (ArgumentReader::toNumber (what).value_or (0.0) > 0.0)
            options.expectations.push_back ({ output - 1, *ArgumentReader::toNumber (what) });
        else
            return "--expect: \"" + what + "\" is neither a frequency nor \"silence\"";
    }

    return {};
}

juce::String HostOptions::parseRouting (const juce::String& map, bool channelsGiven, int& numReceivedChannels,
                                       std::vector<ChannelMapping>& routing)
{
    // The reader has no arguments and serves only to collect the error from pairs.
    const juce::StringArray noArguments;
    ArgumentReader reader (noArguments);
    const auto routed = pairs (map, "--map", reader);

    if (reader.error.isNotEmpty())
        return reader.error;

    // Starting at 2 makes the default channel count at least 2; for example "3:1" gives 3 and
    // "1:2" gives 2.
    int highest = 2;

    for (const auto& [received, output] : routed)
        highest = std::max (highest, received);

    // A given --channels value stands even when it is lower than the map needs, and the range
    // check below then fails.
    if (! channelsGiven)
        numReceivedChannels = highest;

    // Each received channel starts with the default mapping, which channels left out of the map
    // keep.
    routing.assign ((size_t) numReceivedChannels, ChannelMapping {});
    std::set<int> seen;

    for (const auto& [received, output] : routed)
    {
        if (received < 1 || received > numReceivedChannels)
            return "--map names received channel " + juce::String (received) + ", but the source sends "
                 + juce::String (numReceivedChannels) + " (see --channels)";

        // A received channel may appear only once, but several may go to the same output.
        if (! seen.insert (received).second)
            return "--map routes received channel " + juce::String (received) + " twice";

        // For example "1:0" and "1:x" are rejected.
        if (! output.containsOnly ("0123456789") || output.getIntValue() < 1)
            return "--map: \"" + output + "\" is not an output channel (they count from 1)";

        // Stored zero-based: "2:3" sets routing[1] to received channel 1, output 2.
        routing[(size_t) received - 1] = { received - 1, output.getIntValue() - 1 };
    }

    return {};
}

juce::String HostOptions::publishedSource() const
{
    // For example, computer name studio and sender Mix give "studio (Mix)"; without --sender-name
    // the result is empty.
    return senderName.isNotEmpty() ? juce::SystemStats::getComputerName() + " (" + senderName + ")" : juce::String();
}

// Both routing and expectations hold zero-based outputs; with 2 outputs, "--map 1:3" stores output
// 2, which is too high.
juce::String HostOptions::checkOutputs (int numPluginOutputs) const
{
    const auto tooHigh = [numPluginOutputs] (int output) { return output >= numPluginOutputs; };

    // A negative output channel means the channel is not played and is skipped.
    for (const auto& mapping : routing)
        if (mapping.outputChannel >= 0 && tooHigh (mapping.outputChannel))
            return "--map plays on output " + juce::String (mapping.outputChannel + 1) + ", but the plug-in has "
                 + juce::String (numPluginOutputs) + " outputs (see --outputs)";

    for (const auto& expectation : expectations)
        if (tooHigh (expectation.output))
            return "--expect names output " + juce::String (expectation.output + 1) + ", but the plug-in has "
                 + juce::String (numPluginOutputs) + " outputs";

    return {};
}
