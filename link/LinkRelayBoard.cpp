/*
 * Keeps one frame per key under a mutex, stamped from a counter that only grows. A reader that
 * remembers the last version it took asks since() for what was posted later.
 */
#include "link/LinkRelayBoard.h"

#include <algorithm>

std::uint64_t LinkRelayBoard::post (const SharedLinkFrame& frame)
{
    const std::lock_guard<std::mutex> l (lock);
    // A repost replaces the key's older frame: posted at 3 and again at 5, it comes back from
    // since (2, 5) once, as 5.
    latest[frame->key] = { ++counter, frame };
    return counter;
}

void LinkRelayBoard::remove (const std::string& key)
{
    const std::lock_guard<std::mutex> l (lock);
    latest.erase (key);
}

std::uint64_t LinkRelayBoard::version() const
{
    const std::lock_guard<std::mutex> l (lock);
    return counter;
}

std::vector<LinkRelayBoard::Versioned> LinkRelayBoard::since (std::uint64_t after, std::uint64_t upTo) const
{
    std::vector<Versioned> frames;
    {
        const std::lock_guard<std::mutex> l (lock);
        for (const auto& [key, v] : latest)
            if (v.first > after && v.first <= upTo)
                frames.push_back (v);
    }

    // The map has no order, so posting order is rebuilt from the versions.
    std::sort (frames.begin(), frames.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    return frames;
}
