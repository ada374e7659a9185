#include "processor/SafeText.h"

#include <cstring>
#include <string>

namespace SafeText
{
    namespace
    {
        // Writes the decoded bytes into clean; tells whether nothing had to be replaced.
        bool decodeInto (const unsigned char* bytes, size_t size, std::string& clean)
        {
            bool wasWellFormed = true;
            clean.reserve (size);

            for (size_t i = 0; i < size && bytes[i] != 0;)
            {
                const unsigned char lead = bytes[i];
                if (lead < 0x80)
                {
                    clean += (char) lead;
                    ++i;
                    continue;
                }

                // The Unicode standard's table of well-formed sequences: the length each lead byte
                // starts, and the range of the byte after it (every later one is 80-BF).
                size_t length = 0;
                unsigned char low = 0x80, high = 0xbf;
                if (lead >= 0xc2 && lead <= 0xdf)       length = 2;
                else if (lead == 0xe0)                  { length = 3; low = 0xa0; }   // no overlong form
                else if (lead == 0xed)                  { length = 3; high = 0x9f; }  // no surrogate
                else if (lead >= 0xe1 && lead <= 0xef)  length = 3;
                else if (lead == 0xf0)                  { length = 4; low = 0x90; }   // no overlong form
                else if (lead == 0xf4)                  { length = 4; high = 0x8f; }  // nothing above U+10FFFF
                else if (lead >= 0xf1 && lead <= 0xf3)  length = 4;

                // The lead and as many bytes after it as still begin a well-formed sequence. Short
                // of the full length, they are one maximal ill-formed subpart: one U+FFFD, and
                // decoding goes on at the byte that broke it (a lead byte of 80-C1 or F5-FF is a
                // subpart of its own).
                size_t taken = 1;
                while (taken < length && i + taken < size)
                {
                    const unsigned char b = bytes[i + taken];
                    if (b < (taken == 1 ? low : 0x80) || b > (taken == 1 ? high : 0xbf))
                        break;
                    ++taken;
                }

                if (length != 0 && taken == length)
                {
                    clean.append (reinterpret_cast<const char*> (bytes + i), length);
                }
                else
                {
                    clean += "\xef\xbf\xbd";
                    wasWellFormed = false;
                }
                i += taken;
            }
            return wasWellFormed;
        }

        juce::String toString (const std::string& clean)
        {
            // Well-formed: the bytes are copied as they are, with no int size on the way.
            return juce::String (juce::CharPointer_UTF8 (clean.c_str()), juce::CharPointer_UTF8 (clean.c_str() + clean.size()));
        }
    }

    juce::String decodeUtf8 (const void* data, size_t size)
    {
        bool wasWellFormed;
        return decodeUtf8 (data, size, wasWellFormed);
    }

    juce::String decodeUtf8 (const void* data, size_t size, bool& wasWellFormed)
    {
        std::string clean;
        wasWellFormed = decodeInto (static_cast<const unsigned char*> (data), size, clean);
        return toString (clean);
    }

    juce::String wellFormed (const juce::String& text)
    {
        // Measured by its bytes, never by JUCE's stepping, which trusts the lead bytes.
        const char* raw = text.toRawUTF8();
        return decodeUtf8 (raw, std::strlen (raw));
    }

    bool isWellFormed (const juce::String& text)
    {
        const char* raw = text.toRawUTF8();
        std::string clean;
        return decodeInto (reinterpret_cast<const unsigned char*> (raw), std::strlen (raw), clean);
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
