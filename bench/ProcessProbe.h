#pragma once

#include <sys/types.h>

#include <vector>

// Figures of one process of this machine from /proc. The readers that a sampling thread calls
// during a run read into buffers on the stack, so that sampling allocates nothing and does not
// move the memory it measures.
class ProcessProbe
{
public:
    explicit ProcessProbe (pid_t processId);

    pid_t pid() const noexcept { return processId; }

    long rssKb() const noexcept;
    long threads() const noexcept;

    // User and system CPU seconds of the whole process, threads that have ended included.
    double cpuSeconds() const noexcept;
    // The same for one of its threads, by kernel thread id; 0 once the thread has gone.
    double threadCpuSeconds (pid_t tid) const noexcept;

    // The client-side ports of the established TCP connections to the port in this network
    // namespace, sorted: a connection dropped and made again shows as another port.
    static std::vector<int> connectionsTo (int port);

    // Counts what is in one list and not in the other.
    static int missingFrom (const std::vector<int>& from, const std::vector<int>& in);

private:
    long statusField (const char* key) const noexcept;
    double statCpuSeconds (const char* path) const noexcept;

    pid_t processId;
};
