#pragma once

#include <signal.h>

// Keeps a write to a socket whose peer has gone from raising SIGPIPE, which would end
// the host's whole process. The signal is blocked on the calling thread for the scope,
// and one that the scope's writes raised is taken off the thread before it is unblocked.
class ScopedSigpipeBlock
{
public:
    ScopedSigpipeBlock() noexcept;
    ~ScopedSigpipeBlock() noexcept;

    ScopedSigpipeBlock (const ScopedSigpipeBlock&) = delete;
    ScopedSigpipeBlock& operator= (const ScopedSigpipeBlock&) = delete;

private:
    sigset_t previousMask;
    bool wasPending = false;
};
