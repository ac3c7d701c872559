/*
    ndir-pictures: draws what was received and where it went, as PNG files.

        ndir-pictures recording IN.wav OUT.png [--title TEXT]
            each channel of a recording: its envelope, 20 ms of its waveform
            and its spectrum, labelled with level and frequency

        ndir-pictures window OUT.png --source NAME [--map R:O,...] [--channels N]
                             [--outputs N] [--wait SECONDS] [--scale S]
            the receiver plug-in's window playing that source with that
            routing (the source must be on the network)
*/

#include "HostOptions.h"
#include "RecordingPicture.h"
#include "WavFile.h"
#include "WindowPicture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
    // Printed after every argument error by fail().
    const char* const usage =
        "usage: ndir-pictures recording IN.wav OUT.png [--title TEXT]\n"
        "       ndir-pictures window OUT.png --source NAME [--map R:O,...] [--channels N]\n"
        "                            [--outputs N] [--wait SECONDS] [--scale S]\n";

    int fail (const juce::String& message)
    {
        std::cerr << "ndir-pictures: " << message << "\n" << usage;
        // Exit code 2 marks bad arguments or input. drawWindow returns 1 when the picture itself
        // could not be made.
        return 2;
    }

    bool writePng (const juce::Image& image, const juce::File& file, juce::String& error)
    {
        // Deletes any old file first, because JUCE's FileOutputStream appends to an existing file
        // instead of truncating it.
        file.deleteFile();
        juce::FileOutputStream stream (file);

        if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }

        return true;
    }

    juce::File fileFrom (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    int drawRecording (const juce::StringArray& arguments)
    {
        // Accepts exactly IN OUT, or IN OUT --title TEXT; --title is recognised only in third
        // place.
        if (arguments.size() != 2 && ! (arguments.size() == 4 && arguments[2] == "--title"))
            return fail ("recording wants IN.wav OUT.png [--title TEXT]");

        Recording recording;
        juce::String error;

        if (! readRecording (fileFrom (arguments[0]), recording, error))
            return fail (error);

        // Without --title, the picture is headed by the input's file name.
        const auto title = arguments.size() == 4 ? arguments[3] : fileFrom (arguments[0]).getFileName();
        const auto out = fileFrom (arguments[1]);

        if (! writePng (RecordingPicture (recording.samples, recording.sampleRate, title).render(), out, error))
            return fail (error);

        std::cout << "Wrote " << out.getFullPathName() << "\n";
        return 0;
    }

    int drawWindow (const juce::StringArray& arguments)
    {
        juce::String source, map ("1:1,2:2");
        int numChannels = 2, numOutputs = 2;
        bool channelsGiven = false;
        double waitSeconds = 10.0;
        float scale = 1.0f;

        // arguments[0] is OUT.png, so options are read as option/value pairs from index 1. A
        // trailing option with no value is skipped by this loop and rejected by the odd-count
        // check below; for example, {out, --source, X} has size 3 and runs the loop once.
        for (int i = 1; i + 1 < arguments.size(); i += 2)
        {
            const auto& option = arguments[i];
            const auto& value = arguments[i + 1];

            if (option == "--source")           source = value;
            else if (option == "--map")         map = value;
            else if (option == "--channels")    { numChannels = value.getIntValue(); channelsGiven = true; }
            else if (option == "--outputs")     numOutputs = value.getIntValue();
            else if (option == "--wait")        waitSeconds = value.getDoubleValue();
            else if (option == "--scale")       scale = value.getFloatValue();
            else                                return fail ("unknown option \"" + option + "\"");
        }

        // An odd count means OUT.png plus whole option/value pairs.
        if (arguments.isEmpty() || arguments.size() % 2 == 0 || source.isEmpty())
            return fail ("window wants OUT.png and --source NAME");

        if (numChannels < 1 || numOutputs < 1 || numOutputs > 64 || waitSeconds <= 0.0 || scale <= 0.0f || scale > 4.0f)
            return fail ("--channels, --outputs, --wait or --scale out of range");

        std::vector<ChannelMapping> routing;

        // channelsGiven tells parseRouting whether numChannels came from the command line or is
        // the default.
        if (const auto problem = HostOptions::parseRouting (map, channelsGiven, numChannels, routing); problem.isNotEmpty())
            return fail (problem);

        juce::String error;
        const auto picture = WindowPicture (source, routing, numOutputs).render (waitSeconds, scale, error);
        const auto out = fileFrom (arguments[0]);

        // A failed render prints only its error, without the usage text.
        if (! picture.isValid())
        {
            std::cerr << "ndir-pictures: " << error << "\n";
            return 1;
        }

        if (! writePng (picture, out, error))
            return fail (error);

        std::cout << "Wrote " << out.getFullPathName() << "\n";
        return 0;
    }
}

int main (int argc, char** argv)
{
    // Drawn in memory, the same on every machine: no display, and JUCE finds
    // the packaged DejaVu fonts it needs beside the plug-in's own typeface.
    ::unsetenv ("DISPLAY");

    // A font path the environment already sets is kept.
    if (juce::SystemStats::getEnvironmentVariable ("JUCE_FONT_PATH", {}).isEmpty())
        ::setenv ("JUCE_FONT_PATH", "/usr/share/fonts/truetype/dejavu", 1);

    // The JUCE GUI side must be up before images, fonts or the editor are made. It stays up until
    // main returns.
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::StringArray arguments (argv + 1, argc - 1);
    // Drops the subcommand. With no arguments at all, both the start offset and the count are 0,
    // which gives an empty array.
    const auto rest = juce::StringArray (arguments.begin() + juce::jmin (1, arguments.size()), juce::jmax (0, arguments.size() - 1));

    // Indexing an empty StringArray gives an empty string, so neither branch matches and the
    // message below asks what to draw.
    if (arguments[0] == "recording")
        return drawRecording (rest);

    if (arguments[0] == "window")
        return drawWindow (rest);

    return fail (arguments.isEmpty() ? juce::String ("say what to draw") : "unknown picture \"" + arguments[0] + "\"");
}
