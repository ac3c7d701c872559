#include "ndi/GapFade.h"
#include "ndi/NDIReceiver.h"
#include "ndi/ReceiveCushion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <vector>

namespace
{
    /**
        The audio thread's side of the receive path, as the processor drives it,
        against a receiver whose answers come when the test says. The FIFO holds
        stream positions: the receiver appends the next positions of the
        synchroniser's stream for each request it answers, so what a block plays
        shows where in the stream it is.
    */
    class Link
    {
    public:
        explicit Link (int cushionSamples, int capacity = NDIReceiver::ChannelFifo::capacity)
        {
            cushion.reset (cushionSamples, capacity);
        }

        /** One callback of n samples: the first position it plays, or nothing
            when it falls short (lastPlayed then holds what it played). Then it
            posts the next request. */
        std::optional<int64_t> callback (int n)
        {
            const bool allAnswered = pending.empty();
            const auto pull = cushion.beginPull ((int) fifo.size(), allAnswered, n);
            lastPull = pull;

            fifo.erase (fifo.begin(), fifo.begin() + pull.skip);
            lastPlayed.assign (fifo.begin(), fifo.begin() + pull.count);
            fifo.erase (fifo.begin(), fifo.begin() + pull.count);

            const auto request = cushion.nextRequest (n);
            pending.push_back (request);
            cushion.requested (request);

            if (pull.count < n)
                return std::nullopt;

            return lastPlayed.front();
        }

        /** The receiver answers every outstanding request. */
        void answerAll()
        {
            for (; ! pending.empty(); pending.pop_front())
                for (int i = 0; i < pending.front(); ++i)
                    fifo.push_back (captured++);
        }

        /** The receiver deals with the oldest request without pushing anything. */
        void loseOne()
        {
            captured += pending.front();
            pending.pop_front();
        }

        /** Steady callbacks of n, each answered before the next. */
        std::optional<int64_t> play (int n, int count)
        {
            std::optional<int64_t> last;

            for (int i = 0; i < count; ++i)
            {
                last = callback (n);
                answerAll();
            }

            return last;
        }

        size_t level() const    { return fifo.size(); }

        ReceiveCushion cushion;
        std::deque<int64_t> fifo;
        std::deque<int> pending;
        std::vector<int64_t> lastPlayed;    // the positions the last callback played
        ReceiveCushion::Pull lastPull;
        int64_t captured = 0;
    };

    constexpr int cushion = 240;
}

// Steady, each answer before the next callback: the FIFOs hold the cushion plus
// one block at each pull, and each request asks for one block.
TEST (ReceiveCushion, HoldsTheCushionPlusOneBlockAndAsksForABlockAtATime)
{
    for (const int n : { 16, 64, 128, 240, 256, 1024 })
    {
        SCOPED_TRACE (n);
        Link link (cushion);

        EXPECT_FALSE (link.callback (n).has_value()) << "nothing has been asked for yet";
        EXPECT_EQ (link.pending.back(), cushion + n) << "the first request fills the cushion too";
        link.answerAll();

        for (int k = 0; k < 50; ++k)
        {
            ASSERT_EQ (link.level(), (size_t) (cushion + n));
            ASSERT_EQ (link.callback (n), (int64_t) k * n) << "callback " << k;
            ASSERT_EQ (link.pending.back(), n);
            link.answerAll();
        }
    }
}

// A block so long that the cushion does not fit beside it in a FIFO: the
// requests never ask for more than a FIFO holds, and every block plays with
// what cushion fits.
TEST (ReceiveCushion, BlocksTooLongForTheWholeCushionPlayWithWhatFits)
{
    constexpr int capacity = NDIReceiver::ChannelFifo::capacity;

    for (const int n : { capacity - cushion, capacity - 100, capacity })
    {
        SCOPED_TRACE (n);
        Link link (cushion);
        link.play (n, 2);

        for (int k = 0; k < 5; ++k)
        {
            ASSERT_LE (link.level(), (size_t) capacity);
            ASSERT_TRUE (link.callback (n).has_value()) << "callback " << k;
            ASSERT_LE (link.pending.back(), capacity);
            link.answerAll();
        }
    }
}

// Whatever happened before, once the receiver answers in time again each block
// plays the stream where a steady link would: the cushion plus one block behind
// the newest capture.
TEST (ReceiveCushion, ComesBackToTheSameLatencyAfterEveryDisturbance)
{
    struct Case
    {
        const char* what;
        int n;
        int answersLateBy;      // callbacks that run while an answer is outstanding
        int lostAnswers;
        int expectedShortBlocks;
    };

    const Case cases[] {
        { "one late answer, blocks of 128",                 128, 1, 0, 0 },
        { "late by the cushion, blocks of 64",              64,  3, 0, 0 },
        { "late by more than the cushion, blocks of 64",    64,  6, 0, 3 },
        { "one late answer, blocks of 512",                 512, 1, 0, 1 },
        { "late by four blocks of 512",                     512, 4, 0, 4 },
        { "a lost answer, blocks of 128",                   128, 0, 1, 0 },
        { "two lost answers, blocks of 512",                512, 0, 2, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Link link (cushion);
        link.play (c.n, 10);

        int shortBlocks = 0;

        for (int i = 0; i < c.lostAnswers; ++i)
        {
            shortBlocks += link.callback (c.n).has_value() ? 0 : 1;
            link.loseOne();
        }

        // The first of these posts the request whose answer is late.
        for (int i = 0; c.answersLateBy > 0 && i <= c.answersLateBy; ++i)
            shortBlocks += link.callback (c.n).has_value() ? 0 : 1;

        link.answerAll();

        // The first block after a disturbance may still find the cushion short;
        // from the third on, everything is as if nothing had happened.
        for (int k = 0; k < 3; ++k)
        {
            const auto played = link.callback (c.n);
            link.answerAll();
            shortBlocks += played.has_value() ? 0 : 1;

            if (k == 2)
            {
                ASSERT_TRUE (played.has_value());
                EXPECT_EQ (link.captured - *played, cushion + 2 * c.n) << "the newest capture is one request ahead of the cushion";
                EXPECT_EQ (link.level(), (size_t) (cushion + c.n));
            }
        }

        EXPECT_EQ (shortBlocks, c.expectedShortBlocks);
    }
}

// Answers late by more than the cushion, as a receiver thread held up by the
// machine gives them. The block that falls short plays what the FIFOs still
// hold, right after what the block before played; the blocks after it go on
// with the stream, skipping what was missed, and never play a sample twice.
TEST (ReceiveCushion, ABlockThatFallsShortPlaysWhatThereIsAndNothingPlaysTwice)
{
    for (const int n : { 64, 100, 512 })
    {
        SCOPED_TRACE (n);
        Link link (cushion);
        link.play (n, 10);

        auto next = link.lastPlayed.back() + 1;
        int shortBlocks = 0;

        for (int k = 0; k < 40; ++k)
        {
            const auto played = link.callback (n);
            const auto expectedFirst = next;

            if (! link.lastPlayed.empty())
            {
                ASSERT_GE (link.lastPlayed.front(), next) << "callback " << k;

                for (size_t i = 1; i < link.lastPlayed.size(); ++i)
                    ASSERT_EQ (link.lastPlayed[i], link.lastPlayed[i - 1] + 1) << "callback " << k;

                next = link.lastPlayed.back() + 1;
            }

            if (! played.has_value() && ++shortBlocks == 1)
            {
                EXPECT_EQ (link.lastPlayed.size(), (size_t) ((cushion + n) % n)) << "what was left of the cushion";
                EXPECT_EQ (link.lastPlayed.front(), expectedFirst) << "right after the block before";
            }

            // A receiver that stalls for ten callbacks out of every twenty.
            if (k % 20 >= 10)
                link.answerAll();
        }

        EXPECT_GT (shortBlocks, 0);
        EXPECT_EQ (link.level(), (size_t) (cushion + n)) << "back at the steady latency";
    }
}

// The same late answers, with the fade the processor puts on what each block
// pulls, on a constant signal: the gaps are there, and the output fades out
// into them and in after them, never stepping by more than one step of the
// shortest fade (a ramp of 48 samples, 1 ms at 48 kHz, or what the block that
// fell short found, when that was less). With a cushion of whole blocks no
// block falls short: the one that empties the FIFOs fades out.
TEST (GapFade, GapsFromLateAnswersFadeOutAndInWithoutAStep)
{
    constexpr int ramp = 48;

    struct Case { int n; int answersLateBy; int shortestFade; };

    const Case cases[] {
        { 64,  6,  48 },    // the cushion's last 48 samples
        { 128, 4,  48 },
        { 512, 2,  48 },
        { 100, 5,  40 },
        { 32,  12, 16 },
        { 48,  7,  48 },    // a cushion of five blocks: the last whole block fades out
        { 240, 3,  48 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.n);
        Link link (cushion);
        GapFade fade;
        fade.reset (ramp);
        std::vector<float> out;

        const auto callback = [&]
        {
            link.callback (c.n);
            const auto count = (int) link.lastPlayed.size();
            std::array<std::vector<float>, 2> channels;
            channels.fill (std::vector<float> ((size_t) count, 1.0f));
            fade.apply (channels, 2, count, link.lastPull.fadeOut);

            ASSERT_EQ (channels[0], channels[1]);
            out.insert (out.end(), channels[0].begin(), channels[0].end());
            out.insert (out.end(), (size_t) (c.n - count), 0.0f);
        };

        for (int k = 0; k < 20; ++k)
        {
            callback();
            link.answerAll();
        }

        for (int k = 0; k <= c.answersLateBy; ++k)
            callback();

        link.answerAll();

        for (int k = 0; k < 20; ++k)
        {
            callback();
            link.answerAll();
        }

        const auto firstAudio = std::find_if (out.begin(), out.end(), [] (float x) { return x != 0.0f; });
        ASSERT_NE (firstAudio, out.end());
        EXPECT_GT (std::count (firstAudio, out.end(), 0.0f), 0) << "a gap";
        EXPECT_EQ (out.back(), 1.0f);

        float largestStep = 0.0f;

        for (size_t i = 1; i < out.size(); ++i)
            largestStep = std::max (largestStep, std::abs (out[i] - out[i - 1]));

        EXPECT_LE (largestStep, 1.0f / (float) c.shortestFade + 1.0e-6f);
    }
}

// Burst after burst of late answers never lets the FIFO grow: the latency
// neither creeps up nor runs away, and the requests never ask for more than the
// cushion plus one block.
TEST (ReceiveCushion, LateAnswersNeverLetTheLatencyCreep)
{
    Link link (cushion);
    link.play (128, 5);

    for (int burst = 0; burst < 200; ++burst)
    {
        for (int k = 0; k < 1 + burst % 5; ++k)
        {
            link.callback (128);
            ASSERT_LE (link.pending.back(), cushion + 128);
        }

        link.answerAll();
        ASSERT_LE (link.level(), (size_t) (cushion + 128 * 6)) << "burst " << burst;
    }

    link.play (128, 3);
    EXPECT_EQ (link.level(), (size_t) (cushion + 128));
}

// Blocks of changing sizes: each request expects the next block to be as long
// as this one. A longer block, by up to the cushion, dips into it; a shorter
// one leaves some over, which plays on. No block is silent, and once the size
// holds still the level is back to the cushion plus one block.
TEST (ReceiveCushion, BlocksThatChangeSizeByUpToTheCushionAllPlay)
{
    Link link (cushion);
    link.play (256, 3);

    for (const int n : { 100, 333, 480, 64, 256, 17, 257, 1, 241 })
    {
        const auto played = link.callback (n);
        link.answerAll();
        ASSERT_TRUE (played.has_value()) << n;
    }

    link.play (300, 3);
    EXPECT_EQ (link.level(), (size_t) (cushion + 300));
}

// A receiver that was stopped: its requests were never answered, and the ones
// left were discarded when it started again. What the FIFO still held from
// before the stop is skipped, and the fresh audio plays from its first sample
// at the steady latency: none of it is skipped for the blocks missed meanwhile.
TEST (ReceiveCushion, AfterAStoppedReceiverTheFreshAudioPlaysFromItsStart)
{
    Link link (cushion);
    link.play (128, 5);

    for (int k = 0; k < 100; ++k)
        link.callback (128);

    link.pending.clear();                           // discarded when the thread started again
    const auto firstFresh = link.captured;

    EXPECT_FALSE (link.callback (128).has_value()) << "less than a block is left";
    EXPECT_EQ (link.pending.back(), cushion + 128);
    link.answerAll();

    EXPECT_EQ (link.callback (128), firstFresh);
    link.answerAll();
    EXPECT_EQ (link.level(), (size_t) (cushion + 128));
}
