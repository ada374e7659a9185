#pragma once

#include <cstdint>

// Counts the socket writes (send) each thread makes in this test program: the program's own
// definition of send stands in front of the C library's, counts, and passes the call on.
// Threads are told apart by a number each takes at its first send or its first call of
// thisThread(). Unlike a std::thread::id, no later thread is given it again, so a thread that
// never writes cannot inherit the writes of one that ended before it started.
namespace SocketWriteCounter
{
    using ThreadNumber = std::uint64_t;

    ThreadNumber thisThread();
    int writesBy (ThreadNumber thread);
}
