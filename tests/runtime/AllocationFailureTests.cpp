/*
    The runtime's threads against allocation failures: whatever they were
    doing when an allocation failed (a connection, a scan, a round of the
    sender's server) ends, and they go on; nothing escapes a thread and the
    process lives.

    This executable replaces operator new so that, while a test arms it,
    allocations fail on every thread but the test's own. It is built only
    without sanitizers, which replace the allocator too.
*/

#include "FakePeer.h"
#include "RuntimeTestSupport.h"
#include "Socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace
{
    std::atomic<bool> failing { false };
    std::atomic<int> failures { 0 };
    thread_local bool exempt = false;       // the test's own threads

    void* allocate (size_t size)
    {
        if (failing && ! exempt)
        {
            ++failures;
            throw std::bad_alloc();
        }

        if (void* memory = std::malloc (size == 0 ? 1 : size))
            return memory;

        throw std::bad_alloc();
    }

    /** Allocations fail on the runtime's threads while this exists. */
    struct FailingAllocations
    {
        FailingAllocations()   { failing = true; }
        ~FailingAllocations()  { failing = false; }
    };

    /** Captures until the last sample of a capture is level. */
    bool receives (rt::Capture& capture, rt::Sender* sender, float level, milliseconds timeout)
    {
        for (const auto end = steady_clock::now() + timeout; steady_clock::now() < end; std::this_thread::sleep_for (10ms))
        {
            if (sender != nullptr)
                sender->send ({ std::vector<float> (480, level) }, 48000);

            const auto channels = capture.capture (48000, 480);

            if (! channels.empty() && std::abs (channels[0].back() - level) < 1e-3f)
                return true;
        }

        return false;
    }
}

void* operator new (size_t size)                 { return allocate (size); }
void* operator new[] (size_t size)               { return allocate (size); }
void operator delete (void* p) noexcept          { std::free (p); }
void operator delete[] (void* p) noexcept        { std::free (p); }
void operator delete (void* p, size_t) noexcept  { std::free (p); }
void operator delete[] (void* p, size_t) noexcept { std::free (p); }

TEST (AllocationFailure, EveryRuntimeThreadGoesOnAndEveryConnectionComesBack)
{
    exempt = true;

    // A sender of this process received over TCP, another process's source
    // in the directory, a fake sender streaming over TCP: every thread of the
    // runtime is at work.
    rt::Library library;
    rt::Sender sender (rt::uniqueName ("Through failures"));
    const auto url = rt::listedUrlOf (sender.ndiName());
    ASSERT_FALSE (url.empty());
    rt::Capture overTcp (sender.ndiName(), url);

    // The fake peer's thread is the test's own: its allocations do not fail.
    rt::FakeSender fake ([tone = rt::sendsToneWith (0.5f)] (int socket, const std::atomic<bool>& stopping)
    {
        exempt = true;
        tone (socket, stopping);
    });
    const auto fakeName = rt::ndiNameFor (rt::uniqueName ("Fake"));
    rt::DirectoryEntry fakeEntry (fakeName, fake.url());
    rt::Capture fromFake (fakeName);

    ASSERT_TRUE (receives (overTcp, &sender, 0.25f, 5s));

    // For a second every allocation of the runtime's threads fails, while
    // the sender is quiet (keep-alives go out), a receiver starts, a source
    // appears in the directory and a peer connects to the sender.
    std::unique_ptr<rt::Capture> late;
    std::unique_ptr<rt::DirectoryEntry> lateEntry;
    const auto lateName = rt::ndiNameFor (rt::uniqueName ("Late"));
    ndirt::net::FileDescriptor peer;

    {
        const FailingAllocations failing;
        late = std::make_unique<rt::Capture> (sender.ndiName(), url);
        lateEntry = std::make_unique<rt::DirectoryEntry> (lateName, fake.url());
        peer = ndirt::net::connectTcp (*ndirt::net::parseUrl (url), 1000);
        std::this_thread::sleep_for (1s);
        fromFake.capture (48000, 480);
    }

    std::printf ("%d allocations failed\n", failures.load());
    EXPECT_GT (failures, 0);

    // Everything comes back.
    EXPECT_TRUE (receives (overTcp, &sender, 0.75f, 10s));
    EXPECT_TRUE (receives (*late, &sender, 0.5f, 10s));
    EXPECT_FALSE (rt::listedUrlOf (lateName).empty());

    double peak = 0.0;

    for (auto end = steady_clock::now() + 5s; peak < 0.4 && steady_clock::now() < end; std::this_thread::sleep_for (10ms))
        for (const auto& channel : fromFake.capture (48000, 480))
            for (float sample : channel)
                peak = std::max (peak, (double) sample);

    EXPECT_GT (peak, 0.4);
}
