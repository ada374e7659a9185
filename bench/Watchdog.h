#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// Ends the process when a run outlives its budget: a benchmark that waits for the link must
// finish by itself, however the link behaves.
class Watchdog
{
public:
    Watchdog (double seconds, std::string what);
    ~Watchdog();

private:
    std::mutex lock;
    std::condition_variable disarmed;
    bool done = false;
    std::thread thread;
};
