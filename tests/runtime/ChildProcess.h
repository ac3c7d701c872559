#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace rt
{
    /** A child process with its standard output on a pipe. Killed (SIGKILL) and
        reaped on destruction if still running. */
    class ChildProcess
    {
    public:
        ChildProcess (const std::vector<std::string>& command, const std::vector<std::string>& extraEnvironment = {});
        ~ChildProcess();

        bool isRunning() const { return pid > 0; }
        pid_t getPid() const   { return pid; }

        /** The next line of its output, or nothing if none comes in time. */
        bool readLine (std::string& line, std::chrono::milliseconds timeout);

        /** Sends a signal and waits for the process to end. */
        void stop (int signal);

        /** Waits for the process to end by itself; its exit status, or -1 when
            it did not exit (a signal ended it). */
        int waitForExit();

    private:
        pid_t pid = -1;
        int output = -1;
        std::string pending;
    };

    /** The discovery server tool in a child process, listening on bindAddress
        (empty: every address, reached at 127.0.0.1) and a free port (0 until
        it says which), with more options and after a prefix (a command that
        runs it elsewhere, such as "ip netns exec NAME"). */
    class DiscoveryServerProcess : public ChildProcess
    {
    public:
        explicit DiscoveryServerProcess (const std::string& bindAddress, const std::vector<std::string>& options = {},
                                         const std::vector<std::string>& prefix = {});

        std::string hostAndPort() const  { return address + ":" + std::to_string (port); }

        const std::string address;
        int port = 0;
    };

    /** The tools' paths. */
    std::string senderTool();
    std::string discoveryServerTool();
}
