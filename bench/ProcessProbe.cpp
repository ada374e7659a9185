/*
 * Answers questions from Linux's /proc text files: a process's memory, threads and CPU time, and
 * the TCP connections to a port. Each question reads its file afresh, so nothing is kept but the
 * process id. A process that has gone gives -1 for a status field and 0 for CPU time.
 */
#include "ProcessProbe.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
    // Reads a small /proc file whole into the buffer, NUL-terminated; its length, or -1.
    int readSmallFile (const char* path, char* buffer, int capacity) noexcept
    {
        const int fd = ::open (path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return -1;
        int used = 0;
        // One read may return less than the file, so it goes on to the end or until one byte is
        // left for the NUL. A longer file is cut short.
        while (used < capacity - 1)
        {
            const auto n = ::read (fd, buffer + used, (size_t) (capacity - 1 - used));
            if (n <= 0)
                break;
            used += (int) n;
        }
        ::close (fd);
        buffer[used] = 0;
        return used;
    }
}

ProcessProbe::ProcessProbe (pid_t p) : processId (p) {}

long ProcessProbe::statusField (const char* key) const noexcept
{
    char path[64], text[8192];
    std::snprintf (path, sizeof (path), "/proc/%d/status", (int) processId);
    if (readSmallFile (path, text, sizeof (text)) <= 0)
        return -1;

    const auto keyLength = std::strlen (key);
    for (const char* line = text; *line != 0;)
    {
        // The colon makes the key match in full. For a line "VmRSS: 5120 kB" strtol skips the
        // blanks, stops at the unit and gives 5120.
        if (std::strncmp (line, key, keyLength) == 0 && line[keyLength] == ':')
            return std::strtol (line + keyLength + 1, nullptr, 10);
        const char* next = std::strchr (line, '\n');
        if (next == nullptr)
            break;
        line = next + 1;
    }
    return -1;
}

long ProcessProbe::rssKb() const noexcept { return statusField ("VmRSS"); }
long ProcessProbe::threads() const noexcept { return statusField ("Threads"); }

double ProcessProbe::statCpuSeconds (const char* path) const noexcept
{
    char text[1024];
    if (readSmallFile (path, text, sizeof (text)) <= 0)
        return 0.0;

    // The name in parentheses may hold spaces; utime and stime are the 12th and 13th fields
    // after it.
    const char* p = std::strrchr (text, ')');
    if (p == nullptr)
        return 0.0;
    // The first step lands on the blank right after the parenthesis, before field 1, so the
    // twelfth lands before utime.
    for (int field = 0; field < 12 && p != nullptr; ++field)
        p = std::strchr (p + 1, ' ');
    if (p == nullptr)
        return 0.0;

    char* end = nullptr;
    const auto utime = std::strtoull (p + 1, &end, 10);
    const auto stime = std::strtoull (end, nullptr, 10);
    // Both are in clock ticks: 250 + 50 at 100 ticks a second make 3 s.
    return (double) (utime + stime) / (double) ::sysconf (_SC_CLK_TCK);
}

double ProcessProbe::cpuSeconds() const noexcept
{
    char path[64];
    std::snprintf (path, sizeof (path), "/proc/%d/stat", (int) processId);
    return statCpuSeconds (path);
}

// The stat file under task/ holds one thread's time, while the one that cpuSeconds() reads covers
// all threads of the process.
double ProcessProbe::threadCpuSeconds (pid_t tid) const noexcept
{
    char path[96];
    std::snprintf (path, sizeof (path), "/proc/%d/task/%d/stat", (int) processId, (int) tid);
    return statCpuSeconds (path);
}

std::vector<int> ProcessProbe::connectionsTo (int port)
{
    std::vector<int> ports;
    std::ifstream tcp ("/proc/net/tcp");
    std::string line;
    std::getline (tcp, line);   // the heading

    while (std::getline (tcp, line))
    {
        // "  0: 0100007F:C5A2 0100007F:07F5 01 ...": local, remote, state (01: established).
        unsigned localPort = 0, remotePort = 0, state = 0;
        // %x reads the hex ports: 07F5 is 2037. The accepting end has that port as its local one,
        // so a connection is listed once, by its client's port.
        if (std::sscanf (line.c_str(), " %*d: %*x:%x %*x:%x %x", &localPort, &remotePort, &state) == 3
            && state == 1 && (int) remotePort == port)
            ports.push_back ((int) localPort);
    }

    std::sort (ports.begin(), ports.end());
    return ports;
}

// in must be sorted, as connectionsTo returns it; from may be in any order. 50594 and 50600
// against 50594 alone give 1.
int ProcessProbe::missingFrom (const std::vector<int>& from, const std::vector<int>& in)
{
    int missing = 0;
    for (const int p : from)
        if (! std::binary_search (in.begin(), in.end(), p))
            ++missing;
    return missing;
}
