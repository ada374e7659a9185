/*
 * Blocks SIGPIPE on the calling thread for the object's lifetime, and consumes one that became
 * pending meanwhile before the old mask returns.
 */
#include "link/ScopedSigpipeBlock.h"

#include <pthread.h>
#include <time.h>

namespace
{
    sigset_t sigpipeOnly() noexcept
    {
        sigset_t set;
        sigemptyset (&set);
        sigaddset (&set, SIGPIPE);
        return set;
    }

    bool sigpipePending() noexcept
    {
        sigset_t pending;
        sigemptyset (&pending);
        return sigpending (&pending) == 0 && sigismember (&pending, SIGPIPE) == 1;
    }
}

ScopedSigpipeBlock::ScopedSigpipeBlock() noexcept
{
    // A SIGPIPE pending from elsewhere is not ours to take.
    wasPending = sigpipePending();
    const auto set = sigpipeOnly();
    pthread_sigmask (SIG_BLOCK, &set, &previousMask);
}

ScopedSigpipeBlock::~ScopedSigpipeBlock() noexcept
{
    if (! wasPending && sigpipePending())
    {
        const auto set = sigpipeOnly();
        const timespec noWait { 0, 0 };
        // The zero timeout makes this a poll, so the destructor cannot hang if the signal has
        // already been taken.
        sigtimedwait (&set, nullptr, &noWait);
    }

    // Restoring the saved mask, not just unblocking SIGPIPE, keeps it blocked for a thread or
    // outer scope that had blocked it before.
    pthread_sigmask (SIG_SETMASK, &previousMask, nullptr);
}
