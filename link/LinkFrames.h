#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <string_view>
#include <vector>

// The link's framing: each payload travels behind two little-endian 32-bit words, the magic
// number and the payload's length. Nothing here touches a socket.
namespace LinkFrames
{
    constexpr juce::uint32 magic = 0xF2B49E2C;
    constexpr int headerBytes = 8;

    // No valid message comes near this; a header that claims more is refused unread, so a
    // peer cannot make a receiver reserve memory it will never fill.
    constexpr juce::uint32 maxPayloadBytes = 1u << 20;

    // Appends the header and the payload to the bytes waiting for one write.
    void append (std::vector<char>& bytes, const void* payload, size_t payloadSize);

    // The payload length a header announces, or -1 when the magic is wrong or the length is
    // beyond the bound.
    int payloadLength (const void* header) noexcept;

    // What a newer payload replaces while this one still waits: "S" and the source word of a
    // "SourceProperties", "O" for an "Overlay"; empty for every other payload, which keeps its
    // place in the order.
    std::string coalescingKey (const void* payload, size_t size);

    // Word number index of a payload as the receivers split it (empty beyond the last word),
    // as raw bytes.
    std::string_view rawWord (const void* payload, size_t size, int index);
}
