/*
 * Writes and checks frame headers, and picks single words out of raw payload bytes so that a
 * waiting frame can be matched with a newer one.
 */
#include "link/LinkFrames.h"

namespace LinkFrames
{
    // Does not check the size: a payload above maxPayloadBytes would be refused by payloadLength
    // at the receiver.
    void append (std::vector<char>& bytes, const void* payload, size_t payloadSize)
    {
        char header[headerBytes];
        const auto writeWord = [] (char* at, juce::uint32 v)
        {
            // Lowest byte first on any host: 0x0102 becomes 02 01 00 00.
            for (int i = 0; i < 4; ++i)
                at[i] = (char) ((v >> (8 * i)) & 0xff);
        };
        writeWord (header, magic);
        writeWord (header + 4, (juce::uint32) payloadSize);

        bytes.insert (bytes.end(), header, header + headerBytes);
        const auto* p = static_cast<const char*> (payload);
        bytes.insert (bytes.end(), p, p + payloadSize);
    }

    int payloadLength (const void* header) noexcept
    {
        const auto* p = static_cast<const char*> (header);
        if (juce::ByteOrder::littleEndianInt (p) != magic)
            return -1;

        const auto length = juce::ByteOrder::littleEndianInt (p + 4);
        // Compared while unsigned, so a huge length cannot turn negative in the cast.
        return length <= maxPayloadBytes ? (int) length : -1;
    }

    std::string coalescingKey (const void* payload, size_t size)
    {
        const auto kind = rawWord (payload, size, 0);
        if (kind == "Overlay")
            return "O";
        if (kind == "SourceProperties")
            return "S" + std::string (rawWord (payload, size, 2));
        // For example, "SourceProperties a b 10" gives "Sb"; the sender, word 1, plays no part.
        return {};
    }

    // The view points into the payload and lives no longer than it. In "a  b", word 1 is empty and
    // word 2 is "b".
    std::string_view rawWord (const void* payload, size_t size, int index)
    {
        const auto* p = static_cast<const char*> (payload);
        const auto isSeparator = [] (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };

        // Every separator ends a word, a zero byte the text.
        size_t start = 0, i = 0;
        int w = 0;
        for (; i < size && p[i] != 0; ++i)
        {
            if (! isSeparator (p[i]))
                continue;
            if (w == index)
                break;
            ++w;
            start = i + 1;
        }

        if (w != index)
            return {};

        return { p + start, i - start };
    }
}
