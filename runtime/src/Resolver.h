#pragma once

#include <optional>
#include <string>

#include <netinet/in.h>

namespace ndirt::net
{

class StopEvent;

/** The IPv4 address of host.

    A dotted address is read as it is and never reaches the resolver. A name is
    looked up with glibc's getaddrinfo_a, which works on glibc's own threads:
    the caller waits, in short slices, until the answer comes, timeoutMs pass
    (negative: no limit of ours; glibc's resolver ends every lookup by its own
    time-outs) or stop is set. A lookup given up on while glibc still works on
    it cannot be cancelled: it is left to glibc, kept in a list until glibc is
    done with it, and freed by a later lookup. No thread of ours waits for it,
    and no code of ours runs on glibc's threads, so a plug-in module may be
    unloaded meanwhile. */
std::optional<in_addr> lookUpAddress (const std::string& host, int timeoutMs, const StopEvent* stop);

/** A dotted IPv4 address, read without the resolver. */
std::optional<in_addr> parseAddress (const std::string& text);

} // namespace ndirt::net
