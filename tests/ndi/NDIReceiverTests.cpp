#include "ndi/NDIReceiver.h"
#include "support/NDITestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include <pthread.h>

using test::CaptureRecorder;
using test::pumpUntil;
using test::RealTimeSource;

namespace
{
    /** Keeps every report a receiver makes, with the thread it came on. */
    struct RecordingListener : public NDIReceiver::Listener
    {
        void audioBroadcastingHasBegun (int numChannels) override
        {
            reports.push_back ("begun " + std::to_string (numChannels));
            onMessageThread &= juce::MessageManager::existsAndIsCurrentThread();
        }

        void audioBroadcastingHasEnded() override
        {
            reports.push_back ("ended");
            onMessageThread &= juce::MessageManager::existsAndIsCurrentThread();
        }

        std::vector<std::string> reports;
        bool onMessageThread = true;
    };

    /** Posts requests as an audio thread would, from the test thread. */
    void request (NDIReceiver& receiver, int numSamples, int count = 1)
    {
        for (int i = 0; i < count; ++i)
            receiver.postRequest (numSamples);
    }

    class NDIReceiverTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            receiver.sampleRate = 48000;
            receiver.addListener (&listener);
        }

        // The first tick reports the unconnected state; later reports are the test's.
        void skipFirstReport()
        {
            ASSERT_TRUE (pumpUntil ([&] { return ! listener.reports.empty(); }));
            listener.reports.clear();
        }

        void TearDown() override
        {
            receiver.removeListener (&listener);
        }

        void connectTo (const RealTimeSource& source)
        {
            receiver.changeSource ({ juce::String (source.ndiName()), "url", "info" });
        }

        // Posts requests of `numSamples` until one is answered with audio.
        bool waitForBroadcasting (int numSamples = 480)
        {
            return pumpUntil ([&]
            {
                if (receiver.requestFifo.getNumReady() == 0)
                    request (receiver, numSamples);

                return receiver.isBroadcasting.load();
            });
        }

        // Lets the receiver answer what is pending, then empties the FIFOs, so
        // that what they hold next answers the test's own requests.
        void drainAnswers()
        {
            ASSERT_TRUE (pumpUntil ([&] { return receiver.requestFifo.getNumReady() == 0; }));
            juce::Thread::sleep (20);
            std::vector<float> scratch (10240);

            for (auto& fifo : receiver.channelFifos)
                fifo->pull (scratch, fifo->getNumReady());
        }

        NDIReceiver receiver;
        RecordingListener listener;
    };
}

TEST_F (NDIReceiverTest, ReportsEndedOnceOnTheFirstTick)
{
    ASSERT_TRUE (pumpUntil ([&] { return ! listener.reports.empty(); }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    EXPECT_EQ (listener.reports, std::vector<std::string> { "ended" });
    EXPECT_TRUE (listener.onMessageThread);
}

TEST_F (NDIReceiverTest, ChoosingTheEmptyEntryFirstOnlyReports)
{
    receiver.changeSource ({});

    EXPECT_EQ (listener.reports, std::vector<std::string> { "begun 0" });
    EXPECT_FALSE (receiver.isThreadRunning());
    EXPECT_EQ (receiver.ndiReceiver, nullptr);
}

TEST_F (NDIReceiverTest, ConnectsUnderItsOwnNameAndReportsBroadcasting)
{
    RealTimeSource source ("Receiver name", 48000, 3, RealTimeSource::sines());
    skipFirstReport();
    connectTo (source);

    EXPECT_EQ (receiver.receiverName, juce::String (source.ndiName()) + " Receiver");
    EXPECT_TRUE (receiver.isThreadRunning());

    ASSERT_TRUE (waitForBroadcasting());
    ASSERT_TRUE (pumpUntil ([&] { return ! listener.reports.empty() && listener.reports.back() == "begun 3"; }));
    EXPECT_EQ (test::bankSize (receiver), 3u);
    EXPECT_TRUE (listener.onMessageThread);
}

TEST_F (NDIReceiverTest, AnswersFromARealTimeThread)
{
    RealTimeSource source ("Real time", 48000, 2, RealTimeSource::sines());
    connectTo (source);
    ASSERT_TRUE (waitForBroadcasting());

    // SCHED_RR where the system allows it, as here (the tests run as root or
    // with a real-time limit); elsewhere the thread runs at normal priority.
    int policy = -1;
    sched_param parameters {};
    ASSERT_EQ (pthread_getschedparam ((pthread_t) receiver.getThreadId(), &policy, &parameters), 0);
    EXPECT_EQ (policy, SCHED_RR);
    EXPECT_GT (parameters.sched_priority, 0);
}

TEST_F (NDIReceiverTest, ChoosingTheConnectedSourceAgainOnlyReportsAgain)
{
    RealTimeSource source ("Same again", 48000, 2, RealTimeSource::sines());
    skipFirstReport();
    connectTo (source);
    ASSERT_TRUE (waitForBroadcasting());
    ASSERT_TRUE (pumpUntil ([&] { return ! listener.reports.empty() && listener.reports.back() == "begun 2"; }));

    const auto connection = receiver.ndiReceiver;
    listener.reports.clear();
    connectTo (source);

    EXPECT_EQ (listener.reports, std::vector<std::string> { "begun 2" });
    EXPECT_EQ (receiver.ndiReceiver, connection);
    EXPECT_TRUE (receiver.isBroadcasting.load());
}

TEST_F (NDIReceiverTest, AnotherSourceReconnectsAndReportsTheNewState)
{
    RealTimeSource first ("First", 48000, 2, RealTimeSource::sines());
    RealTimeSource second ("Second", 48000, 8, RealTimeSource::sines());
    skipFirstReport();

    connectTo (first);
    ASSERT_TRUE (waitForBroadcasting());
    ASSERT_TRUE (pumpUntil ([&] { return ! listener.reports.empty() && listener.reports.back() == "begun 2"; }));

    connectTo (second);
    EXPECT_FALSE (receiver.isBroadcasting.load());
    EXPECT_EQ (receiver.currentSource.name, juce::String (second.ndiName()));

    ASSERT_TRUE (waitForBroadcasting());
    ASSERT_TRUE (pumpUntil ([&] { return listener.reports.back() == "begun 8"; }));
    EXPECT_EQ (listener.reports, (std::vector<std::string> { "begun 2", "ended", "begun 8" }));
    EXPECT_EQ (test::bankSize (receiver), 8u);
}

TEST_F (NDIReceiverTest, RequestsQueuedBeforeTheConnectionAreNotAnswered)
{
    RealTimeSource source ("Stale requests", 48000, 2, RealTimeSource::sines());
    CaptureRecorder recorder;

    request (receiver, 100, 60);
    EXPECT_EQ (receiver.requestFifo.getNumReady(), 49);

    connectTo (source);
    ASSERT_TRUE (waitForBroadcasting (480));

    for (const auto& frame : recorder.frames())
        EXPECT_NE (frame.numSamples, 100) << "a request from before the connection was captured";
}

TEST_F (NDIReceiverTest, AnswersEachRequestWithExactlyThatManySamples)
{
    RealTimeSource source ("Exact answers", 48000, 2, RealTimeSource::sines());
    connectTo (source);
    ASSERT_TRUE (waitForBroadcasting());

    // Drain what the wait left behind, then ask for known amounts.
    drainAnswers();
    request (receiver, 0);
    request (receiver, 256);
    request (receiver, 1000);

    ASSERT_TRUE (pumpUntil ([&] { return receiver.channelFifos[1]->getNumReady() == 1256; }));
    juce::Thread::sleep (20);

    for (auto& fifo : receiver.channelFifos)
        EXPECT_EQ (fifo->getNumReady(), 1256);
}

TEST_F (NDIReceiverTest, NoAudioFromANameThatIsNotOnTheNetwork)
{
    CaptureRecorder recorder;
    receiver.changeSource ({ "NOWHERE (Nothing)", {}, {} });
    juce::Thread::sleep (100);  // requests from before the thread started would be dropped
    request (receiver, 480, 20);

    ASSERT_TRUE (pumpUntil ([&] { return receiver.requestFifo.getNumReady() == 0 && recorder.size() >= 20; }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_FALSE (receiver.isBroadcasting.load());
    EXPECT_EQ (receiver.numChannels.load(), 0);
    EXPECT_EQ (test::bankSize (receiver), 0u);
}

TEST_F (NDIReceiverTest, PushesOnlyPlayableSamplesWhateverTheRuntimeHandsOver)
{
    RealTimeSource source ("Poisoned", 48000, 2, RealTimeSource::sines());
    connectTo (source);
    ASSERT_TRUE (waitForBroadcasting());

    test::FramePoisoner poisoner;
    drainAnswers();
    request (receiver, 480);
    ASSERT_TRUE (pumpUntil ([&] { return receiver.channelFifos[1]->getNumReady() == 480; }));

    // In turn NaN, +inf, -inf, 1e30, -1e30 from the runtime: silence,
    // silence, silence, +24 dBFS, -24 dBFS into the FIFO.
    const float expected[] = { 0.0f, 0.0f, 0.0f, NDIReceiver::maxSampleLevel, -NDIReceiver::maxSampleLevel };
    std::vector<float> samples (480);

    for (size_t c = 0; c < 2; ++c)
    {
        ASSERT_TRUE (receiver.channelFifos[c]->pull (samples, 480));

        for (size_t i = 0; i < 480; ++i)
            ASSERT_EQ (samples[i], expected[(c + i) % 5]) << "channel " << c << ", sample " << i;
    }
}

TEST_F (NDIReceiverTest, ANewBankIsSwappedInWhileTheAudioThreadPulls)
{
    // Blocks of 1 and 64 channels in turn: nearly every capture finds another
    // count and the receiver replaces its bank, while an audio thread pulls
    // from every channel the whole time, as the processor does.
    RealTimeSource source ("Flipping", 48000, std::vector<int> { 1, 64 }, RealTimeSource::sines());
    connectTo (source);

    std::atomic<bool> stop { false };
    std::set<size_t> sizesSeen;
    int pulls = 0;

    std::thread audio ([&]
    {
        std::vector<float> samples (64);

        while (! stop)
        {
            receiver.postRequest (64);

            for (int ch = 0; ch < receiver.numChannels.load(); ++ch)
            {
                const juce::ScopedLock lock (receiver.fifoLock);
                sizesSeen.insert (receiver.channelFifos.size());

                if (ch < (int) receiver.channelFifos.size() && receiver.channelFifos[(size_t) ch]->pull (samples, 64))
                    ++pulls;
            }

            std::this_thread::sleep_for (std::chrono::microseconds (1333));
        }
    });

    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
    stop = true;
    audio.join();

    EXPECT_TRUE (sizesSeen.count (1) == 1 && sizesSeen.count (64) == 1) << "the bank was replaced";
    EXPECT_GT (pulls, 0);
}

//==============================================================================
// The audio thread pulls no more than every channel holds: a pull that falls
// between the receiver's pushes of one block's channels must not leave the
// channels a block apart.
TEST (PullBlock, TakesWhatEveryChannelHoldsAndKeepsTheChannelsInStep)
{
    constexpr int block = 128;
    NDIReceiver::ChannelFifoBank bank;
    std::array<std::vector<float>, 2> destinations;

    for (int c = 0; c < 2; ++c)
    {
        bank.push_back (std::make_unique<NDIReceiver::ChannelFifo>());
        destinations[(size_t) c].assign ((size_t) block, -1.0f);
    }

    const auto push = [&] (int c, float blockNumber) { ASSERT_TRUE (bank[(size_t) c]->push (std::vector<float> ((size_t) block, blockNumber))); };

    push (0, 1.0f);
    push (1, 1.0f);
    push (0, 2.0f);                     // the receiver has pushed the first channel of block 2 only
    EXPECT_EQ (NDIReceiver::readyInAll (bank, 2), block);
    EXPECT_EQ (NDIReceiver::readyInAll (bank, 1), 2 * block);

    push (1, 2.0f);
    push (0, 3.0f);
    push (1, 3.0f);

    // Skipping block 1 and pulling block 2 does the same to both channels.
    NDIReceiver::pullBlock (bank, 2, destinations, block, block);
    EXPECT_EQ (destinations[0], std::vector<float> ((size_t) block, 2.0f));
    EXPECT_EQ (destinations[1], std::vector<float> ((size_t) block, 2.0f));
    EXPECT_EQ (bank[0]->getNumReady(), block);
    EXPECT_EQ (bank[1]->getNumReady(), block);
}
