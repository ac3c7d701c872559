/*
 * Replaces the process's allocation entry points, the pthread mutex lock, trylock and unlock
 * functions, and sem_post. Each replacement forwards to glibc's internal allocator or to the next
 * definition found by dlsym, and counts along the way. Allocations, locks and posts are counted
 * only on threads inside a WatchedScope, tracked as a thread_local depth. Separately, memory calls
 * made by any thread that holds the one mutex passed to watchLock are counted through a
 * thread_local flag set on lock and cleared on unlock. runWithoutSystemCalls forks a child,
 * installs a seccomp filter there and reads the trapped call back through shared memory.
 */
#include "support/RealtimeWatch.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/futex.h>
#include <linux/seccomp.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>

// glibc's internal allocator entry points. The replacements below call these, so they never
// re-enter their own malloc.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
    // A depth rather than a flag, so nested scopes keep counting until the outermost one ends.
    thread_local int watchedScopes = 0;
    std::atomic<int> allocationCount { 0 };

    // The first 4096 mutexes locked in watched scopes are kept. lockCount keeps counting past
    // that, but later mutexes are not stored.
    std::array<std::atomic<const void*>, 4096> lockedMutexes;
    std::atomic<size_t> lockCount { 0 };
    std::atomic<int> postCount { 0 };

    std::atomic<const void*> watchedLock { nullptr };
    // Kept per thread, so only calls made by the thread that holds the watched lock count toward
    // memoryCallsUnderLock.
    thread_local bool holdingWatchedLock = false;
    std::atomic<int> memoryCallsUnderLock { 0 };

    void noteAllocation()
    {
        if (watchedScopes > 0)
            ++allocationCount;

        // Independent of watchedScopes: a thread outside any scope still counts while it holds the
        // watched lock.
        if (holdingWatchedLock)
            ++memoryCallsUnderLock;
    }

    void noteRelease (void* p)
    {
        // free(nullptr) is not counted, and releases never add to allocationCount.
        if (holdingWatchedLock && p != nullptr)
            ++memoryCallsUnderLock;
    }

    void noteLock (const void* mutex)
    {
        // A failed trylock arrives here as null, so it never marks the watched lock as held.
        if (mutex != nullptr && mutex == watchedLock.load())
            holdingWatchedLock = true;

        if (watchedScopes > 0)
        {
            // The atomic post-increment gives each lock its own slot, even when several threads
            // lock at once.
            const auto index = lockCount++;

            if (index < lockedMutexes.size())
                lockedMutexes[index] = mutex;
        }
    }

    void noteUnlock (const void* mutex)
    {
        if (mutex == watchedLock.load())
            holdingWatchedLock = false;
    }

    void* allocate (size_t size)
    {
        noteAllocation();

        // A zero-size request takes 1 byte, so operator new returns a usable non-null pointer. A
        // failed allocation throws, as operator new must.
        if (auto* p = __libc_malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (size_t size, std::align_val_t alignment)
    {
        noteAllocation();

        // __libc_memalign takes the alignment first, then the size.
        if (auto* p = __libc_memalign ((size_t) alignment, size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    template <typename Function>
    Function realFunction (const char* name)
    {
        // RTLD_NEXT finds the next definition after this object's own, which is the C library's
        // function that this file replaces.
        return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    }

    using MutexFunction = int (*) (pthread_mutex_t*);
    using SemaphoreFunction = int (*) (sem_t*);
}

extern "C"
{
    // The C functions pass the size through unchanged, so malloc(0) keeps the library's own
    // behaviour, unlike operator new.
    void* malloc (size_t size)                      { noteAllocation(); return __libc_malloc (size); }
    void* calloc (size_t count, size_t size)        { noteAllocation(); return __libc_calloc (count, size); }
    void* realloc (void* p, size_t size)            { noteAllocation(); return __libc_realloc (p, size); }
    // Every operator delete ends up here, so deletes count toward memoryCallsUnderLock just like
    // free.
    void free (void* p)                             { noteRelease (p); __libc_free (p); }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        // Resolved on the first call and kept in a static after that.
        static const auto real = realFunction<MutexFunction> ("pthread_mutex_lock");
        const auto result = real (mutex);
        // Noted after the real lock returns, so the thread is marked as holding the mutex only
        // once it actually does.
        noteLock (mutex);
        return result;
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        static const auto real = realFunction<MutexFunction> ("pthread_mutex_trylock");
        const auto result = real (mutex);
        noteLock (result == 0 ? mutex : nullptr);
        return result;
    }

    int pthread_mutex_unlock (pthread_mutex_t* mutex)
    {
        static const auto real = realFunction<MutexFunction> ("pthread_mutex_unlock");
        // Noted before the real unlock. Once the mutex is released another thread may take it, and
        // this thread must already have stopped counting by then.
        noteUnlock (mutex);
        return real (mutex);
    }

    int sem_post (sem_t* semaphore)
    {
        static const auto real = realFunction<SemaphoreFunction> ("sem_post");

        // Posts are counted only inside watched scopes, but the post itself always happens.
        if (watchedScopes > 0)
            ++postCount;

        return real (semaphore);
    }
}

void* operator new (size_t size)                                    { return allocate (size); }
void* operator new[] (size_t size)                                  { return allocate (size); }
// The nothrow forms return the library's result, null included, instead of throwing.
void* operator new (size_t size, const std::nothrow_t&) noexcept    { noteAllocation(); return __libc_malloc (size == 0 ? 1 : size); }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept  { noteAllocation(); return __libc_malloc (size == 0 ? 1 : size); }
void* operator new (size_t size, std::align_val_t a)                { return allocateAligned (size, a); }
void* operator new[] (size_t size, std::align_val_t a)              { return allocateAligned (size, a); }
// Aligned blocks from __libc_memalign are released through free as well, which glibc accepts.
void operator delete (void* p) noexcept                             { free (p); }
void operator delete[] (void* p) noexcept                           { free (p); }
void operator delete (void* p, size_t) noexcept                     { free (p); }
void operator delete[] (void* p, size_t) noexcept                   { free (p); }
void operator delete (void* p, std::align_val_t) noexcept           { free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept         { free (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept   { free (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { free (p); }

namespace test::realtime
{
    WatchedScope::WatchedScope()    { ++watchedScopes; }
    WatchedScope::~WatchedScope()   { --watchedScopes; }

    void resetCounts()
    {
        // Leaves the lockedMutexes slots and memoryCallsUnderLock untouched. Old slots are only
        // meaningful up to numLockedMutexesKept.
        allocationCount = 0;
        lockCount = 0;
        postCount = 0;
    }

    int allocations()                   { return allocationCount.load(); }
    size_t numLocks()                   { return lockCount.load(); }
    // With 5000 locks counted, only 4096 were kept, so min gives 4096.
    size_t numLockedMutexesKept()       { return std::min (lockCount.load(), lockedMutexes.size()); }
    // An out-of-range index gives null instead of reading past the array.
    const void* lockedMutex (size_t i)  { return i < lockedMutexes.size() ? lockedMutexes[i].load() : nullptr; }

    void watchLock (const void* mutex)
    {
        // Starting a watch zeroes the count. Passing null only stops the watch, so the last count
        // can still be read afterwards.
        if (mutex != nullptr)
            memoryCallsUnderLock = 0;

        watchedLock = mutex;
    }

    int memoryCallsUnderWatchedLock()   { return memoryCallsUnderLock.load(); }
    int semaphorePosts()                { return postCount.load(); }

    //==============================================================================
    namespace
    {
        // What the child tells its parent, in memory they share.
        struct ChildReport
        {
            // -1 means that no system call was reported.
            std::atomic<long> systemCall { -1 };
        };

        // A global, because the SIGSYS handler gets no context pointer of its own. It points into
        // the shared mapping while runWithoutSystemCalls runs.
        ChildReport* report = nullptr;

        // Exit statuses that the parent reads to tell the outcomes apart.
        enum ChildExit { finished = 0, noSeccomp = 2, stoppedBySystemCall = 3 };

        void onSystemCall (int, siginfo_t* info, void*)
        {
            // For a seccomp trap, si_syscall holds the number of the blocked call. It is written
            // to shared memory so that the parent can see it.
            report->systemCall = info->si_syscall;
            _exit (stoppedBySystemCall);    // exit_group, which the filter lets through
        }

        // Every system call but the ways out of the process and of the signal
        // handler raises SIGSYS: a futex call too, unless wake-ups are allowed
        // and it is a wake.
        bool forbidSystemCalls (Allowed allowed)
        {
            // ~0u matches no system call number, so when nothing is allowed the futex test always
            // falls through to the trap.
            const unsigned futexNumber = allowed == Allowed::wakeUps ? (unsigned) __NR_futex : ~0u;
            const unsigned futexOperation = offsetof (seccomp_data, args) + sizeof (seccomp_data::args[0]);   // its low half

            // A non-x86-64 architecture kills the process. exit_group, exit and rt_sigreturn jump
            // ahead to the final ALLOW. For futex, the filter loads the operation and masks off
            // FUTEX_PRIVATE_FLAG, so FUTEX_WAKE_PRIVATE compares as FUTEX_WAKE, and allows only a
            // wake. Everything else, FUTEX_WAIT included, reaches TRAP, which raises SIGSYS.
            sock_filter filter[] {
                BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, arch)),
                BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
                BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
                BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)),
                BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_exit_group, 7, 0),
                BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_exit, 6, 0),
                BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_rt_sigreturn, 5, 0),
                BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, futexNumber, 0, 3),
                BPF_STMT (BPF_LD | BPF_W | BPF_ABS, futexOperation),
                BPF_STMT (BPF_ALU | BPF_AND | BPF_K, (unsigned) ~FUTEX_PRIVATE_FLAG),
                BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, FUTEX_WAKE, 1, 0),
                BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_TRAP),
                BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            };

            // The length comes from the array itself: 13 instructions as written.
            sock_fprog program { (unsigned short) (sizeof (filter) / sizeof (filter[0])), filter };

            // PR_SET_NO_NEW_PRIVS must be set first so that an unprivileged process may install
            // the filter. The filter then binds the calling thread, which is the child's only
            // thread.
            return prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
                && prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
        }
    }

    SystemCallOutcome runWithoutSystemCalls (const std::function<void()>& work, Allowed allowed)
    {
        SystemCallOutcome outcome;

        // MAP_SHARED keeps the page shared across the fork. Private memory would be copied, and
        // the parent would never see the child's write.
        auto* shared = mmap (nullptr, sizeof (ChildReport), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);

        if (shared == MAP_FAILED)
        {
            outcome.available = false;
            outcome.description = "no shared memory for the child's report";
            return outcome;
        }

        // Constructed in place, so systemCall already holds -1 before the fork.
        report = new (shared) ChildReport();
        const auto child = fork();

        if (child == 0)
        {
            // The handler is installed before the filter, because sigaction is itself a system
            // call and would trap once the filter is in place.
            struct sigaction action {};
            action.sa_sigaction = onSystemCall;
            action.sa_flags = SA_SIGINFO;
            sigaction (SIGSYS, &action, nullptr);

            if (! forbidSystemCalls (allowed))
                _exit (noSeccomp);

            // Any system call the filter does not allow raises SIGSYS here, and the handler ends
            // the child with stoppedBySystemCall.
            work();
            // _exit skips destructors and atexit handlers, which could make further system calls,
            // and its exit_group is allowed by the filter.
            _exit (finished);
        }

        int status = 0;

        // A failed fork gives a negative pid. Otherwise the parent blocks here until the child
        // ends.
        if (child < 0 || waitpid (child, &status, 0) != child)
        {
            outcome.available = false;
            outcome.description = "cannot start the child process";
        }
        else if (WIFEXITED (status) && WEXITSTATUS (status) == noSeccomp)
        {
            outcome.available = false;
            outcome.description = "seccomp filters cannot be installed here";
        }
        else if (WIFEXITED (status) && WEXITSTATUS (status) == finished)
        {
            outcome.finished = true;
        }
        else
        {
            // This branch covers stoppedBySystemCall and any other ending, such as death by a
            // signal. Only the handler sets systemCall, so any other ending leaves -1 and takes
            // the second description.
            outcome.firstSystemCall = report->systemCall.load();
            outcome.description = outcome.firstSystemCall >= 0
                                ? "stopped by system call number " + std::to_string (outcome.firstSystemCall)
                                : "the child ended otherwise (status " + std::to_string (status) + ")";
        }

        // The child has ended, so the report can be destroyed and the mapping unmapped. report is
        // cleared before the next call.
        report->~ChildReport();
        munmap (shared, sizeof (ChildReport));
        report = nullptr;
        return outcome;
    }
}
