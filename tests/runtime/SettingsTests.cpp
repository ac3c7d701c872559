// The runtime's settings: its file, its environment variables, and which wins.

#include "Settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    /** Sets (or, with null, removes) an environment variable for a scope. */
    struct ScopedVariable
    {
        // Saves any current value so the destructor can put it back, or unset the variable if it
        // had none; name is kept as a pointer, so the string it points to must outlive the object.
        ScopedVariable (const char* variableName, const char* value) : name (variableName)
        {
            if (const char* old = std::getenv (name))
                previous = old;

            if (value != nullptr)
                ::setenv (name, value, 1);
            else
                ::unsetenv (name);
        }

        ~ScopedVariable()
        {
            if (previous.has_value())
                ::setenv (name, previous->c_str(), 1);
            else
                ::unsetenv (name);
        }

        const char* name;
        // Empty when the variable was unset before, which tells the destructor to unset rather
        // than restore.
        std::optional<std::string> previous;
    };

    class SettingsTest : public ::testing::Test
    {
    protected:
        // Removing a file already gone, as after the defaults test, does no harm.
        ~SettingsTest() override                   { std::remove (path.c_str()); }

        void writeFile (const std::string& text)  { std::ofstream (path) << text; }

        std::string path = ::testing::TempDir() + "ndirt-settings-" + std::to_string (::getpid()) + ".conf";
        // Members are built in order, so path exists before NDIRT_SETTINGS points at it; the other
        // three variables are cleared, so only what a test sets can count.
        ScopedVariable file { "NDIRT_SETTINGS", path.c_str() };
        ScopedVariable server { "NDIRT_DISCOVERY_SERVER", nullptr };
        ScopedVariable directory { "NDIRT_RUNTIME_DIR", nullptr };
        ScopedVariable address { "NDIRT_SENDER_ADDRESS", nullptr };
    };
}

TEST_F (SettingsTest, ReadsTheFile)
{
    // The file mixes comments, padded values, an unknown key and a line without '=': values come
    // back trimmed with trailing # comments cut, and the other lines are skipped.
    writeFile ("# our runtime\n"
               "  discovery_server =  10.1.2.3:6000   # across the studio\n"
               "runtime_dir=/tmp/somewhere\n"
               "sender_address = 10.1.2.4\n"
               "unknown = ignored\n"
               "no equals sign here\n");

    const auto settings = ndirt::Settings::load();
    EXPECT_EQ (settings.discoveryServer, "10.1.2.3:6000");
    EXPECT_EQ (settings.runtimeDirectory, "/tmp/somewhere");
    EXPECT_EQ (settings.senderAddress, "10.1.2.4");
}

TEST_F (SettingsTest, EnvironmentWinsOverTheFile)
{
    writeFile ("discovery_server = 10.1.2.3\nruntime_dir = /tmp/from-file\nsender_address = 10.1.2.4\n");
    // These are destroyed before the fixture's members, so the variables return to the fixture's
    // unset state.
    ScopedVariable serverHere ("NDIRT_DISCOVERY_SERVER", "192.168.7.7:5990");
    ScopedVariable directoryHere ("NDIRT_RUNTIME_DIR", "/tmp/from-environment");
    ScopedVariable addressHere ("NDIRT_SENDER_ADDRESS", "192.168.7.8");

    const auto settings = ndirt::Settings::load();
    EXPECT_EQ (settings.discoveryServer, "192.168.7.7:5990");
    EXPECT_EQ (settings.runtimeDirectory, "/tmp/from-environment");
    EXPECT_EQ (settings.senderAddress, "192.168.7.8");
}

TEST_F (SettingsTest, DefaultsWithoutFileOrEnvironment)
{
    // NDIRT_SETTINGS still names this path, so load finds no file at all.
    std::remove (path.c_str());
    ScopedVariable xdg ("XDG_RUNTIME_DIR", "/run/user/4242");

    auto settings = ndirt::Settings::load();
    EXPECT_EQ (settings.discoveryServer, "");
    EXPECT_EQ (settings.senderAddress, "");
    EXPECT_EQ (settings.runtimeDirectory, "/run/user/4242/ndiruntime");

    // Without XDG_RUNTIME_DIR the directory falls back to /tmp with the user id, e.g.
    // /tmp/ndiruntime-1000 for uid 1000.
    ScopedVariable noXdg ("XDG_RUNTIME_DIR", nullptr);
    settings = ndirt::Settings::load();
    EXPECT_EQ (settings.runtimeDirectory, "/tmp/ndiruntime-" + std::to_string (::getuid()));
}

TEST_F (SettingsTest, OnlyARegularFileOfModestSizeIsRead)
{
    const std::string good = path + ".good", fifo = path + ".fifo", link = path + ".link", big = path + ".big";
    std::ofstream (good) << "discovery_server = 10.1.2.3\n";
    ::mkfifo (fifo.c_str(), 0600);
    ::symlink (good.c_str(), link.c_str());
    // 70000 '#' characters push the file past 64 KiB while its first line stays valid, so only the
    // size check can make it read as empty.
    std::ofstream (big) << "discovery_server = 10.1.2.3\n" << std::string (70000, '#') << "\n";

    // Only the regular file yields a server; the FIFO, the link to that same good file and the
    // oversized file must each give an empty one.
    const struct { const char* what; const std::string& file; const char* server; } cases[] = {
        { "a regular file",         good, "10.1.2.3" },
        { "a FIFO",                 fifo, "" },
        { "a symbolic link",        link, "" },
        { "a file over 64 KiB",     big,  "" },
    };

    for (const auto& c : cases)
    {
        ScopedVariable settingsFile ("NDIRT_SETTINGS", c.file.c_str());

        // A FIFO opened the usual way would wait for a writer for ever.
        auto load = std::async (std::launch::async, [] { return ndirt::Settings::load(); });

        // If load blocks in opening the FIFO, a non-blocking open for writing lets that open
        // complete, and the close then gives it end of file, so get() below returns instead of
        // hanging.
        if (load.wait_for (std::chrono::seconds (2)) != std::future_status::ready)
        {
            ADD_FAILURE() << c.what << ": reading it waits";
            ::close (::open (c.file.c_str(), O_WRONLY | O_NONBLOCK));
        }

        EXPECT_EQ (load.get().discoveryServer, c.server) << c.what;
    }

    // Removes the extra files; the fixture's destructor only removes path itself.
    for (const auto& made : { good, fifo, link, big })
        std::remove (made.c_str());
}
