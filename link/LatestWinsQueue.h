#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// Frames waiting for a socket or for the message thread. An item with a key (the latest
// record of one source, the latest overlay settings) replaces a waiting item of the same key
// in its place, so what waits is bounded by the number of keys, never by the rate. An item
// without a key (an announcement, a departure, an owner change) keeps its order: no later
// item of any key moves ahead of it.
template <typename Item>
class LatestWinsQueue
{
public:
    void push (std::string key, Item item, size_t bytes)
    {
        if (key.empty())
        {
            latest.clear();
        }
        else if (const auto found = latest.find (key); found != latest.end())
        {
            auto& slot = slots[found->second - firstIndex];
            totalBytes = totalBytes - slot.bytes + bytes;
            slot.item = std::move (item);
            slot.bytes = bytes;
            return;
        }
        else
        {
            latest.emplace (key, firstIndex + slots.size());
        }

        slots.push_back ({ std::move (key), std::move (item), bytes });
        totalBytes += bytes;
    }

    // Everything waiting, oldest first; the queue is empty afterwards.
    std::vector<Item> takeAll()
    {
        std::vector<Item> items;
        items.reserve (slots.size());
        for (auto& s : slots)
            items.push_back (std::move (s.item));

        firstIndex += slots.size();
        slots.clear();
        latest.clear();
        totalBytes = 0;
        return items;
    }

    // The oldest items up to about maxBytes (at least one); the others keep their places.
    std::vector<Item> takeUpTo (size_t maxBytes)
    {
        std::vector<Item> items;
        size_t taken = 0;
        while (! slots.empty() && (items.empty() || taken + slots.front().bytes <= maxBytes))
        {
            auto& s = slots.front();
            if (! s.key.empty())
                if (const auto found = latest.find (s.key); found != latest.end() && found->second == firstIndex)
                    latest.erase (found);

            taken += s.bytes;
            totalBytes -= s.bytes;
            items.push_back (std::move (s.item));
            slots.pop_front();
            ++firstIndex;
        }
        return items;
    }

    void clear() { takeAll(); }

    bool empty() const noexcept { return slots.empty(); }
    size_t size() const noexcept { return slots.size(); }
    size_t bytes() const noexcept { return totalBytes; }

private:
    struct Slot
    {
        std::string key;
        Item item;
        size_t bytes;
    };

    std::deque<Slot> slots;
    // Index (counted from the first item ever pushed) of the waiting item of each key that no
    // keyless item has passed since.
    std::unordered_map<std::string, size_t> latest;
    size_t firstIndex = 0;
    size_t totalBytes = 0;
};
