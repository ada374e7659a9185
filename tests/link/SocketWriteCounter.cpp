/*
 * Each call of send adds one to the calling thread's entry in a mutex-guarded map, whether or not
 * the write succeeds, and is then forwarded to the real function.
 */
#include "SocketWriteCounter.h"

#include <dlfcn.h>
#include <sys/socket.h>

#include <atomic>
#include <map>
#include <mutex>

namespace
{
    std::mutex& countsLock()
    {
        static std::mutex m;
        return m;
    }

    std::map<SocketWriteCounter::ThreadNumber, int>& counts()
    {
        static std::map<SocketWriteCounter::ThreadNumber, int> c;
        return c;
    }

    std::atomic<SocketWriteCounter::ThreadNumber> nextNumber { 1 };
}

SocketWriteCounter::ThreadNumber SocketWriteCounter::thisThread()
{
    thread_local const ThreadNumber number = nextNumber.fetch_add (1);
    return number;
}

int SocketWriteCounter::writesBy (ThreadNumber thread)
{
    const std::lock_guard<std::mutex> l (countsLock());
    const auto it = counts().find (thread);
    return it == counts().end() ? 0 : it->second;
}

extern "C" ssize_t send (int fd, const void* buffer, size_t size, int flags)
{
    using Send = ssize_t (*) (int, const void*, size_t, int);
    // RTLD_NEXT skips this definition; finding it again would recurse without end.
    static const auto realSend = reinterpret_cast<Send> (dlsym (RTLD_NEXT, "send"));

    const auto thread = SocketWriteCounter::thisThread();
    {
        // The lock ends before the real send, so a write that blocks does not hold up other
        // threads' counting.
        const std::lock_guard<std::mutex> l (countsLock());
        ++counts()[thread];
    }

    return realSend (fd, buffer, size, flags);
}
