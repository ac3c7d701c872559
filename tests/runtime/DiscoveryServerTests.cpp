// The discovery server against clients that misbehave, in numbers and in
// kind: each costs at most its own connection, and every other client keeps
// a correct list.

#include "ChildProcess.h"
#include "DiscoveryProtocol.h"
#include "NetworkNamespace.h"
#include "RuntimeTestSupport.h"
#include "Socket.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

using namespace std::chrono;
using namespace std::chrono_literals;
using ndirt::SourceInfo;

namespace
{
    /** A client speaking the protocol from the test: it announces what it is
        told to, keeps the newest list the server sent, and sends keep-alives
        while it is pumped. */
    class Client
    {
    public:
        explicit Client (const rt::DiscoveryServerProcess& server)
            : socket (ndirt::net::connectTcp ({ server.address, server.port }, 5000))
        {
        }

        bool isConnected() const  { return socket.isValid() && ! closed; }

        void send (const std::string& text)
        {
            ndirt::net::sendAll (socket.get(), text.data(), text.size(), 5000);
        }

        void announce (const std::vector<SourceInfo>& sources)
        {
            send (ndirt::discovery::encode (sources, sources.size()));
        }

        /** Reads and keeps alive until condition holds or timeout passes;
            returns whether it held. */
        bool pumpUntil (const std::function<bool()>& condition, milliseconds timeout = 10s)
        {
            for (const auto end = steady_clock::now() + timeout; ! condition();)
            {
                if (steady_clock::now() > end)
                    return false;

                pump (10ms);
            }

            return true;
        }

        void pump (milliseconds duration)
        {
            if (steady_clock::now() - lastSent > 500ms && isConnected())
            {
                send (ndirt::discovery::keepAlive);
                lastSent = steady_clock::now();
            }

            if (! isConnected() || ! ndirt::net::waitReadable (socket.get(), (int) duration.count()))
                return;

            char buffer[65536];
            const long count = ndirt::net::receiveSome (socket.get(), buffer, sizeof (buffer));
            closed = count < 0
                  || ! reader.feed (buffer, (size_t) count, [this] (std::vector<SourceInfo>&& list) { received.push_back (std::move (list)); });
        }

        bool closedByServer()
        {
            return pumpUntil ([this] { return closed; });
        }

        /** Whether the newest list holds exactly these names. */
        bool lists (const std::set<std::string>& names) const
        {
            if (received.empty())
                return false;

            std::set<std::string> listed;

            for (const auto& source : received.back())
                listed.insert (source.ndiName);

            return listed == names;
        }

        const std::vector<SourceInfo>& newestList() const  { return received.back(); }

    private:
        ndirt::net::FileDescriptor socket;
        ndirt::discovery::ListReader reader { ndirt::discovery::serverListLimits };
        std::vector<std::vector<SourceInfo>> received;
        steady_clock::time_point lastSent = steady_clock::now();
        bool closed = false;
    };

    std::vector<SourceInfo> sourcesNamed (const std::string& stem, int count, int firstPort = 1000)
    {
        std::vector<SourceInfo> sources;

        for (int i = 0; i < count; ++i)
            sources.push_back ({ stem + " " + std::to_string (i), "tcp://:" + std::to_string (firstPort + i), "", false });

        return sources;
    }

    std::set<std::string> namesOf (const std::vector<SourceInfo>& sources)
    {
        std::set<std::string> names;

        for (const auto& source : sources)
            names.insert (source.ndiName);

        return names;
    }

    /** A list of count sources whose lines are lineBytes long. */
    std::string listOf (size_t count, size_t lineBytes)
    {
        std::string text = "SOURCES " + std::to_string (count) + "\n";

        for (size_t i = 0; i < count; ++i)
            text += std::string (lineBytes - 10, 'n') + "\ttcp://:1\tx\n";

        return text;
    }

    /** The server's CPU time so far, in seconds. */
    double cpuSecondsOf (pid_t pid)
    {
        std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
        std::string line;
        std::getline (stat, line);
        const auto fields = line.substr (line.rfind (')') + 2);
        unsigned long user = 0, system = 0;
        std::sscanf (fields.c_str(), "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system);
        return (double) (user + system) / (double) ::sysconf (_SC_CLK_TCK);
    }

    long residentKiBOf (pid_t pid)
    {
        std::ifstream status ("/proc/" + std::to_string (pid) + "/status");

        for (std::string line; std::getline (status, line);)
            if (line.rfind ("VmRSS:", 0) == 0)
                return std::stol (line.substr (6));

        return -1;
    }

    /** Lets this process have as many sockets as its hard limit allows. */
    bool allowDescriptors (rlim_t wanted)
    {
        rlimit limit {};
        ::getrlimit (RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::min (std::max (limit.rlim_cur, wanted), limit.rlim_max);
        ::setrlimit (RLIMIT_NOFILE, &limit);
        return limit.rlim_cur >= wanted;
    }

    /** A server on loopback, with a good client announcing one source and an
        observer, both checked after each case. */
    class DiscoveryServerTest : public ::testing::Test
    {
    protected:
        explicit DiscoveryServerTest (std::vector<std::string> options = {}, std::vector<std::string> prefix = {})
            : server ("127.0.0.1", options, prefix)
        {
        }

        void SetUp() override
        {
            ASSERT_GT (server.port, 0);
            good = std::make_unique<Client> (server);
            observer = std::make_unique<Client> (server);
            good->announce ({ goodSource });
            ASSERT_TRUE (observer->pumpUntil ([&] { return observer->lists ({ goodSource.ndiName }); }));
        }

        /** The good client is still connected and the observer's list is as expected. */
        void expectOthersUnaffected (std::set<std::string> names = {})
        {
            // The good client keeps talking meanwhile.
            names.insert (goodSource.ndiName);
            EXPECT_TRUE (observer->pumpUntil ([&] { good->pump (0ms); return observer->lists (names); }));
            good->pumpUntil ([] { return false; }, 100ms);
            EXPECT_TRUE (good->isConnected());
            EXPECT_TRUE (observer->isConnected());
        }

        rt::DiscoveryServerProcess server;
        const SourceInfo goodSource { "GOOD (one)", "tcp://:4321", "", false };
        std::unique_ptr<Client> good, observer;
    };
}

TEST_F (DiscoveryServerTest, SourcesAreAnnouncedOnlyAtTheAddressTheClientIsSeenAt)
{
    Client announcer (server);
    announcer.announce ({ { "A (elsewhere)", "tcp://10.9.8.7:5000", "", false },
                          { "A (unsaid)", "tcp://:5001", "", false },
                          { "A (named)", "tcp://far.example:5002", "", false } });

    ASSERT_TRUE (observer->pumpUntil ([&] { return observer->lists ({ goodSource.ndiName, "A (elsewhere)", "A (unsaid)", "A (named)" }); }));

    for (const auto& source : observer->newestList())
        EXPECT_EQ (ndirt::net::parseUrl (source.url)->host, "127.0.0.1") << source.ndiName;
}

TEST_F (DiscoveryServerTest, AClientOverALimitLosesOnlyItsOwnConnection)
{
    const struct { const char* what; std::string input; } cases[] = {
        { "a line over 1024 bytes",  "SOURCES 1\n" + std::string (1100, 'a') + "\ttcp://:1\tx\n" },
        { "257 sources",             listOf (257, 20) },
        { "a list over 64 KiB",      listOf (100, 1000) },
        { "a URL that is not TCP",   "SOURCES 1\nB (x)\thttp://a:1\tx\n" },
        { "garbage",                 std::string (5000, '\x01') },
        { "an endless line",         std::string (100000, 'a') },
    };

    for (const auto& c : cases)
    {
        // It first announces a source of its own, which goes with it.
        Client bad (server);
        bad.announce ({ { "BAD (source)", "tcp://:1", "", false } });
        ASSERT_TRUE (observer->pumpUntil ([&] { return observer->lists ({ goodSource.ndiName, "BAD (source)" }); })) << c.what;

        bad.send (c.input);
        EXPECT_TRUE (bad.closedByServer()) << c.what;
        expectOthersUnaffected();
    }
}

TEST_F (DiscoveryServerTest, TheListIsBoundedAndTheClientThatWouldOverfillItIsDropped)
{
    // 2047 sources beside the good one: the list is full.
    std::vector<std::unique_ptr<Client>> fillers;
    std::set<std::string> names;

    for (int i = 0; i < 8; ++i)
    {
        const auto sources = sourcesNamed ("FILL " + std::to_string (i), i < 7 ? 256 : 255);
        fillers.push_back (std::make_unique<Client> (server));
        fillers.back()->announce (sources);

        for (const auto& name : namesOf (sources))
            names.insert (name);
    }

    expectOthersUnaffected (names);

    Client overflowing (server);
    overflowing.announce ({ { "ONE (too many)", "tcp://:1", "", false } });
    EXPECT_TRUE (overflowing.closedByServer());

    expectOthersUnaffected (names);

    for (auto& filler : fillers)
    {
        filler->pumpUntil ([] { return false; }, 10ms);
        EXPECT_TRUE (filler->isConnected());
    }
}

TEST_F (DiscoveryServerTest, AThousandLegitimateSourcesReachEveryClientWhole)
{
    std::vector<std::unique_ptr<Client>> announcers;
    std::set<std::string> names { goodSource.ndiName };

    // A client that reads nothing while the list grows, and a little later
    // reads everything: it gets the newest list, whole, not one cut off.
    Client slowReader (server);

    for (int i = 0; i < 10; ++i)
    {
        const auto sources = sourcesNamed ("MANY " + std::to_string (i), 100, 2000 + 100 * i);
        announcers.push_back (std::make_unique<Client> (server));
        announcers.back()->announce (sources);

        for (const auto& name : namesOf (sources))
            names.insert (name);
    }

    for (auto& client : announcers)
        EXPECT_TRUE (client->pumpUntil ([&] { return client->lists (names); }));

    expectOthersUnaffected (names);
    EXPECT_TRUE (slowReader.pumpUntil ([&] { return slowReader.lists (names); }));

    for (const auto& source : observer->newestList())
        EXPECT_EQ (ndirt::net::parseUrl (source.url)->host, "127.0.0.1") << source.ndiName;

    std::printf ("server resident memory with 1001 sources and 13 clients: %ld KiB\n", residentKiBOf (server.getPid()));
}

TEST_F (DiscoveryServerTest, ConnectionsOverTheBoundAreClosedAtOnce)
{
    // Fresh server for its own bound: the fixture's server has the default one.
    rt::DiscoveryServerProcess bounded ("127.0.0.1", { "--max-clients", "3" });
    ASSERT_GT (bounded.port, 0);

    std::vector<std::unique_ptr<Client>> admitted;

    for (int i = 0; i < 3; ++i)
        admitted.push_back (std::make_unique<Client> (bounded));

    for (auto& client : admitted)
        ASSERT_TRUE (client->pumpUntil ([&] { return client->lists ({}); }));

    Client refused (bounded);
    EXPECT_TRUE (refused.closedByServer());

    for (auto& client : admitted)
    {
        client->pumpUntil ([] { return false; }, 100ms);
        EXPECT_TRUE (client->isConnected());
    }
}

namespace
{
    class ShortTimeOut : public DiscoveryServerTest
    {
    protected:
        ShortTimeOut() : DiscoveryServerTest ({ "--timeout", "2" }) {}
    };
}

TEST_F (ShortTimeOut, AThousandIdleClientsAreDroppedAfterTheTimeOutAndCostNobodyElse)
{
    if (! allowDescriptors (1200))
        GTEST_SKIP() << "this process may not open 1200 descriptors";

    // One announces a source, then falls silent without leaving.
    Client frozen (server);
    frozen.announce ({ { "FROZEN (one)", "tcp://:1", "", false } });
    ASSERT_TRUE (observer->pumpUntil ([&] { return observer->lists ({ goodSource.ndiName, "FROZEN (one)" }); }));

    // A thousand connect and say nothing, while the others go on talking.
    std::vector<ndirt::net::FileDescriptor> idle;

    for (auto lastPump = steady_clock::now(); idle.size() < 1000;)
    {
        idle.push_back (ndirt::net::connectTcp ({ server.address, server.port }, 5000));
        ASSERT_TRUE (idle.back().isValid());

        if (steady_clock::now() - lastPump > 100ms)
        {
            good->pump (0ms);
            observer->pump (0ms);
            lastPump = steady_clock::now();
        }
    }

    // The frozen one's source goes once it has been silent for the time-out.
    expectOthersUnaffected();

    // Within the time-out and a little: each idle client sees its connection end.
    const auto end = steady_clock::now() + 10s;
    size_t ended = 0;

    for (auto& socket : idle)
    {
        char buffer[4096];

        while (steady_clock::now() < end)
        {
            const auto ready = ndirt::net::waitReadable (socket.get(), 100);

            if (ready && ndirt::net::receiveSome (socket.get(), buffer, sizeof (buffer)) < 0)
            {
                ++ended;
                break;
            }

            good->pump (0ms);
            observer->pump (0ms);
        }
    }

    EXPECT_EQ (ended, idle.size());
    expectOthersUnaffected();
}

TEST_F (ShortTimeOut, AHalfOpenClientIsDroppedAfterTheTimeOut)
{
    // A sender on another "machine", whose link vanishes without a word: no
    // FIN, no RST ever reaches the server.
    rt::NetworkNamespace other;
    const auto [here, there] = other.linkToHere();

    if (! other.isReady())
        GTEST_SKIP() << other.whyNot();

    // On every address: this test's client stays on loopback.
    rt::DiscoveryServerProcess reachable ("", { "--timeout", "2" });
    ASSERT_GT (reachable.port, 0);

    char directory[] = "/tmp/ndirt-halfopen-XXXXXX";
    ASSERT_NE (::mkdtemp (directory), nullptr);

    const auto name = rt::uniqueName ("Half-open");
    auto command = other.commandPrefix();
    command.insert (command.end(), { rt::senderTool(), "--name", name });
    rt::ChildProcess sender (command, { "NDIRT_DISCOVERY_SERVER=" + here + ":" + std::to_string (reachable.port), std::string ("NDIRT_RUNTIME_DIR=") + directory });

    Client watcher (reachable);
    ASSERT_TRUE (watcher.pumpUntil ([&] { return watcher.lists ({ rt::ndiNameFor (name) }); }));

    other.cutLink();
    ASSERT_TRUE (other.isReady()) << other.whyNot();
    const auto cut = steady_clock::now();
    EXPECT_TRUE (watcher.pumpUntil ([&] { return watcher.lists ({}); }));

    const double seconds = duration<double> (steady_clock::now() - cut).count();
    // Not before the time-out: the client's last keep-alive left up to a
    // second and its wait's slice before the cut, more on a loaded machine.
    EXPECT_GT (seconds, 0.5);
    std::system ((std::string ("rm -rf ") + directory).c_str());
}

namespace
{
    /** The server may open only 32 descriptors. */
    class FewDescriptors : public DiscoveryServerTest
    {
    protected:
        FewDescriptors() : DiscoveryServerTest ({}, { "sh", "-c", "ulimit -n 32 && exec \"$0\" \"$@\"" }) {}
    };
}

TEST_F (FewDescriptors, RunningOutOfDescriptorsNeitherSpinsNorStopsTheServer)
{
    // Far more clients than descriptors: those over the limit are closed at
    // once, with nothing else to do for the server but wait.
    std::vector<std::unique_ptr<Client>> crowd;

    for (int i = 0; i < 60; ++i)
        crowd.push_back (std::make_unique<Client> (server));

    const double cpuBefore = cpuSecondsOf (server.getPid());
    const auto start = steady_clock::now();
    size_t closed = 0;

    for (auto& client : crowd)
        closed += client->pumpUntil ([&] { return ! client->isConnected(); }, 100ms) ? 1 : 0;

    std::this_thread::sleep_for (1s);
    const double cpu = cpuSecondsOf (server.getPid()) - cpuBefore;
    std::printf ("%zu of 60 clients closed at once; server CPU over the next %.1f s: %.3f s\n", closed,
                 duration<double> (steady_clock::now() - start).count(), cpu);

    EXPECT_GT (closed, 0u);
    EXPECT_LT (cpu, 0.5);

    // Once the crowd has gone, the server serves as before.
    crowd.clear();
    Client late (server);
    EXPECT_TRUE (late.pumpUntil ([&] { return late.lists ({ goodSource.ndiName }); }));
    expectOthersUnaffected();
}
