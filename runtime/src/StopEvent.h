#pragma once

#include "Socket.h"

#include <atomic>
#include <chrono>

namespace ndirt::net
{

/** Tells a thread to stop, at once: set once by whoever stops the thread,
    it ends every wait of that thread that is given it (a pause, a connect, a
    read, a write, a name lookup). It is an eventfd, so that it can be polled
    together with sockets. */
class StopEvent
{
public:
    StopEvent();

    StopEvent (const StopEvent&) = delete;
    StopEvent& operator= (const StopEvent&) = delete;

    void set();
    bool isSet() const  { return flag.load(); }

    /** Waits up to timeout; true when the event is set. */
    bool waitFor (std::chrono::milliseconds timeout) const;

    /** To poll for POLLIN beside other descriptors; -1 when the system gave
        no eventfd (waits then end only by their time-outs). */
    int getDescriptor() const  { return event.get(); }

private:
    FileDescriptor event;
    std::atomic<bool> flag { false };
};

} // namespace ndirt::net
