// The machine's source directory on its own: announcements, stale files, and
// directories it must not use.

#include "LockedEntry.h"
#include "RegularFile.h"
#include "SourceDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace
{
    class SourceDirectoryTest : public ::testing::Test
    {
    protected:
        ~SourceDirectoryTest() override  { std::system (("rm -rf " + path + " " + elsewhere).c_str()); }

        bool exists (const std::string& file) const
        {
            struct stat status {};
            return ::lstat ((path + "/" + file).c_str(), &status) == 0;
        }

        /** An entry as another live process writes it, locked while held. */
        static ndirt::net::FileDescriptor writeLiveEntry (const std::string& file, const std::string& name,
                                                          const std::string& url = "tcp://127.0.0.1:1",
                                                          const std::string& extra = "pid 2")
        {
            auto owner = rt::writeLockedEntry (file, name + "\n" + url + "\n" + extra + "\n");
            EXPECT_TRUE (owner.isValid()) << "the entry " << file << " is written";
            return owner;
        }

        /** Things named like entries that are not: a FIFO, a link to a live
            entry, a file too large, a directory. */
        void makeImpostors()
        {
            ::mkfifo ((path + "/fifo.source").c_str(), 0600);
            ::symlink (elsewhere.c_str(), (path + "/link.source").c_str());
            std::ofstream (path + "/big.source") << "HOST (Big)\ntcp://127.0.0.1:1\n" << std::string (20000, 'x') << "\n";
            ::mkdir ((path + "/directory.source").c_str(), 0700);
        }

        /** Sets a file's times to seconds ago. */
        void age (const std::string& file, int seconds) const
        {
            const timespec then { ::time (nullptr) - seconds, 0 };
            const timespec times[] = { then, then };
            ::utimensat (AT_FDCWD, (path + "/" + file).c_str(), times, 0);
        }

        static std::string makeDirectory()
        {
            char pattern[] = "/tmp/ndirt-directory-XXXXXX";
            return ::mkdtemp (pattern);
        }

        const std::string path = makeDirectory();
        const std::string elsewhere = path + ".elsewhere.source";
        const ndirt::net::FileDescriptor elsewhereOwner = writeLiveEntry (elsewhere, "HOST (Elsewhere)");
        ndirt::SourceCatalogue catalogue;
        const ndirt::SourceInfo source { "HOST (Announced)", "tcp://127.0.0.1:1234", "pid 1", true };
    };
}

TEST_F (SourceDirectoryTest, AnnouncesWithALockedFileAndWithdraws)
{
    ndirt::SourceDirectory directory (path, catalogue);
    auto announcement = directory.announce (source);
    ASSERT_NE (announcement, nullptr);

    const auto file = directory.getFilePrefix() + "1.source";
    EXPECT_EQ (file.rfind (std::to_string (::getpid()) + "-", 0), 0u);
    ASSERT_TRUE (exists (file));

    // Another process reading it finds the source (its owner holds the lock).
    const auto read = ndirt::SourceDirectory::readEntry (path + "/" + file);
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (*read, source);

    announcement.reset();
    EXPECT_FALSE (exists (file));
}

TEST_F (SourceDirectoryTest, AFileNobodyLocksIsLeftOverAndDeleted)
{
    // As a process killed without cleaning up leaves it.
    std::ofstream (path + "/99999-1.source") << "HOST (Dead)\ntcp://127.0.0.1:1\npid 99999\n";

    EXPECT_FALSE (ndirt::SourceDirectory::readEntry (path + "/99999-1.source").has_value());
    EXPECT_FALSE (exists ("99999-1.source"));
}

TEST_F (SourceDirectoryTest, EntriesAreCleanedWhenWrittenAndWhenRead)
{
    // Written by us: what cannot be on one line is not.
    ndirt::SourceDirectory directory (path, catalogue);
    auto announcement = directory.announce ({ "HOST (Two\nlines)", "tcp://127.0.0.1:1", "a\x01" "b", true });
    ASSERT_NE (announcement, nullptr);

    const auto ours = ndirt::SourceDirectory::readEntry (path + "/" + directory.getFilePrefix() + "1.source");
    ASSERT_TRUE (ours.has_value());
    EXPECT_EQ (*ours, (ndirt::SourceInfo { "HOST (Two lines)", "tcp://127.0.0.1:1", "a b", true }));

    // Written by anyone else, held by a live process: cleaned when read.
    const auto file = path + "/12345-1.source";
    const auto owner = writeLiveEntry (file, std::string ("HOST (\0\x1b\xff", 9) + std::string (400, 'x'), "tcp://127.0.0.1:2", "\x7f");

    const auto theirs = ndirt::SourceDirectory::readEntry (file);
    ASSERT_TRUE (theirs.has_value());
    EXPECT_EQ (theirs->ndiName, "HOST (  \xef\xbf\xbd" + std::string (255 - 11, 'x'));
    EXPECT_EQ (theirs->extraInfo, " ");
}

// Two copies of the runtime in one process, as two plug-in modules in one
// host: each lists the other's sources, and neither's file takes the place
// of the other's.
TEST_F (SourceDirectoryTest, CopiesOfTheRuntimeInOneProcessSeeEachOthersSources)
{
    ndirt::SourceCatalogue otherCatalogue;
    ndirt::SourceDirectory first (path, catalogue), second (path, otherCatalogue);
    const ndirt::SourceInfo other { "HOST (Other module)", "tcp://127.0.0.1:4321", "", true };

    auto firstAnnouncement = first.announce (source);
    auto secondAnnouncement = second.announce (other);
    ASSERT_NE (firstAnnouncement, nullptr);
    ASSERT_NE (secondAnnouncement, nullptr);
    EXPECT_NE (first.getFilePrefix(), second.getFilePrefix());

    const auto lists = [] (ndirt::SourceCatalogue& c, const std::string& name)
    {
        for (const auto& s : c.getSourcesOf (ndirt::SourceCatalogue::Provider::thisMachine))
            if (s.ndiName == name)
                return true;

        return false;
    };

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);

    while (! (lists (catalogue, other.ndiName) && lists (otherCatalogue, source.ndiName))
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    EXPECT_TRUE (lists (catalogue, other.ndiName));
    EXPECT_TRUE (lists (otherCatalogue, source.ndiName));
    EXPECT_FALSE (lists (catalogue, source.ndiName)) << "a copy's own sources are not listed as the machine's";
}

TEST_F (SourceDirectoryTest, RefusesADirectoryOthersCanWriteTo)
{
    ::chmod (path.c_str(), 0777);
    ndirt::SourceDirectory directory (path, catalogue);

    EXPECT_EQ (directory.announce (source), nullptr);
}

TEST_F (SourceDirectoryTest, ReadsOnlyRegularFilesOfModestSizeAndNeverWaits)
{
    makeImpostors();

    for (const char* file : { "fifo.source", "link.source", "big.source", "directory.source" })
    {
        // A FIFO opened the usual way would wait for a writer for ever.
        auto read = std::async (std::launch::async, [&] { return ndirt::SourceDirectory::readEntry (path + "/" + file); });

        if (read.wait_for (std::chrono::seconds (2)) != std::future_status::ready)
        {
            ADD_FAILURE() << file << ": reading it waits";
            ::close (::open ((path + "/" + file).c_str(), O_WRONLY | O_NONBLOCK));
        }

        EXPECT_FALSE (read.get().has_value()) << file;
        EXPECT_TRUE (exists (file)) << file << ": not ours to delete";
    }
}

TEST_F (SourceDirectoryTest, AScanListsTheEntriesAndNothingElse)
{
    makeImpostors();
    const auto owner = writeLiveEntry (path + "/4242-1.source", "HOST (Live)");

    const ndirt::SourceDirectory directory (path, catalogue);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (5);

    while (catalogue.getSources (true).empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    const auto sources = catalogue.getSources (true);
    ASSERT_EQ (sources.size(), 1u);
    EXPECT_EQ (sources[0].ndiName, "HOST (Live)");
}

TEST_F (SourceDirectoryTest, TemporaryFilesLeftOverByDeadProcessesAreDeleted)
{
    for (const char* file : { "777-1.tmp", "777-2.tmp", "777-3.tmp" })
        std::ofstream (path + "/" + file) << "HOST (Half written)\n";

    age ("777-1.tmp", 60);      // left over
    age ("777-3.tmp", 60);      // old, but still being written: locked
    ndirt::net::FileDescriptor writer (::open ((path + "/777-3.tmp").c_str(), O_RDONLY));
    ::flock (writer.get(), LOCK_EX);

    for (const char* file : { "777-1.tmp", "777-2.tmp", "777-3.tmp" })
        ndirt::SourceDirectory::deleteIfLeftOver (path + "/" + file);

    EXPECT_FALSE (exists ("777-1.tmp"));
    EXPECT_TRUE (exists ("777-2.tmp"));     // just created: its writer may not have locked it yet
    EXPECT_TRUE (exists ("777-3.tmp"));

    // The scan does it too.
    age ("777-2.tmp", 60);
    const ndirt::SourceDirectory directory (path, catalogue);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (5);

    while (exists ("777-2.tmp") && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    EXPECT_FALSE (exists ("777-2.tmp"));
    EXPECT_TRUE (exists ("777-3.tmp"));
}

TEST_F (SourceDirectoryTest, AStaleFileIsDeletedOnlyWhileItIsStillTheOneFound)
{
    const auto file = path + "/5-1.source";
    std::ofstream (file) << "HOST (Stale)\ntcp://127.0.0.1:1\npid 5\n";

    // Another process puts a new entry in its place meanwhile.
    const ndirt::RegularFile found (file, 16384);
    ASSERT_TRUE (found.isOpen());
    const auto owner = writeLiveEntry (path + "/5-1.new", "HOST (New)");
    ASSERT_EQ (std::rename ((path + "/5-1.new").c_str(), file.c_str()), 0);

    found.deleteIfStillAt (file);
    ASSERT_TRUE (exists ("5-1.source"));
    EXPECT_EQ (ndirt::SourceDirectory::readEntry (file)->ndiName, "HOST (New)");

    // Still the one found: deleted.
    const ndirt::RegularFile same (file, 16384);
    same.deleteIfStillAt (file);
    EXPECT_FALSE (exists ("5-1.source"));
}
