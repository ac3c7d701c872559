/*
 * Runs a command as a child process with its standard output on a pipe, giving it the caller's
 * environment after some extra variables. readLine collects the pipe's bytes in `pending` and
 * hands out whole lines within a deadline. stop and waitForExit reap the child and set pid to -1,
 * so the destructor's SIGKILL is skipped once either has run. DiscoveryServerProcess builds the
 * server's command line and reads its first output line to learn the port.
 */
#include "ChildProcess.h"

#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace rt
{
    ChildProcess::ChildProcess (const std::vector<std::string>& command, const std::vector<std::string>& extraEnvironment)
    {
        int pipeEnds[2];

        // If the pipe fails, the constructor returns with pid and output both -1, so isRunning is
        // false and the destructor does nothing.
        if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
            return;

        // The extra variables go first, ahead of the inherited ones.
        std::vector<std::string> environment (extraEnvironment);

        for (char** e = environ; *e != nullptr; ++e)
            environment.emplace_back (*e);

        // argv and envp point into command and environment, so those must outlive the spawn call.
        std::vector<char*> argv, envp;

        for (const auto& a : command)
            argv.push_back (const_cast<char*> (a.c_str()));

        for (const auto& e : environment)
            envp.push_back (const_cast<char*> (e.c_str()));

        argv.push_back (nullptr);
        envp.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // O_CLOEXEC closes both original pipe ends in the child at exec. The copy made on stdout
        // stays open.
        posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);

        if (::posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&actions);
        ::close (pipeEnds[1]);
        output = pipeEnds[0];
    }

    ChildProcess::~ChildProcess()
    {
        stop (SIGKILL);

        if (output >= 0)
            ::close (output);
    }

    bool ChildProcess::readLine (std::string& line, std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;

        for (;;)
        {
            // Lines are returned without their newline. Bytes after it stay in pending for the
            // next call.
            const auto newline = pending.find ('\n');

            if (newline != std::string::npos)
            {
                line = pending.substr (0, newline);
                pending.erase (0, newline + 1);
                return true;
            }

            // The time left is worked out again each round, so all the reads share one deadline.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - std::chrono::steady_clock::now());
            pollfd p { output, POLLIN, 0 };

            if (left.count() <= 0 || ::poll (&p, 1, (int) left.count()) != 1)
                return false;

            char buffer[4096];
            const auto n = ::read (output, buffer, sizeof (buffer));

            if (n <= 0)
                return false;

            pending.append (buffer, (size_t) n);
        }
    }

    void ChildProcess::stop (int signal)
    {
        if (pid <= 0)
            return;

        ::kill (pid, signal);
        ::waitpid (pid, nullptr, 0);
        // Setting pid to -1 makes any later stop, waitForExit or destructor skip the kill and
        // wait.
        pid = -1;
    }

    namespace
    {
        std::vector<std::string> serverCommand (const std::string& bindAddress, const std::vector<std::string>& options,
                                                std::vector<std::string> prefix)
        {
            // Port 0 lets the server pick a free port. The prefix comes first so that it runs the
            // tool.
            prefix.insert (prefix.end(), { discoveryServerTool(), "--port", "0", "--bind", bindAddress });
            prefix.insert (prefix.end(), options.begin(), options.end());
            return prefix;
        }
    }

    DiscoveryServerProcess::DiscoveryServerProcess (const std::string& bindAddress, const std::vector<std::string>& options,
                                                    const std::vector<std::string>& prefix)
        : ChildProcess (serverCommand (bindAddress, options, prefix)),
          address (bindAddress.empty() ? "127.0.0.1" : bindAddress)
    {
        std::string line;

        // For example, a line ending in ":5959" sets port 5959. Any other first line, or none
        // within 20 s, leaves port at 0.
        if (readLine (line, std::chrono::seconds (20)) && line.rfind ("Discovery server listening on ", 0) == 0)
            port = std::stoi (line.substr (line.rfind (':') + 1));
    }

    int ChildProcess::waitForExit()
    {
        int status = 0;

        // This also returns -1 if the child was already reaped.
        if (pid <= 0 || ::waitpid (pid, &status, 0) != pid)
            return -1;

        pid = -1;
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    std::string senderTool()
    {
        return NDIR_SENDER_TOOL;
    }

    std::string discoveryServerTool()
    {
        return NDIR_DISCOVERY_SERVER_TOOL;
    }
}
