#include "SourceDirectory.h"

#include "Guarded.h"
#include "RegularFile.h"
#include "SourceName.h"

#include <iomanip>
#include <random>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ndirt
{

namespace
{
    const std::string suffix = ".source";
    const std::string temporarySuffix = ".tmp";
    constexpr size_t maxEntryBytes = 16384;

    /** Older than this, an unlocked temporary file is left over from a
        process that died while announcing a source. */
    constexpr auto temporaryLifetime = std::chrono::seconds (10);

    bool endsWith (const std::string& text, const std::string& end)
    {
        return text.size() > end.size() && text.compare (text.size() - end.size(), end.size(), end) == 0;
    }

    /** One line of an entry, cleaned: line ends become spaces with every
        other control character. */
    std::string asLine (const std::string& text)
    {
        return cleanSourceText (text) + "\n";
    }

    bool writeAll (int fd, const std::string& text)
    {
        size_t written = 0;

        while (written < text.size())
        {
            const auto n = ::write (fd, text.data() + written, text.size() - written);

            if (n <= 0)
                return false;

            written += (size_t) n;
        }

        return true;
    }

    /** "<pid>-<random>-": one process may hold several copies of the runtime
        (each plug-in module links its own), and each copy must tell its own
        files from those of the others. */
    std::string makeFilePrefix()
    {
        std::random_device random;
        std::ostringstream prefix;
        prefix << ::getpid() << '-' << std::hex << std::setw (8) << std::setfill ('0') << random() << '-';
        return prefix.str();
    }
}

SourceDirectory::SourceDirectory (std::string directoryPath, SourceCatalogue& catalogueToUpdate)
    : path (std::move (directoryPath)),
      filePrefix (makeFilePrefix()),
      catalogue (catalogueToUpdate),
      usable (makePrivateDirectory (path))
{
    thread = std::thread ([this] { run(); });
}

bool SourceDirectory::makePrivateDirectory (const std::string& directoryPath)
{
    ::mkdir (directoryPath.c_str(), 0700);

    // In a shared place such as /tmp someone else may have made it first: use
    // only a real directory of ours that nobody else can write to.
    struct stat status {};

    return ::lstat (directoryPath.c_str(), &status) == 0 && S_ISDIR (status.st_mode)
        && status.st_uid == ::getuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

SourceDirectory::~SourceDirectory()
{
    {
        const std::lock_guard<std::mutex> guard (stopLock);
        stopping = true;
    }

    stopRequested.notify_all();
    thread.join();
    catalogue.setSources (SourceCatalogue::Provider::thisMachine, {});
}

SourceDirectory::Announcement::Announcement (std::string filePath, net::FileDescriptor lockedFile)
    : path (std::move (filePath)),
      file (std::move (lockedFile))
{
}

SourceDirectory::Announcement::~Announcement()
{
    ::unlink (path.c_str());
}

std::unique_ptr<SourceDirectory::Announcement> SourceDirectory::announce (const SourceInfo& source)
{
    if (! usable)
        return nullptr;

    // Written under a temporary name, locked, then renamed: a scanner never sees
    // the file unlocked or half written.
    const auto name = path + "/" + filePrefix + std::to_string (++counter);
    const auto temporary = name + temporarySuffix;
    ::unlink (temporary.c_str());     // left by a dead process that had our name
    net::FileDescriptor file (::open (temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600));

    if (! file.isValid() || ::flock (file.get(), LOCK_EX) != 0
        || ! writeAll (file.get(), asLine (source.ndiName) + asLine (source.url) + asLine (source.extraInfo))
        || ::rename (temporary.c_str(), (name + suffix).c_str()) != 0)
    {
        ::unlink (temporary.c_str());
        return nullptr;
    }

    return std::make_unique<Announcement> (name + suffix, std::move (file));
}

std::optional<SourceInfo> SourceDirectory::readEntry (const std::string& filePath)
{
    const RegularFile file (filePath, maxEntryBytes);

    if (! file.isOpen())
        return std::nullopt;

    // Getting the lock means that its owner has gone.
    if (::flock (file.getDescriptor(), LOCK_SH | LOCK_NB) == 0)
    {
        file.deleteIfStillAt (filePath);
        return std::nullopt;
    }

    const auto text = file.read();

    if (! text.has_value())
        return std::nullopt;

    std::vector<std::string> lines;

    for (size_t start = 0, end; (end = text->find ('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back (text->substr (start, end - start));

    if (lines.size() != 3)
        return std::nullopt;

    SourceInfo source { cleanSourceText (lines[0]), cleanSourceText (lines[1]), cleanSourceText (lines[2]), true };

    if (source.ndiName.empty())
        return std::nullopt;

    return source;
}

std::vector<SourceInfo> SourceDirectory::scan() const
{
    std::vector<SourceInfo> sources;

    if (! usable)
        return sources;

    std::unique_ptr<DIR, int (*) (DIR*)> directory (::opendir (path.c_str()), ::closedir);

    if (directory == nullptr)
        return sources;

    while (const auto* item = ::readdir (directory.get()))
    {
        const std::string name = item->d_name;

        if (name.compare (0, filePrefix.size(), filePrefix) == 0)
            continue;

        if (endsWith (name, temporarySuffix))
            deleteIfLeftOver (path + "/" + name);
        else if (sources.size() < maxSources && endsWith (name, suffix))
            if (auto source = readEntry (path + "/" + name))
                sources.push_back (std::move (*source));
    }

    return sources;
}

void SourceDirectory::deleteIfLeftOver (const std::string& filePath)
{
    // Written and locked by a live process, or just created and about to be
    // locked: only an old file that nobody locks is left over.
    const RegularFile file (filePath, maxEntryBytes);
    struct stat status {};

    if (file.isOpen() && ::fstat (file.getDescriptor(), &status) == 0
        && std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t (status.st_mtime) > temporaryLifetime
        && ::flock (file.getDescriptor(), LOCK_EX | LOCK_NB) == 0)
        file.deleteIfStillAt (filePath);
}

void SourceDirectory::run()
{
    std::unique_lock<std::mutex> guard (stopLock);

    while (! stopping)
    {
        // An exception (an allocation failure, say) costs one scan, not the thread.
        guard.unlock();
        guarded ([this] { catalogue.setSources (SourceCatalogue::Provider::thisMachine, scan()); });
        guard.lock();

        stopRequested.wait_for (guard, scanInterval, [this] { return stopping; });
    }
}

} // namespace ndirt
