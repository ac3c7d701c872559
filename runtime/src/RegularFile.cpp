/*
 * Opens a file without following a link or blocking, keeps its fstat result, and drops the
 * descriptor unless that result shows a regular file within the cap. read() then fetches the
 * contents through the descriptor, and deleteIfStillAt() compares the saved device and inode with
 * the path before unlinking.
 */
#include "RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

namespace ndirt
{

RegularFile::RegularFile (const std::string& path, size_t maxBytes)
    : file (::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)),
      cap (maxBytes)
{
    if (file.isValid() && (::fstat (file.get(), &status) != 0 || ! S_ISREG (status.st_mode) || (size_t) status.st_size > cap))
        file.reset();
}

std::optional<std::string> RegularFile::read() const
{
    if (! isOpen())
        return std::nullopt;

    // One byte more than the cap tells a file that has grown past it.
    std::string text (cap + 1, '\0');
    size_t length = 0;

    // pread at explicit offsets leaves the descriptor's file position unmoved; a zero return ends
    // the loop at end of file.
    for (ssize_t n; length < text.size() && (n = ::pread (file.get(), text.data() + length, text.size() - length, (off_t) length)) != 0;)
    {
        if (n < 0)
            return std::nullopt;

        length += (size_t) n;
    }

    // With a cap of 100, reading 101 bytes means the file grew after fstat.
    if (length > cap)
        return std::nullopt;

    text.resize (length);
    return text;
}

void RegularFile::deleteIfStillAt (const std::string& path) const
{
    struct stat now {};

    if (isOpen() && ::lstat (path.c_str(), &now) == 0 && now.st_dev == status.st_dev && now.st_ino == status.st_ino)
        ::unlink (path.c_str());
}

} // namespace ndirt
