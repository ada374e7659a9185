#include "SocketWriteCounter.h"

#include <dlfcn.h>
#include <sys/socket.h>

#include <map>
#include <mutex>

namespace
{
    std::mutex& countsLock()
    {
        static std::mutex m;
        return m;
    }

    std::map<std::thread::id, int>& counts()
    {
        static std::map<std::thread::id, int> c;
        return c;
    }
}

int SocketWriteCounter::writesBy (std::thread::id thread)
{
    const std::lock_guard<std::mutex> l (countsLock());
    const auto it = counts().find (thread);
    return it == counts().end() ? 0 : it->second;
}

extern "C" ssize_t send (int fd, const void* buffer, size_t size, int flags)
{
    using Send = ssize_t (*) (int, const void*, size_t, int);
    static const auto realSend = reinterpret_cast<Send> (dlsym (RTLD_NEXT, "send"));

    {
        const std::lock_guard<std::mutex> l (countsLock());
        ++counts()[std::this_thread::get_id()];
    }

    return realSend (fd, buffer, size, flags);
}
