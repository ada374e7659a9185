/*
 * A worker thread sleeps until the destructor sets the flag, or ends the process with code 3 once
 * the budget runs out.
 */
#include "Watchdog.h"

#include <chrono>
#include <cstdio>
#include <unistd.h>

Watchdog::Watchdog (double seconds, std::string what)
{
    thread = std::thread ([this, seconds, what = std::move (what)]
    {
        std::unique_lock<std::mutex> l (lock);
        if (! disarmed.wait_for (l, std::chrono::duration<double> (seconds), [this] { return done; }))
        {
            std::fprintf (stderr, "%s: still running after %.0f s; ending the process\n", what.c_str(), seconds);
            std::fflush (stderr);
            ::_exit (3);
        }
    });
}

Watchdog::~Watchdog()
{
    {
        // The worker needs this mutex to wake, so it is released before the join.
        const std::lock_guard<std::mutex> l (lock);
        done = true;
    }
    disarmed.notify_all();
    thread.join();
}
