#pragma once

#include <cerrno>
#include <ctime>

#include <semaphore.h>

/**
    Wakes a thread that waits for work. Raising it takes no lock, allocates
    nothing and never blocks (a POSIX semaphore's post is an atomic increment
    and, when someone waits, one wake-up call into the kernel), so the audio
    thread may raise it; juce::WaitableEvent could not serve, as its signal
    takes a mutex.

    Raises are counted: a wait returns at once for each raise not yet waited
    for.
*/
class WakeUpSignal
{
public:
    WakeUpSignal()   { sem_init (&semaphore, 0, 0); }
    ~WakeUpSignal()  { sem_destroy (&semaphore); }

    WakeUpSignal (const WakeUpSignal&) = delete;
    WakeUpSignal& operator= (const WakeUpSignal&) = delete;

    void raise() noexcept  { sem_post (&semaphore); }

    /** Waits until raised, at most timeoutMs (on the monotonic clock); true
        when it was raised. */
    bool wait (int timeoutMs) noexcept
    {
        timespec deadline {};
        clock_gettime (CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += timeoutMs / 1000;
        deadline.tv_nsec += (long) (timeoutMs % 1000) * 1000000L;

        if (deadline.tv_nsec >= 1000000000L)
        {
            ++deadline.tv_sec;
            deadline.tv_nsec -= 1000000000L;
        }

        while (sem_clockwait (&semaphore, CLOCK_MONOTONIC, &deadline) != 0)
            if (errno != EINTR)
                return false;

        return true;
    }

private:
    sem_t semaphore;
};
