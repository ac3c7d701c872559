#pragma once

#include <cstddef>
#include <functional>
#include <string>

/*
    What an audio thread does, watched from inside the process.

    An executable that links this replaces the process's allocator (operator
    new and the C allocator), pthread_mutex_lock and sem_post, so it must be
    built without sanitizers, which replace them too.
*/
namespace test::realtime
{
    /** While one lives on a thread, that thread's heap allocations and mutex
        locks are counted. */
    class WatchedScope
    {
    public:
        WatchedScope();
        ~WatchedScope();

        WatchedScope (const WatchedScope&) = delete;
        WatchedScope& operator= (const WatchedScope&) = delete;
    };

    /** Sets the counts of allocations, locks and posts back to zero. */
    void resetCounts();

    /** Allocations made inside watched scopes since the last reset. */
    int allocations();

    /** Mutex locks taken inside watched scopes since the last reset, and the
        mutex of each of the first few thousand. */
    size_t numLocks();
    const void* lockedMutex (size_t index);
    size_t numLockedMutexesKept();

    /** Posts of a semaphore (sem_post, a wake-up that takes no lock) made
        inside watched scopes since the last reset. */
    int semaphorePosts();

    /** Counts every allocation and release of memory made by any thread while
        it holds `mutex`, from zero; null stops the count and keeps it. */
    void watchLock (const void* mutex);
    int memoryCallsUnderWatchedLock();

    /** What runWithoutSystemCalls found. */
    struct SystemCallOutcome
    {
        bool available = true;      // false where the system cannot watch system calls (no seccomp)
        bool finished = false;      // the work ran to its end without a system call
        long firstSystemCall = -1;  // the number of the one that stopped it, if any
        std::string description;    // for a failure message
    };

    /** The system calls runWithoutSystemCalls lets through. */
    enum class Allowed
    {
        nothing,
        wakeUps     // FUTEX_WAKE: a semaphore's post wakes its waiter so, never blocking
    };

    /**
        Runs `work` in a child process of this one (fork), on the only thread
        it has, where the kernel stops the first system call the work makes
        (seccomp), but those allowed. Whatever the work needs must be made
        beforehand. The child shares nothing with this process after the fork,
        so what the work changes is lost.
    */
    SystemCallOutcome runWithoutSystemCalls (const std::function<void()>& work, Allowed allowed = Allowed::nothing);
}
