/*
 * Runs a program as a child with its standard input and output joined to two pipes, and exchanges
 * lines with it under time limits. The constructor forks and keeps the parent's pipe ends; command
 * writes one line, then readLine gathers bytes in pending until a newline arrives. Once
 * waitForExit has reaped the child it sets pid to -1, which turns command and kill into no-ops.
 * The destructor uses the same calls to end the child.
 */
#include "HostProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

HostProcess::HostProcess (const std::string& executable, const std::vector<std::string>& extraEnvironment)
{
    int in[2], out[2];
    if (pipe (in) != 0 || pipe (out) != 0)
        return;

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        bool overridden = false;
        // Names are compared up to and including the '=', so an extra "HOME=/tmp/x" drops the
        // inherited "HOME=/root" but keeps "HOMEPATH=/a".
        for (const auto& extra : extraEnvironment)
            overridden |= entry.compare (0, extra.find ('=') + 1, extra, 0, extra.find ('=') + 1) == 0;
        if (! overridden)
            env.push_back (entry);
    }
    env.insert (env.end(), extraEnvironment.begin(), extraEnvironment.end());

    // These pointers reach into env's strings, so env must not change from here until execve.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    std::string exe = executable;
    char* argv[] = { exe.data(), nullptr };

    pid = fork();
    if (pid == 0)
    {
        dup2 (in[0], STDIN_FILENO);
        dup2 (out[1], STDOUT_FILENO);
        // If the child kept its copy of in[1], its standard input would never reach end of file.
        close (in[0]); close (in[1]); close (out[0]); close (out[1]);
        execve (exe.c_str(), argv, envp.data());
        // Reached only when execve fails; _exit skips the exit handlers and stream buffers copied
        // from the parent.
        _exit (127);
    }

    close (in[0]);
    close (out[1]);
    toChild = in[1];
    fromChild = out[0];
    // Writing to a dead child now fails, and command returns empty, instead of a signal ending the
    // whole test process.
    signal (SIGPIPE, SIG_IGN);
}

HostProcess::~HostProcess()
{
    if (pid > 0)
    {
        command ("quit", 5000);
        if (waitForExit (5000) == -1)
        {
            kill (SIGKILL);
            waitForExit (5000);
        }
    }
    if (toChild >= 0) close (toChild);
    if (fromChild >= 0) close (fromChild);
}

std::string HostProcess::command (const std::string& line, int timeoutMs)
{
    if (pid <= 0)
        return {};

    const std::string text = line + "\n";
    if (write (toChild, text.data(), text.size()) != (ssize_t) text.size())
        return {};

    return readLine (timeoutMs);
}

std::string HostProcess::readLine (int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        // Bytes after the newline stay in pending for the next call.
        const auto newline = pending.find ('\n');
        if (newline != std::string::npos)
        {
            auto line = pending.substr (0, newline);
            pending.erase (0, newline + 1);
            return line;
        }

        // Recomputed on each round, so an answer arriving in pieces shares one deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return {};

        pollfd p { fromChild, POLLIN, 0 };
        if (poll (&p, 1, (int) left) <= 0)
            continue;

        char chunk[4096];
        const auto n = read (fromChild, chunk, sizeof (chunk));
        if (n <= 0)
            return {};
        pending.append (chunk, (size_t) n);
    }
}

void HostProcess::kill (int signalNumber)
{
    if (pid > 0)
        ::kill (pid, signalNumber);
}

int HostProcess::waitForExit (int timeoutMs)
{
    if (pid <= 0)
        return -1;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (std::chrono::steady_clock::now() < deadline)
    {
        int status = 0;
        if (waitpid (pid, &status, WNOHANG) == pid)
        {
            pid = -1;
            // Death by signal is reported as 128 plus its number: SIGKILL, 9, gives 137.
            return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        }
        usleep (10000);
    }
    return -1;
}
