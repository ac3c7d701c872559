#pragma once

#include "Socket.h"

#include <optional>
#include <string>

#include <sys/stat.h>

namespace ndirt
{

/** A small file read only when it is what it should be: a regular file, not
    reached through a symbolic link (O_NOFOLLOW), not a FIFO or a device that
    could block or answer forever (opened with O_NONBLOCK, checked with fstat),
    and no larger than a cap. Used for the source directory's entries and the
    settings file. */
class RegularFile
{
public:
    /** Opens path; isOpen() is false when it is not such a file. */
    RegularFile (const std::string& path, size_t maxBytes);

    bool isOpen() const          { return file.isValid(); }
    int getDescriptor() const    { return file.get(); }

    /** The whole file, or nothing when it cannot be read or has grown past
        the cap meanwhile. */
    std::optional<std::string> read() const;

    /** Deletes path, but only while it still names this very file (same
        device and inode), not one put there since it was opened. */
    void deleteIfStillAt (const std::string& path) const;

private:
    net::FileDescriptor file;
    struct stat status {};
    const size_t cap;
};

} // namespace ndirt
