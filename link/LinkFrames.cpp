#include "link/LinkFrames.h"

namespace LinkFrames
{
    void append (std::vector<char>& bytes, const void* payload, size_t payloadSize)
    {
        char header[headerBytes];
        const auto writeWord = [] (char* at, juce::uint32 v)
        {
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
        return length <= maxPayloadBytes ? (int) length : -1;
    }

    std::string coalescingKey (const void* payload, size_t size)
    {
        const auto* p = static_cast<const char*> (payload);
        const auto isSeparator = [] (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };

        // The words as the receivers split them: every separator ends a word, a zero byte the text.
        std::string words[3];
        size_t w = 0;
        for (size_t i = 0; i < size && p[i] != 0 && w < 3; ++i)
        {
            if (isSeparator (p[i]))
                ++w;
            else
                words[w] += p[i];
        }

        if (words[0] == "Overlay")
            return "O";
        if (words[0] == "SourceProperties")
            return "S" + words[2];
        return {};
    }
}
