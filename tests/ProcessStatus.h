#pragma once

#include <fstream>
#include <string>

// A figure of this process from /proc/self/status ("VmSize", "VmRSS", ...) in kB; -1 if absent.
inline long processStatusKb (const std::string& key)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind (key + ":", 0) == 0)
            return std::stol (line.substr (key.size() + 1));
    return -1;
}
