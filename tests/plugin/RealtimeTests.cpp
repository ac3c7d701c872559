/*
    What the audio thread does in processBlock, watched from inside the process:
    every heap allocation (operator new and the C allocator), every mutex lock
    and every post of a semaphore (the receiver thread's wake-up) made on a
    thread while it is inside processBlock is counted. So is every allocation
    and release of memory made by a thread while it holds the receiver's
    fifoLock, for which the audio thread may be waiting. And in a child
    process, the kernel stops processBlock at its first system call but the
    futex wake of that post.

    This executable replaces the process's allocator, pthread_mutex_lock and
    sem_post, so it is built only without sanitizers, which replace them too.
*/

#include "plugin/HostThread.h"
#include "support/RealtimeWatch.h"

#include <gtest/gtest.h>

#include <linux/futex.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <set>

namespace realtime = test::realtime;

//==============================================================================
TEST (Realtime, TheWatchIsAwake)
{
    // The watch must see what it is meant to see, or the tests below prove nothing.
    realtime::resetCounts();
    pthread_mutex_t mutex;
    pthread_mutex_init (&mutex, nullptr);
    sem_t semaphore;
    sem_init (&semaphore, 0, 0);
    std::vector<float>* block = nullptr;

    {
        realtime::WatchedScope watched;
        block = new std::vector<float> (100);
        pthread_mutex_lock (&mutex);
        pthread_mutex_unlock (&mutex);
        sem_post (&semaphore);
    }

    sem_post (&semaphore);
    sem_destroy (&semaphore);
    delete block;

    EXPECT_EQ (realtime::allocations(), 2);
    EXPECT_EQ (realtime::numLocks(), 1u);
    EXPECT_EQ (realtime::lockedMutex (0), &mutex);
    EXPECT_EQ (realtime::semaphorePosts(), 1);

    realtime::watchLock (&mutex);
    // Calls of the operators themselves, which no compiler may leave out.
    pthread_mutex_lock (&mutex);
    ::operator delete (::operator new (sizeof (int)));
    pthread_mutex_unlock (&mutex);
    ::operator delete (::operator new (sizeof (int)));
    realtime::watchLock (nullptr);
    pthread_mutex_destroy (&mutex);

    EXPECT_EQ (realtime::memoryCallsUnderWatchedLock(), 2) << "one allocation and one release under the lock";

    const auto outcome = realtime::runWithoutSystemCalls ([] { (void) getpid(); });

    if (outcome.available)
    {
        EXPECT_FALSE (outcome.finished);
        EXPECT_EQ (outcome.firstSystemCall, (long) SYS_getpid) << outcome.description;
        EXPECT_TRUE (realtime::runWithoutSystemCalls ([] {}).finished);

        // Allowing wake-ups lets a futex wake through, and nothing else.
        const auto futex = [] (int operation)
        {
            return [operation]
            {
                static int word = 0;
                (void) syscall (SYS_futex, &word, operation, 1, nullptr, nullptr, 0);
            };
        };

        EXPECT_TRUE (realtime::runWithoutSystemCalls (futex (FUTEX_WAKE_PRIVATE), realtime::Allowed::wakeUps).finished);
        EXPECT_TRUE (realtime::runWithoutSystemCalls (futex (FUTEX_WAKE), realtime::Allowed::wakeUps).finished);
        EXPECT_FALSE (realtime::runWithoutSystemCalls (futex (FUTEX_WAKE_PRIVATE)).finished);
        EXPECT_FALSE (realtime::runWithoutSystemCalls (futex (FUTEX_WAIT_PRIVATE), realtime::Allowed::wakeUps).finished);
        EXPECT_FALSE (realtime::runWithoutSystemCalls ([] { (void) getpid(); }, realtime::Allowed::wakeUps).finished);
    }
}

// The receiver thread is woken by a semaphore's post, once per block: a post
// takes no mutex, so the lock count below holds nothing but fifoLock, and its
// only system call is a futex wake, when the thread waits.
TEST (Realtime, ProcessBlockAllocatesNothingAndLocksOnlyTheFifoLock)
{
    struct Case { int channels; int blockSize; };

    for (auto c : { Case { 2, 64 }, Case { 8, 512 }, Case { 64, 480 } })
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels, blocks of " << c.blockSize);

        test::RealTimeSource source ("Realtime " + std::to_string (c.channels), 48000, c.channels, test::RealTimeSource::sines());
        NDIReceiverAudioProcessor processor;
        test::CaptureRecorder recorder;
        test::HostThread host (processor, 48000.0, c.blockSize);

        std::vector<ChannelMapping> map;

        for (int ch = 0; ch < c.channels; ++ch)
            map.push_back ({ ch, ch % 2 });

        processor.receiver.changeSource ({ juce::String (source.ndiName()), {}, {} });
        processor.handOverChannelMapping (map);
        processor.audioBroadcastingHasBegun (c.channels);   // a fade is pending too
        host.play (std::vector<int> (40, c.blockSize), &recorder);
        ASSERT_EQ (test::bankSize (processor.receiver), (size_t) c.channels);

        realtime::resetCounts();

        host.processBlock = [&processor] (juce::AudioBuffer<float>& buffer)
        {
            juce::MidiBuffer midi;
            realtime::WatchedScope watched;
            processor.processBlock (buffer, midi);
        };

        const int watchedBlocks = 20;
        host.play (std::vector<int> (watchedBlocks, c.blockSize), &recorder);

        EXPECT_EQ (realtime::allocations(), 0);
        EXPECT_EQ (realtime::numLocks(), (size_t) watchedBlocks) << "one fifoLock per block, for all of its channels";
        EXPECT_EQ (realtime::semaphorePosts(), watchedBlocks) << "one wake-up of the receiver thread per block";

        for (size_t i = 0; i < realtime::numLockedMutexesKept(); ++i)
            ASSERT_EQ (realtime::lockedMutex (i), static_cast<const void*> (&processor.receiver.fifoLock));

        juce::AudioBuffer<float> buffer (2, c.blockSize);
        juce::MidiBuffer midi;

        const auto outcome = realtime::runWithoutSystemCalls ([&]
        {
            for (int block = 0; block < watchedBlocks; ++block)
                processor.processBlock (buffer, midi);
        }, realtime::Allowed::wakeUps);

        EXPECT_TRUE (outcome.finished || ! outcome.available) << "processBlock made a system call: " << outcome.description;
    }
}

TEST (Realtime, TheReceiverNeitherAllocatesNorFreesWhileTheAudioThreadMayWaitForIt)
{
    // A source whose blocks have 1 and 64 channels in turn: the receiver
    // replaces its bank of FIFOs at nearly every capture. The audio thread
    // waits for fifoLock while the bank is swapped, never while one is built
    // or freed.
    test::RealTimeSource source ("Realtime flipping", 48000, std::vector<int> { 1, 64 }, test::RealTimeSource::sines());
    NDIReceiverAudioProcessor processor;
    test::HostThread host (processor, 48000.0, 128);

    processor.receiver.changeSource ({ juce::String (source.ndiName()), {}, {} });
    realtime::watchLock (&processor.receiver.fifoLock);

    std::set<size_t> sizesSeen;

    host.processBlock = [&] (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        sizesSeen.insert (test::bankSize (processor.receiver));
    };

    host.play (std::vector<int> (300, 128));
    realtime::watchLock (nullptr);

    EXPECT_TRUE (sizesSeen.count (1) == 1 && sizesSeen.count (64) == 1) << "the bank was replaced";
    EXPECT_EQ (realtime::memoryCallsUnderWatchedLock(), 0);
}
