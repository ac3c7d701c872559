#pragma once

#include "SourceCatalogue.h"
#include "Socket.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <thread>

namespace ndirt
{

/** Discovery among the processes of one user on one machine, without a server:
    a directory holds one small file per announced source
    ("<pid>-<random>-<n>.source": NDI name, URL and extra text on three lines).
    Its process holds an exclusive lock on the file for as long as the source
    exists; the kernel drops that lock when the process ends in any way,
    SIGKILL included. A thread scans the directory every 200 ms, lists the
    sources whose files are locked (at most 4096), and deletes the files nobody
    locks any more, and the temporary files of processes that died while
    announcing a source. It reads only regular files of at most 16 KiB, never
    through a symbolic link, never waiting on a FIFO. Files of this directory
    object are left out: its sources are this runtime's own. Those of other
    copies of the runtime in the same process (each plug-in module links one)
    are listed like any other process's. */
class SourceDirectory
{
public:
    static constexpr auto scanInterval = std::chrono::milliseconds (200);

    /** Creates the directory if needed (mode 0700) and starts scanning it. A
        path that is not a directory of this user closed to others is not
        used: no source is announced or found there. */
    SourceDirectory (std::string directoryPath, SourceCatalogue& catalogueToUpdate);
    ~SourceDirectory();

    /** A source's file, deleted when the announcement is destroyed. */
    class Announcement
    {
    public:
        Announcement (std::string filePath, net::FileDescriptor lockedFile);
        ~Announcement();

    private:
        std::string path;
        net::FileDescriptor file;
    };

    /** Announces a source to the other processes; null when the directory is
        not writable. */
    std::unique_ptr<Announcement> announce (const SourceInfo& source);

    /** What the names of this object's files begin with: "<pid>-<random>-". */
    const std::string& getFilePrefix() const noexcept   { return filePrefix; }

    /** Reads one source file: null when it is not a source (not a regular file
        of at most 16 KiB, or reached through a symbolic link, or not three
        lines with a name), or when its process has gone (the file is then
        deleted, if the path still names it). */
    static std::optional<SourceInfo> readEntry (const std::string& filePath);

    /** Deletes a temporary file left over by a process that died while it
        announced a source: unlocked and older than ten seconds. */
    static void deleteIfLeftOver (const std::string& filePath);

    /** The most sources a scan lists. */
    static constexpr size_t maxSources = 4096;

private:
    void run();
    std::vector<SourceInfo> scan() const;

    static bool makePrivateDirectory (const std::string& directoryPath);

    const std::string path, filePrefix;
    SourceCatalogue& catalogue;
    const bool usable;
    std::atomic<int> counter { 0 };

    std::mutex stopLock;
    std::condition_variable stopRequested;
    bool stopping = false;
    std::thread thread;
};

} // namespace ndirt
