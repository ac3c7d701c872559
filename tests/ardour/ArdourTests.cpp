/*
    A real DAW in the loop: Debian's Ardour 7, headless (its Lua session tool
    with the Dummy audio backend), loads the installed VST3 and LV2 plug-ins.

    For each format: a fresh session gets a track with the plug-in, and Ardour
    must create, activate and run it. Then the session file is given the
    plug-in's saved state naming a source the sender tool sends, with the two
    channels swapped, as a project saved earlier would hold it; Ardour reopens
    the session and records the track's output on a second track, and each
    tone must be on the channel it was routed to.

    Skipped, saying why, where Ardour is not installed or cannot run, or when
    NDIR_SKIP_ARDOUR is set.
*/

#include "ChannelAnalysis.h"
#include "HostState.h"
#include "WavFile.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

namespace
{
    const juce::File ardourLua ("/usr/bin/ardour7-lua");
    const juce::File vst3Scanner ("/usr/lib/ardour7/ardour-vst3-scanner");

    struct Outcome
    {
        int exitCode = -1;
        juce::String output;
    };

    /** Runs a command with extra environment variables, to its end. */
    Outcome run (const juce::StringArray& environment, const juce::StringArray& command, int timeoutMs = 180000)
    {
        juce::StringArray line { "env" };
        line.addArray (environment);
        line.addArray (command);

        juce::ChildProcess process;
        Outcome outcome;

        if (! process.start (line, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return outcome;

        outcome.output = process.readAllProcessOutput();

        if (process.waitForProcessToFinish (timeoutMs))
            outcome.exitCode = (int) process.getExitCode();
        else
            process.kill();

        return outcome;
    }

    /** The values of the lines "RESULT key value" a script printed. */
    juce::String result (const Outcome& outcome, const juce::String& key)
    {
        for (const auto& line : juce::StringArray::fromLines (outcome.output))
            if (line.startsWith ("RESULT " + key + " "))
                return line.fromFirstOccurrenceOf ("RESULT " + key + " ", false, false);

        return {};
    }

    /** The sender tool in a child process: 440 Hz on channel 1, 660 Hz on 2. */
    class Sender
    {
    public:
        explicit Sender (const juce::String& name)
            : ndiName (juce::SystemStats::getComputerName() + " (" + name + ")")
        {
            process.start (juce::StringArray { NDIR_SENDER_TOOL, "--name", name, "--tones", "440,660",
                                               "--duration", "300" }, 0);
        }

        ~Sender()   { process.kill(); }

        const juce::String ndiName;

    private:
        juce::ChildProcess process;
    };

    /** A VST3 plug-in's state as Ardour keeps it in the session file: a
        .vstpreset image (header, the component's state, a chunk list), in
        base64. `classId` is the 32 characters of the plug-in's class. */
    juce::String vst3Chunk (const juce::String& classId, const juce::MemoryBlock& componentState)
    {
        juce::MemoryOutputStream image;
        const auto headerSize = 4 + 4 + 32 + 8;

        image.write ("VST3", 4);
        image.writeInt (1);
        image.write (classId.toRawUTF8(), 32);
        image.writeInt64 ((juce::int64) (headerSize + componentState.getSize()));
        image.write (componentState.getData(), componentState.getSize());
        image.write ("List", 4);
        image.writeInt (1);
        image.write ("Comp", 4);
        image.writeInt64 (headerSize);
        image.writeInt64 ((juce::int64) componentState.getSize());

        return juce::Base64::toBase64 (image.getData(), image.getDataSize());
    }

    /** The text between `open` and `close` in `text`, replaced. */
    juce::String replaceBetween (const juce::String& text, const juce::String& open, const juce::String& close,
                                 const juce::String& replacement)
    {
        const auto start = text.indexOf (open);
        const auto end = text.indexOf (start + open.length(), close);

        if (start < 0 || end < 0)
            return {};

        return text.substring (0, start + open.length()) + replacement + text.substring (end);
    }

    class ArdourSession : public ::testing::TestWithParam<const char*>
    {
    protected:
        void SetUp() override
        {
            if (juce::SystemStats::getEnvironmentVariable ("NDIR_SKIP_ARDOUR", {}).isNotEmpty())
                GTEST_SKIP() << "NDIR_SKIP_ARDOUR is set: the Ardour test is skipped";

            if (! ardourLua.existsAsFile() || ! vst3Scanner.existsAsFile())
                GTEST_SKIP() << "Ardour 7 is not installed (apt-get install ardour; ./scripts/test.sh installs it): "
                                "the Ardour test is skipped";

            scratch = juce::File::createTempFile ("-ardour");
            home = scratch.getChildFile ("home");
            ASSERT_TRUE (home.createDirectory());

            environment = { "HOME=" + home.getFullPathName(),
                            "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName(),
                            "XDG_CACHE_HOME=" + home.getChildFile (".cache").getFullPathName(),
                            "XDG_DATA_HOME=" + home.getChildFile (".local/share").getFullPathName() };

            // The plug-ins installed for the user of this scratch home, as
            // `cmake --install` does for a user: ~/.vst3 and ~/.lv2.
            const auto install = run ({}, { NDIR_CMAKE_COMMAND, "--install", NDIR_BUILD_FOLDER,
                                            "--prefix", home.getChildFile (".local").getFullPathName() });
            ASSERT_EQ (install.exitCode, 0) << install.output;
            ASSERT_TRUE (home.getChildFile (".vst3/NDIReceiver.vst3").isDirectory());
            ASSERT_TRUE (home.getChildFile (".lv2/NDIReceiver.lv2").isDirectory());

            // Headless Ardour finds only VST3 plug-ins its scanner has cached.
            auto scanEnvironment = environment;
            scanEnvironment.add ("LD_LIBRARY_PATH=/usr/lib/ardour7");
            const auto scan = run (scanEnvironment, { vst3Scanner.getFullPathName(), "-f", "-q",
                                                      home.getChildFile (".vst3/NDIReceiver.vst3").getFullPathName() });
            ASSERT_EQ (scan.exitCode, 0) << scan.output;

            const auto probe = lua ("AudioEngine:set_backend (\"None (Dummy)\", \"\", \"\")\n"
                                    "if AudioEngine:start (false) == 0 then print (\"RESULT engine running\") end\n"
                                    "quit ()\n");

            if (result (probe, "engine") != "running")
                GTEST_SKIP() << "Ardour cannot run its Dummy audio engine here: the Ardour test is skipped\n"
                             << probe.output.getLastCharacters (2000);
        }

        void TearDown() override
        {
            if (scratch != juce::File())
                scratch.deleteRecursively();
        }

        bool isVst3() const     { return juce::String (GetParam()) == "VST3"; }

        /** Runs a Lua script in headless Ardour. */
        Outcome lua (const juce::String& script)
        {
            const auto file = scratch.getNonexistentChildFile ("script", ".lua");
            file.replaceWithText (script);
            return run (environment, { ardourLua.getFullPathName(), file.getFullPathName() });
        }

        juce::String sessionFolder() const      { return scratch.getChildFile ("session").getFullPathName(); }
        juce::File sessionFile() const          { return scratch.getChildFile ("session/session.ardour"); }

        juce::File scratch, home;
        juce::StringArray environment;
    };

    const char* const startEngine = "AudioEngine:set_backend (\"None (Dummy)\", \"\", \"\")\n"
                                    "assert (AudioEngine:start (false) == 0)\n";
}

TEST_P (ArdourSession, CreatesActivatesAndRunsThePluginThenPlaysTheSourceItsSavedStateNames)
{
    const auto pluginName = isVst3() ? juce::String ("NDIReceiver") : juce::String ("https://ndireceiver.example/plugins/NDIReceiver");
    const auto pluginType = isVst3() ? juce::String ("VST3") : juce::String ("LV2");

    // A new session: a track with the plug-in, and a second track recording
    // the first one's output. Rolling runs the plug-in.
    const auto created = lua (juce::String (startEngine)
        + "assert (create_session (\"" + sessionFolder() + "\", \"session\", 48000))\n"
          "local receiver = Session:new_audio_track (2, 2, nil, 1, \"Receiver\", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front ()\n"
          "local capture = Session:new_audio_track (2, 2, nil, 1, \"Capture\", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front ()\n"
          "local plugin = ARDOUR.LuaAPI.new_plugin (Session, \"" + pluginName + "\", ARDOUR.PluginType." + pluginType + ", \"\")\n"
          "if plugin:isnil () then print (\"RESULT created no\") quit () end\n"
          "print (\"RESULT created yes\")\n"
          "assert (receiver:add_processor_by_index (plugin, 0, nil, true) == 0)\n"
          "capture:input ():disconnect_all (nil)\n"
          "capture:input ():audio (0):connect (\"Receiver/audio_out 1\")\n"
          "capture:input ():audio (1):connect (\"Receiver/audio_out 2\")\n"
          "Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)\n"
          "ARDOUR.LuaAPI.usleep (2000000)\n"
          "local insert = receiver:nth_plugin (0):to_insert ()\n"
          "local ok, stats = insert:get_stats (0, 0, 0, 0)\n"
          "print (\"RESULT active \" .. tostring (insert:active ()))\n"
          "print (\"RESULT runs \" .. tostring (ok and stats[3] > 0))\n"
          "Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)\n"
          "ARDOUR.LuaAPI.usleep (500000)\n"
          "Session:save_state (\"\", false, false, false, false, false)\n"
          "close_session ()\n"
          "quit ()\n");

    ASSERT_EQ (result (created, "created"), "yes") << "Ardour did not create the " << pluginType << " plug-in\n" << created.output;
    EXPECT_EQ (result (created, "active"), "true") << created.output;
    EXPECT_EQ (result (created, "runs"), "true") << "Ardour did not run the plug-in\n" << created.output;
    ASSERT_TRUE (sessionFile().existsAsFile()) << created.output;

    // The session file gets the plug-in's state naming the source, channels
    // swapped, as Ardour keeps it: a VST3 chunk in the session file, or an
    // LV2 state file in the session's plugins folder.
    Sender sender ("Ardour " + pluginType + " " + juce::String (juce::Time::currentTimeMillis() % 100000));
    const auto state = makeSavedState (sender.ndiName, { { 0, 1 }, { 1, 0 } });
    auto session = sessionFile().loadFileAsString();

    if (isVst3())
    {
        const auto oldChunk = session.fromFirstOccurrenceOf ("<chunk>", false, false).upToFirstOccurrenceOf ("</chunk>", false, false);
        juce::MemoryOutputStream old;
        ASSERT_TRUE (juce::Base64::convertFromBase64 (old, oldChunk)) << oldChunk;
        const auto classId = juce::String::fromUTF8 (static_cast<const char*> (old.getData()) + 8, 32);

        session = replaceBetween (session, "<chunk>", "</chunk>", vst3Chunk (classId, state));
        ASSERT_TRUE (session.isNotEmpty());
        ASSERT_TRUE (sessionFile().replaceWithText (session));
    }
    else
    {
        const auto stateFiles = scratch.getChildFile ("session/plugins").findChildFiles (juce::File::findFiles, true, "state.ttl");
        ASSERT_EQ (stateFiles.size(), 1);
        const auto text = replaceBetween (stateFiles[0].loadFileAsString(), "StateString> \"", "\"", state.toBase64Encoding());
        ASSERT_TRUE (text.isNotEmpty());
        ASSERT_TRUE (stateFiles[0].replaceWithText (text));
    }

    // Reopened, the plug-in finds the source by itself; the second track
    // records what the first plays.
    const auto played = lua (juce::String (startEngine)
        + "assert (load_session (\"" + sessionFolder() + "\", \"session\"))\n"
          "local receiver = Session:route_by_name (\"Receiver\"):to_track ()\n"
          "local capture = Session:route_by_name (\"Capture\"):to_track ()\n"
          "capture:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)\n"
          "Session:maybe_enable_record (false)\n"
          "Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)\n"
          "ARDOUR.LuaAPI.usleep (5000000)\n"
          "for c = 0, 1 do print (\"RESULT meter\" .. c .. \" \" .. receiver:peak_meter ():meter_level (c, ARDOUR.MeterType.MeterPeak)) end\n"
          "Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)\n"
          "ARDOUR.LuaAPI.usleep (1000000)\n"
          "Session:save_state (\"\", false, false, false, false, false)\n"
          "close_session ()\n"
          "quit ()\n");

    ASSERT_EQ (played.exitCode, 0) << played.output;

    const char* const sides[] { "L", "R" };
    const double expected[] { 660.0, 440.0 };

    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE ("output " + std::to_string (channel + 1));
        EXPECT_GT (result (played, "meter" + juce::String (channel)).getFloatValue(), -20.0f) << played.output;

        const auto recorded = scratch.getChildFile ("session/interchange/session/audiofiles")
                                  .findChildFiles (juce::File::findFiles, false, juce::String ("*%") + sides[channel] + ".wav");
        ASSERT_EQ (recorded.size(), 1) << played.output;

        Recording recording;
        juce::String error;
        ASSERT_TRUE (readRecording (recorded[0], recording, error)) << error;

        ChannelAnalysis analysis (recording.sampleRate);
        analysis.add (recording.samples.getReadPointer (0), recording.samples.getNumSamples());
        const auto figures = analysis.figures();

        // Within 5 %: the Dummy backend keeps time with the machine's clock
        // and falls measurably behind it on a busy machine, which the
        // synchroniser follows. 440 and 660 Hz stay far apart.
        ASSERT_TRUE (figures.hasAudio) << "the recording is silent";
        EXPECT_NEAR (figures.dominantFrequency, expected[channel], expected[channel] * 0.05);
        EXPECT_GT (juce::Decibels::gainToDecibels (figures.rms), -20.0f) << "the tone at -12 dBFS has an RMS of -15 dBFS";
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, ArdourSession, ::testing::Values ("VST3", "LV2"));
