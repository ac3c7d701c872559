#include "Resolver.h"

#include "StopEvent.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <vector>

#include <arpa/inet.h>
#include <netdb.h>

namespace ndirt::net
{

namespace
{
    constexpr auto slice = std::chrono::milliseconds (10);

    /** One lookup handed to glibc: everything it points to lives here. */
    struct Lookup
    {
        explicit Lookup (const std::string& host) : name (host)
        {
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            control.ar_name = name.c_str();
            control.ar_request = &hints;
        }

        ~Lookup()
        {
            if (control.ar_result != nullptr)
                ::freeaddrinfo (control.ar_result);
        }

        bool isDone() const  { return ::gai_error (const_cast<gaicb*> (&control)) != EAI_INPROGRESS; }

        const std::string name;
        addrinfo hints {};
        gaicb control {};
    };

    /** Lookups given up on while glibc was working on them. The list is never
        destroyed, as glibc may still write into them when the process exits.
        It lives in static storage rather than on the heap: a plug-in module is
        unloaded by its host, and a list allocated when the module was loaded
        would then be lost with nothing abandoned in it. */
    union AbandonedLookups
    {
        AbandonedLookups() : list() {}
        ~AbandonedLookups() {}

        std::vector<std::unique_ptr<Lookup>> list;
    };

    std::mutex abandonedLock;
    AbandonedLookups abandoned;

    void abandon (std::unique_ptr<Lookup> lookup)
    {
        // Not started yet: glibc forgets it, and it can go now.
        if (::gai_cancel (&lookup->control) != EAI_NOTCANCELED)
            return;

        const std::lock_guard<std::mutex> guard (abandonedLock);
        abandoned.list.push_back (std::move (lookup));
    }

    void freeFinishedAbandonedLookups()
    {
        const std::lock_guard<std::mutex> guard (abandonedLock);
        auto& list = abandoned.list;
        list.erase (std::remove_if (list.begin(), list.end(), [] (const auto& l) { return l->isDone(); }), list.end());
    }
}

std::optional<in_addr> parseAddress (const std::string& text)
{
    in_addr address {};

    if (::inet_pton (AF_INET, text.c_str(), &address) != 1)
        return std::nullopt;

    return address;
}

std::optional<in_addr> lookUpAddress (const std::string& host, int timeoutMs, const StopEvent* stop)
{
    if (const auto address = parseAddress (host))
        return address;

    if (host.empty() || (stop != nullptr && stop->isSet()))
        return std::nullopt;

    freeFinishedAbandonedLookups();

    auto lookup = std::make_unique<Lookup> (host);
    gaicb* requests[] = { &lookup->control };
    sigevent notification {};
    notification.sigev_notify = SIGEV_NONE;

    if (::getaddrinfo_a (GAI_NOWAIT, requests, 1, &notification) != 0)
        return std::nullopt;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    const gaicb* waited[] = { &lookup->control };

    while (! lookup->isDone())
    {
        if ((stop != nullptr && stop->isSet()) || (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline))
        {
            abandon (std::move (lookup));
            return std::nullopt;
        }

        const timespec wait { 0, std::chrono::duration_cast<std::chrono::nanoseconds> (slice).count() };
        ::gai_suspend (waited, 1, &wait);
    }

    if (::gai_error (&lookup->control) != 0 || lookup->control.ar_result == nullptr)
        return std::nullopt;

    return reinterpret_cast<const sockaddr_in*> (lookup->control.ar_result->ai_addr)->sin_addr;
}

} // namespace ndirt::net
