#pragma once

#include <optional>
#include <string>

namespace ndirt::net
{

class StopEvent;

/** Owns a file descriptor. */
class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor (int descriptor) : fd (descriptor) {}
    ~FileDescriptor()  { reset(); }

    FileDescriptor (FileDescriptor&& other) noexcept : fd (other.release()) {}
    FileDescriptor& operator= (FileDescriptor&& other) noexcept;

    FileDescriptor (const FileDescriptor&) = delete;
    FileDescriptor& operator= (const FileDescriptor&) = delete;

    int get() const           { return fd; }
    bool isValid() const      { return fd >= 0; }
    int release();
    void reset (int descriptor = -1);

private:
    int fd = -1;
};

/** A TCP address: host (a name or a dotted IPv4 address) and port. */
struct Endpoint
{
    std::string host;
    int port = 0;
};

/** Parses "tcp://host:port"; an empty host is allowed (filled in by whoever knows it). */
std::optional<Endpoint> parseUrl (const std::string& url);

/** "tcp://host:port" */
std::string makeUrl (const std::string& host, int port);

/** Parses "host[:port]", taking defaultPort when no port is given. */
std::optional<Endpoint> parseHostAndPort (const std::string& text, int defaultPort);

/** A non-blocking listening TCP socket on address:port (port 0: any free one,
    bindAddress empty: all addresses, else a dotted IPv4 address of this
    machine); boundPort receives the port. Invalid on failure. */
FileDescriptor listenTcp (const std::string& bindAddress, int port, int& boundPort, int backlog = 128);

/** A non-blocking TCP connection to endpoint, from localAddress when one is
    given (a dotted address of this machine). A host name is looked up first
    (see Resolver.h: a dotted address never is), for as long as the resolver
    takes; then the connection is made within timeoutMs. Invalid on failure,
    and as soon as stop is set. */
FileDescriptor connectTcp (const Endpoint& endpoint, int timeoutMs, const StopEvent* stop = nullptr,
                           const std::string& localAddress = {});

/** Accepts one pending connection as a non-blocking socket; invalid if none.
    peerAddress receives the peer's dotted address; error (if given) the
    reason of a failure, 0 when none was pending. */
FileDescriptor acceptTcp (int listener, std::string& peerAddress, int* error = nullptr);

void setNonBlocking (int fd);

/** Sends as much of size bytes as the socket takes now; returns the count, or
    -1 when the connection is broken. */
long sendSome (int fd, const void* data, size_t size);

/** Receives what is there, up to size bytes; returns the count, 0 when nothing
    is there yet, or -1 when the connection is closed or broken. */
long receiveSome (int fd, void* data, size_t size);

/** Sends all of size bytes, waiting up to timeoutMs each time the socket
    takes nothing; false when the connection is broken, the wait runs out or
    stop is set. */
bool sendAll (int fd, const void* data, size_t size, int timeoutMs, const StopEvent* stop = nullptr);

/** Waits up to timeoutMs for fd to become readable (or closed); false when
    it did not or stop was set. */
bool waitReadable (int fd, int timeoutMs, const StopEvent* stop = nullptr);

} // namespace ndirt::net
