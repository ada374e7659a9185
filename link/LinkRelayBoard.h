#pragma once

#include "link/LinkChannel.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// The hub's latest relayed frame of each key (a source's record, the overlay settings), each
// with the version at which it was posted. An announced connection takes from here what
// changed since it last looked, instead of having every record queued for it: a relay costs
// one post, and a connection that is sent records only a few times a second no longer costs
// the hub in proportion to the records' rate.
class LinkRelayBoard
{
public:
    using Versioned = std::pair<std::uint64_t, SharedLinkFrame>;

    // Any thread. Returns the frame's version.
    std::uint64_t post (const SharedLinkFrame& frame);
    void remove (const std::string& key);

    std::uint64_t version() const;

    // The frames posted after one version and up to another, oldest first.
    std::vector<Versioned> since (std::uint64_t after, std::uint64_t upTo) const;

private:
    mutable std::mutex lock;
    std::unordered_map<std::string, Versioned> latest;
    std::uint64_t counter = 0;
};
