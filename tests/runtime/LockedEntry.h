#pragma once

#include "Socket.h"

#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace rt
{
    /** Writes text into a file at path as another process on this machine
        announces a source: under a temporary name, locked, then renamed, as
        the runtime writes its own, so that no scan of the directory ever finds
        it unlocked (and takes it for one left over). The file stays locked
        while the returned descriptor lives; invalid if it could not be
        written. */
    inline ndirt::net::FileDescriptor writeLockedEntry (const std::string& path, const std::string& text)
    {
        const auto temporary = path + ".tmp";
        ndirt::net::FileDescriptor file (::open (temporary.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600));

        if (! file.isValid() || ::flock (file.get(), LOCK_EX) != 0
            || ::write (file.get(), text.data(), text.size()) != (ssize_t) text.size()
            || ::rename (temporary.c_str(), path.c_str()) != 0)
        {
            ::unlink (temporary.c_str());
            return {};
        }

        return file;
    }
}
