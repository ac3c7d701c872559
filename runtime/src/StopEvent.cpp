#include "StopEvent.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace ndirt::net
{

StopEvent::StopEvent()
    : event (::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

void StopEvent::set()
{
    flag = true;

    // The counter stays non-zero: every later poll sees the event at once.
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write (event.get(), &one, sizeof (one));
}

bool StopEvent::waitFor (std::chrono::milliseconds timeout) const
{
    if (isSet())
        return true;

    pollfd p { event.get(), POLLIN, 0 };
    ::poll (&p, 1, (int) timeout.count());
    return isSet();
}

} // namespace ndirt::net
