#include "Socket.h"

#include "Resolver.h"
#include "StopEvent.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ndirt::net
{

// A self-move keeps the descriptor: release sets fd to -1 and returns it, so reset finds nothing
// to close and stores the same value back.
FileDescriptor& FileDescriptor::operator= (FileDescriptor&& other) noexcept
{
    reset (other.release());
    return *this;
}

// Gives up ownership without closing; the caller must close the returned descriptor.
int FileDescriptor::release()
{
    const int old = fd;
    fd = -1;
    return old;
}

// The old descriptor is closed before the new one is stored; reset() with no argument only closes.
void FileDescriptor::reset (int descriptor)
{
    if (fd >= 0)
        ::close (fd);

    fd = descriptor;
}

std::optional<Endpoint> parseUrl (const std::string& url)
{
    const std::string scheme = "tcp://";

    if (url.compare (0, scheme.size(), scheme) != 0)
        return std::nullopt;

    return parseHostAndPort (url.substr (scheme.size()), 0);
}

std::string makeUrl (const std::string& host, int port)
{
    return "tcp://" + host + ":" + std::to_string (port);
}

std::optional<Endpoint> parseHostAndPort (const std::string& text, int defaultPort)
{
    Endpoint endpoint;
    // The last colon splits host from port, so "a:b:80" gives host "a:b"; with no colon, substr
    // (0, npos) keeps the whole text as host.
    const auto colon = text.rfind (':');
    endpoint.host = text.substr (0, colon);
    endpoint.port = defaultPort;

    if (colon != std::string::npos)
    {
        const auto portText = text.substr (colon + 1);

        // At most five digits keeps stoi from overflowing; "99999" passes here and is then
        // rejected by the range check below, and "host:" is rejected here.
        if (portText.empty() || portText.size() > 5 || portText.find_first_not_of ("0123456789") != std::string::npos)
            return std::nullopt;

        endpoint.port = std::stoi (portText);
    }

    // This also rejects a defaultPort of 0 when the text has no port.
    if (endpoint.port <= 0 || endpoint.port > 65535)
        return std::nullopt;

    return endpoint;
}

void setNonBlocking (int fd)
{
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) | O_NONBLOCK);
}

namespace
{
    sockaddr_in makeAddress (in_addr host, int port)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        // htons puts the port in network byte order; the cast keeps only its low 16 bits.
        address.sin_port = htons ((uint16_t) port);
        address.sin_addr = host;
        return address;
    }

    /** Waits up to timeoutMs for events on fd; false when they did not come or
        stop was set. */
    bool waitFor (int fd, short events, int timeoutMs, const StopEvent* stop)
    {
        // poll ignores an entry whose descriptor is -1, so without stop only fd is watched.
        pollfd polled[] = { { fd, events, 0 }, { stop != nullptr ? stop->getDescriptor() : -1, POLLIN, 0 } };

        // Checked before polling, so an already set stop returns at once without waiting.
        if (stop != nullptr && stop->isSet())
            return false;

        // revents also counts POLLERR and POLLHUP, so a refused connect still returns true and
        // connectTcp reads the reason from SO_ERROR. When only the stop descriptor fired, revents
        // of fd is 0 and the result is false; a poll failure (-1) is false too.
        return ::poll (polled, 2, timeoutMs) > 0 && polled[0].revents != 0 && ! (stop != nullptr && stop->isSet());
    }
}

FileDescriptor listenTcp (const std::string& bindAddress, int port, int& boundPort, int backlog)
{
    in_addr host {};
    host.s_addr = htonl (INADDR_ANY);

    if (! bindAddress.empty())
    {
        const auto parsed = parseAddress (bindAddress);

        if (! parsed.has_value())
            return {};

        host = *parsed;
    }

    auto address = makeAddress (host, port);
    FileDescriptor fd (::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));

    if (! fd.isValid())
        return {};

    // SO_REUSEADDR lets the port be bound again while old connections on it linger in TIME_WAIT.
    const int yes = 1;
    ::setsockopt (fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

    if (::bind (fd.get(), reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (fd.get(), backlog) != 0)
        return {};

    // With port 0 the kernel picks a free port, and getsockname reports which one.
    socklen_t length = sizeof (address);
    ::getsockname (fd.get(), reinterpret_cast<sockaddr*> (&address), &length);
    boundPort = ntohs (address.sin_port);
    return fd;
}

FileDescriptor connectTcp (const Endpoint& endpoint, int timeoutMs, const StopEvent* stop, const std::string& localAddress)
{
    const auto host = lookUpAddress (endpoint.host, -1, stop);

    if (! host.has_value())
        return {};

    FileDescriptor fd (::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));

    if (! fd.isValid())
        return {};

    if (! localAddress.empty())
    {
        const auto local = parseAddress (localAddress);
        // value_or only gives from a value to be built with; the next line rejects an unparsable
        // address before any bind.
        const auto from = makeAddress (local.value_or (in_addr {}), 0);

        if (! local.has_value() || ::bind (fd.get(), reinterpret_cast<const sockaddr*> (&from), sizeof (from)) != 0)
            return {};
    }

    const auto address = makeAddress (*host, endpoint.port);

    // A non-blocking connect normally fails with EINPROGRESS. It has completed once the socket
    // becomes writable, and SO_ERROR then tells success from failure. A connect that succeeds at
    // once skips the wait.
    if (::connect (fd.get(), reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
    {
        int error = 0;
        socklen_t length = sizeof (error);

        if (errno != EINPROGRESS || ! waitFor (fd.get(), POLLOUT, timeoutMs, stop)
            || ::getsockopt (fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return {};
    }

    // TCP_NODELAY turns off Nagle's delay, so small frames leave at once.
    const int yes = 1;
    ::setsockopt (fd.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof (yes));
    return fd;
}

FileDescriptor acceptTcp (int listener, std::string& peerAddress, int* error)
{
    sockaddr_in address {};
    socklen_t length = sizeof (address);
    FileDescriptor fd (::accept4 (listener, reinterpret_cast<sockaddr*> (&address), &length, SOCK_CLOEXEC | SOCK_NONBLOCK));

    // errno is read right after accept4. EAGAIN or EWOULDBLOCK means nothing was pending and is
    // reported as 0, as is a success.
    if (error != nullptr)
        *error = fd.isValid() || errno == EAGAIN || errno == EWOULDBLOCK ? 0 : errno;

    if (fd.isValid())
    {
        // peerAddress is left untouched when nothing was accepted.
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop (AF_INET, &address.sin_addr, text, sizeof (text));
        peerAddress = text;

        const int yes = 1;
        ::setsockopt (fd.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof (yes));
    }

    return fd;
}

long sendSome (int fd, const void* data, size_t size)
{
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
    const auto sent = ::send (fd, data, size, MSG_NOSIGNAL);

    if (sent >= 0)
        return sent;

    // A full buffer or an interrupted call means nothing went out this time (0), not a broken
    // connection.
    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
}

long receiveSome (int fd, void* data, size_t size)
{
    const auto received = ::recv (fd, data, size, 0);

    if (received > 0)
        return received;

    // recv returns 0 when the peer closed; that becomes -1, so 0 can mean "nothing yet".
    if (received == 0)
        return -1;

    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
}

bool sendAll (int fd, const void* data, size_t size, int timeoutMs, const StopEvent* stop)
{
    for (size_t sent = 0; sent < size;)
    {
        const long n = sendSome (fd, static_cast<const char*> (data) + sent, size - sent);

        // The timeout applies to each stall, not to the whole send: with 1000 ms, three stalls of
        // 900 ms each all pass.
        if (n < 0 || (n == 0 && ! waitFor (fd, POLLOUT, timeoutMs, stop)))
            return false;

        sent += (size_t) n;
    }

    return true;
}

bool waitReadable (int fd, int timeoutMs, const StopEvent* stop)
{
    // A peer's close also counts as readable, since the next read then reports end of file.
    return waitFor (fd, POLLIN, timeoutMs, stop);
}

} // namespace ndirt::net
