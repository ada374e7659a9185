#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// A test host program running as a child process, spoken to over its standard input
// and output: one command line in, one answer line out.
class HostProcess
{
public:
    HostProcess (const std::string& executable, const std::vector<std::string>& extraEnvironment = {});
    ~HostProcess();

    bool isRunning() const { return pid > 0; }

    // Sends a command and waits for its one-line answer; empty on time-out or exit.
    std::string command (const std::string& line, int timeoutMs = 20000);

    void kill (int signal);
    int waitForExit (int timeoutMs = 10000);

private:
    std::string readLine (int timeoutMs);

    pid_t pid = -1;
    int toChild = -1, fromChild = -1;
    std::string pending;
};
