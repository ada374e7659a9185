#pragma once

#include <thread>

// Counts the socket writes (send) each thread makes in this test program: the program's own
// definition of send stands in front of the C library's, counts, and passes the call on.
namespace SocketWriteCounter
{
    int writesBy (std::thread::id thread);
}
