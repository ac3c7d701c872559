// Whatever a peer sends, the plug-in's output is finite and within +24 dBFS:
// hostile peers on loopback TCP, found by name as the plug-in finds sources,
// played through the real processor.

#include "plugin/HostThread.h"

#include "runtime/FakePeer.h"

#include <gtest/gtest.h>

#include <limits>

TEST (HostilePeerOutput, IsFiniteAndWithinTheHeadroom)
{
    const struct { const char* what; rt::FakeSender::Behaviour peer; bool plays; } cases[] = {
        { "NaN",                rt::sendsToneWith (std::numeric_limits<float>::quiet_NaN()), true },
        { "+infinity",          rt::sendsToneWith (std::numeric_limits<float>::infinity()),  true },
        { "-infinity",          rt::sendsToneWith (-std::numeric_limits<float>::infinity()), true },
        { "1e30",               rt::sendsToneWith (1.0e30f),                                 true },
        { "largest format",     rt::sendsTheLargestFormatOnce(),                             false },
        { "format flips",       rt::flipsFormatEveryMessage(),                               false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        const auto name = std::string ("FAKE (") + c.what + " " + std::to_string (::getpid()) + ")";
        rt::AnnouncedFakeSender peer (name, c.peer);
        NDIReceiverAudioProcessor processor;
        test::HostThread host (processor, 48000.0, 480);

        processor.receiver.changeSource ({ juce::String (name), {}, {} });
        processor.handOverChannelMapping ({ { 0, 0 }, { 1, 1 } });

        // Until the peer's audio arrives (a loaded machine may take a while to
        // connect), then a second and a half more.
        for (int i = 0; i < 50 && ! processor.receiver.isBroadcasting; ++i)
            host.play (std::vector<int> (10, 480));

        host.play (std::vector<int> (150, 480));

        EXPECT_LE (processor.receiver.numChannels.load(), NDIReceiver::maxChannels);
        size_t played = 0;

        for (const auto& channel : host.outputs)
            for (auto sample : channel)
            {
                ASSERT_TRUE (std::isfinite (sample));
                ASSERT_LE (std::abs (sample), NDIReceiver::maxSampleLevel);
                played += sample != 0.0f ? 1 : 0;
            }

        EXPECT_EQ (played > 0, c.plays) << "the tone around the bad samples plays; the other peers never send enough of one format to start";
    }
}
