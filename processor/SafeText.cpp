#include "processor/SafeText.h"

#include <string>

namespace SafeText
{
    juce::String decodeUtf8 (const void* data, size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*> (data);
        std::string clean;
        clean.reserve (size);

        for (size_t i = 0; i < size && bytes[i] != 0;)
        {
            const unsigned char lead = bytes[i];
            size_t length = lead < 0x80 ? 1
                          : (lead >= 0xc2 && lead <= 0xdf) ? 2
                          : (lead >= 0xe0 && lead <= 0xef) ? 3
                          : (lead >= 0xf0 && lead <= 0xf4) ? 4 : 0;

            for (size_t k = 1; k < length; ++k)
                if (i + k >= size || (bytes[i + k] & 0xc0) != 0x80)
                    length = 0;

            if (length == 0)
            {
                clean += "\xef\xbf\xbd";
                ++i;
            }
            else
            {
                clean.append (reinterpret_cast<const char*> (bytes + i), length);
                i += length;
            }
        }

        return juce::String::fromUTF8 (clean.data(), (int) clean.size());
    }

    namespace
    {
        bool isDigit (char c) { return c >= '0' && c <= '9'; }

        // Replaces the digit run [start, end) when its value, leading zeros aside, has more
        // digits than allowed or exceeds the limit of that many digits.
        size_t limitRun (std::string& s, size_t start, size_t end, const std::string& limit)
        {
            size_t first = start;
            while (first < end && s[first] == '0')
                ++first;

            const auto digits = s.substr (first, end - first);
            if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit))
            {
                s.replace (start, end - start, limit);
                return start + limit.size();
            }
            return end;
        }
    }

    juce::String numberForParsing (const juce::String& text)
    {
        auto s = text.toStdString();
        size_t i = 0;

        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f' || s[i] == '\v'))
            ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            ++i;

        size_t end = i;
        while (end < s.size() && isDigit (s[end]))
            ++end;
        i = limitRun (s, i, end, "2147483647");

        if (i < s.size() && s[i] == '.')
            for (++i; i < s.size() && isDigit (s[i]); ++i) {}

        if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
        {
            ++i;
            if (i < s.size() && (s[i] == '-' || s[i] == '+'))
                ++i;
            end = i;
            while (end < s.size() && isDigit (s[end]))
                ++end;
            limitRun (s, i, end, "9999");
        }

        return juce::String (s);
    }
}
