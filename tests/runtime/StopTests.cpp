// Every wait of the runtime's threads ends as soon as their owner stops them:
// destroying a receiver or the runtime never waits for the network. The
// tests fail only on a hang (a generous bound); the stop times themselves are
// printed by the benchmarks.

#include "ChildProcess.h"
#include "FakePeer.h"
#include "NameLookups.h"
#include "NetworkNamespace.h"
#include "Resolver.h"
#include "RuntimeTestSupport.h"
#include "StopEvent.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include <unistd.h>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace
{
    constexpr auto hang = 2s;

    template <typename Function>
    duration<double> timeOf (Function&& function)
    {
        const auto start = steady_clock::now();
        function();
        return steady_clock::now() - start;
    }
}

TEST (Stop, AConnectToAnAddressThatNeverAnswersEndsWhenStoppedOrTimedOut)
{
    const rt::UnansweredAddress address;
    ASSERT_TRUE (address.isUnanswered());
    const auto endpoint = *ndirt::net::parseUrl (address.url());

    ndirt::net::StopEvent stop;
    std::thread stopper ([&] { std::this_thread::sleep_for (100ms); stop.set(); });

    ndirt::net::FileDescriptor socket;
    EXPECT_LT (timeOf ([&] { socket = ndirt::net::connectTcp (endpoint, 60000, &stop); }), hang);
    EXPECT_FALSE (socket.isValid());
    stopper.join();

    // Without a stop, the time-out ends it.
    EXPECT_LT (timeOf ([&] { socket = ndirt::net::connectTcp (endpoint, 200); }), hang);
    EXPECT_FALSE (socket.isValid());

    // Stopped before it begins: no attempt at all.
    EXPECT_LT (timeOf ([&] { socket = ndirt::net::connectTcp (endpoint, 60000, &stop); }), 500ms);
}

TEST (Stop, NumericAddressesNeverReachTheResolverAndNamesDo)
{
    const auto numeric = ndirt::net::lookUpAddress ("127.0.0.1", 0, nullptr);
    ASSERT_TRUE (numeric.has_value());
    EXPECT_EQ (numeric->s_addr, htonl (INADDR_LOOPBACK));

    if (rt::nameLookupsCrashThreadSanitizer)
        GTEST_SKIP() << rt::threadSanitizerSkipReason;

    // localhost comes from the hosts file, through glibc's resolver.
    const auto named = ndirt::net::lookUpAddress ("localhost", 10000, nullptr);
    ASSERT_TRUE (named.has_value());
    EXPECT_EQ (named->s_addr, htonl (INADDR_LOOPBACK));

    EXPECT_FALSE (ndirt::net::lookUpAddress ("", 10000, nullptr).has_value());

    // A lookup asked to stop before it starts gives up at once.
    ndirt::net::StopEvent stop;
    stop.set();
    EXPECT_FALSE (ndirt::net::lookUpAddress ("localhost", 10000, &stop).has_value());
}

TEST (Stop, AReceiverIsDestroyedAtOnceWhateverItIsWaitingFor)
{
    const rt::UnansweredAddress unanswered;
    ASSERT_TRUE (unanswered.isUnanswered());
    rt::FakeSender stalled (rt::stopsMidMessage());

    const struct { const char* what; std::string url; std::function<bool()> blocked; } situations[] = {
        { "connecting to an address that never answers", unanswered.url(), [] { return true; } },
        { "reading from a sender stopped mid-message",   stalled.url(),    [&] { return stalled.connections() > 0; } },
    };

    for (const auto& situation : situations)
    {
        const auto name = rt::uniqueName ("Blocking");
        const rt::DirectoryEntry source (rt::ndiNameFor (name), situation.url);
        auto capture = std::make_unique<rt::Capture> (rt::ndiNameFor (name));

        for (auto end = steady_clock::now() + 5s; ! situation.blocked() && steady_clock::now() < end;)
            std::this_thread::sleep_for (10ms);

        // Let the receiver's thread settle into its wait.
        std::this_thread::sleep_for (500ms);
        EXPECT_LT (timeOf ([&] { capture.reset(); }), hang) << situation.what;
    }
}

TEST (Stop, TheRuntimeStopsAtOnceWhileItsDiscoveryServerNeverAnswers)
{
    const rt::UnansweredAddress server;
    ASSERT_TRUE (server.isUnanswered());
    ::setenv ("NDIRT_DISCOVERY_SERVER", server.hostAndPort().c_str(), 1);

    // The runtime starts with its first user and stops with its last.
    auto library = std::make_unique<rt::Library>();
    ::unsetenv ("NDIRT_DISCOVERY_SERVER");
    std::this_thread::sleep_for (500ms);

    EXPECT_LT (timeOf ([&] { library.reset(); }), hang);
}

// Run by the next test, inside a network namespace whose name lookups hang:
// lookups end when stopped or timed out, and so do a receiver looking up its
// source's host and a runtime looking up its discovery server. What glibc
// still works on is left to it, without a leak.
TEST (Stop, WhereNameLookupsHangTheyEndWhenStopped)
{
    if (std::getenv ("NDIRT_TEST_LOOKUPS_HANG") == nullptr)
        GTEST_SKIP() << "runs inside a namespace, started by Stop.NameLookupsThatHangEndWhenStopped";

    ndirt::net::StopEvent stop;
    std::thread stopper ([&] { std::this_thread::sleep_for (300ms); stop.set(); });
    EXPECT_LT (timeOf ([&] { EXPECT_FALSE (ndirt::net::lookUpAddress ("stopped.ndirt-test.example", -1, &stop)); }), hang);
    stopper.join();

    EXPECT_LT (timeOf ([&] { EXPECT_FALSE (ndirt::net::lookUpAddress ("timed-out.ndirt-test.example", 300, nullptr)); }), hang);

    ::setenv ("NDIRT_DISCOVERY_SERVER", "server.ndirt-test.example:5990", 1);
    auto library = std::make_unique<rt::Library>();
    ::unsetenv ("NDIRT_DISCOVERY_SERVER");

    const auto name = rt::ndiNameFor (rt::uniqueName ("Named host"));
    const rt::DirectoryEntry source (name, "tcp://source.ndirt-test.example:5000");
    auto capture = std::make_unique<rt::Capture> (name);
    std::this_thread::sleep_for (700ms);

    EXPECT_LT (timeOf ([&] { capture.reset(); }), hang);
    EXPECT_LT (timeOf ([&] { library.reset(); }), hang);
}

TEST (Stop, NameLookupsThatHangEndWhenStopped)
{
    if (rt::nameLookupsCrashThreadSanitizer)
        GTEST_SKIP() << rt::threadSanitizerSkipReason;

    rt::NetworkNamespace hanging;
    hanging.makeNameLookupsHang();

    if (! hanging.isReady())
        GTEST_SKIP() << hanging.whyNot();

    char self[4096] = {};
    ASSERT_GT (::readlink ("/proc/self/exe", self, sizeof (self) - 1), 0);

    auto command = hanging.commandPrefix();
    command.insert (command.end(), { self, "--gtest_filter=Stop.WhereNameLookupsHangTheyEndWhenStopped" });
    rt::ChildProcess inside (command, { "NDIRT_TEST_LOOKUPS_HANG=1" });

    std::string line, output;

    while (inside.readLine (line, 60s))
        output += line + "\n";

    EXPECT_EQ (inside.waitForExit(), 0) << output;
    EXPECT_NE (output.find ("[  PASSED  ] 1 test"), std::string::npos) << output;
}
