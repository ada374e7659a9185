// Text from outside decoded before JUCE sees it: the UTF-8 table and what JUCE then does with it.
#include "processor/SafeText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
    juce::String fromCodePoints (const std::u32string& text)
    {
        return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (text.c_str())));
    }

    std::string hex (const std::string& bytes)
    {
        std::string out;
        for (unsigned char b : bytes)
            out += juce::String::toHexString ((int) b).paddedLeft ('0', 2).toStdString() + " ";
        return out;
    }

    // What JUCE counts and what is really there agree: JUCE sizes its copies by the first
    // and copies bytes up to the second. Each character is a Unicode scalar value.
    void expectWellFormed (const juce::String& s, const std::string& what)
    {
        EXPECT_EQ (std::strlen (s.toRawUTF8()), s.getNumBytesAsUTF8()) << what;
        for (auto p = s.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = (juce::uint32) p.getAndAdvance();
            EXPECT_TRUE (c <= 0x10ffff && (c < 0xd800 || c > 0xdfff)) << what << ": U+" << std::hex << c;
        }
    }

    // The string operations that JUCE's own copies run through: on ill-formed text they
    // overrun the heap (readStateXml reached trimStart, fromFirstOccurrenceOf and substring).
    void expectStringOperationsAgree (const juce::String& decoded, const juce::String& expected, const std::string& what)
    {
        EXPECT_EQ (decoded.trimStart(), expected.trimStart()) << what;
        EXPECT_EQ (decoded.trimStart().trimEnd(), expected.trimStart().trimEnd()) << what;
        EXPECT_EQ (decoded.fromFirstOccurrenceOf ("<?", false, false), expected.fromFirstOccurrenceOf ("<?", false, false)) << what;
        EXPECT_EQ (decoded.fromFirstOccurrenceOf ("?>", false, false), expected.fromFirstOccurrenceOf ("?>", false, false)) << what;
        for (int start = 0; start <= expected.length(); ++start)
            EXPECT_EQ (decoded.substring (start), expected.substring (start)) << what << " from " << start;
        EXPECT_EQ (decoded.toStdString(), expected.toStdString()) << what;
    }

    const std::u32string r = U"\uFFFD";   // one maximal ill-formed subpart
}

// The Unicode standard's table of well-formed UTF-8 and its substitution of maximal subparts.
TEST (SafeText, Utf8DecodingTable)
{
    struct Case { std::string what; std::string bytes; std::u32string text; };
    std::vector<Case> cases {
        // The boundaries of each length.
        { "U+007F", "\x7f", U"\u007F" },
        { "U+0080", "\xc2\x80", U"\u0080" },
        { "U+07FF", "\xdf\xbf", U"\u07FF" },
        { "U+0800", "\xe0\xa0\x80", U"\u0800" },
        { "U+D7FF, below the surrogates", "\xed\x9f\xbf", U"\uD7FF" },
        { "U+E000, above the surrogates", "\xee\x80\x80", U"\uE000" },
        { "U+FFFF", "\xef\xbf\xbf", U"\uFFFF" },
        { "U+10000", "\xf0\x90\x80\x80", U"\U00010000" },
        { "U+10FFFF", "\xf4\x8f\xbf\xbf", U"\U0010FFFF" },
        { "plain", "plain", U"plain" },
        { "Stra\xc3\x9f" "e", "Stra\xc3\x9f" "e", U"Stra\u00DFe" },

        // Overlong forms: their leads (C0, C1) or second bytes (after E0, F0) begin no
        // well-formed sequence, so each byte is a subpart of its own.
        { "overlong NUL, 2 bytes", "\xc0\x80", r + r },
        { "overlong NUL, 3 bytes", "\xe0\x80\x80", r + r + r },
        { "overlong NUL, 4 bytes", "\xf0\x80\x80\x80", r + r + r + r },
        { "overlong '/', 2 bytes", "\xc0\xaf", r + r },
        { "overlong '/', 3 bytes", "\xe0\x80\xaf", r + r + r },
        { "overlong '/', 4 bytes", "\xf0\x80\x80\xaf", r + r + r + r },
        { "overlong U+07FF, 3 bytes", "\xe0\x9f\xbf", r + r + r },
        { "overlong U+FFFF, 4 bytes", "\xf0\x8f\xbf\xbf", r + r + r + r },
        { "C1 lead", "\xc1\xbf", r + r },

        // Surrogates and beyond U+10FFFF.
        { "first surrogate U+D800", "\xed\xa0\x80", r + r + r },
        { "last surrogate U+DFFF", "\xed\xbf\xbf", r + r + r },
        { "surrogate pair as two sequences", "\xed\xa0\xbd\xed\xb8\x80", r + r + r + r + r + r },
        { "U+110000, F4 90 80 80", "\xf4\x90\x80\x80", r + r + r + r },
        { "F4 BF BF BF", "\xf4\xbf\xbf\xbf", r + r + r + r },

        // Cut short: the start of a well-formed sequence is one subpart, whatever its length.
        { "cut short at the end, 2 of 2", "a\xc3", U"a" + r },
        { "cut short at the end, 2 of 3", "\xe2\x82", r },
        { "cut short at the end, 3 of 4", "\xf0\x9f\x98", r },
        { "cut short before another character", "\xe2\x82" "b", r + U"b" },
        { "cut short before a lead byte", "\xf1\x80\x80\xc3\xa9", r + U"\u00E9" },
        { "cut short by a zero byte", std::string ("\xe2\x82\0x", 4), r },

        // Continuation bytes where none belongs.
        { "lone continuation byte", "\x80", r },
        { "lone continuation byte between letters", "a\xbf" "b", U"a" + r + U"b" },
        { "one continuation too many", "\xc3\xa9\x80", U"\u00E9" + r },
        { "FF FF", "\xff\xff", r + r },

        // The standard's own example (its table 3-8, "U+FFFD for maximal subparts").
        { "the standard's example", "\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64",
          U"a" + r + r + r + U"b" + r + U"c" + r + r + U"d" },

        // A zero byte ends the text, as a JUCE string does.
        { "zero byte", std::string ("ab\0cd", 5), U"ab" },
        { "empty", "", U"" },
    };

    // Leads F5-FF begin nothing: each byte is a subpart of its own.
    for (int lead = 0xf5; lead <= 0xff; ++lead)
        cases.push_back ({ "lead " + hex (std::string (1, (char) lead)), std::string (1, (char) lead) + "\x80\x80\x80z", r + r + r + r + U"z" });

    for (const auto& c : cases)
    {
        const auto what = c.what + " [" + hex (c.bytes) + "]";
        const auto expected = fromCodePoints (c.text);
        const auto decoded = SafeText::decodeUtf8 (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (decoded, expected) << what;
        EXPECT_EQ (decoded.length(), (int) c.text.size()) << what;
        expectWellFormed (decoded, what);
        expectStringOperationsAgree (decoded, expected, what);

        // In the middle of a text, as a saved state has it: leading space for trimStart, a
        // declaration's marks for fromFirstOccurrenceOf, then more text that an overrun
        // would copy.
        const bool endsAtZero = c.bytes.find ('\0') != std::string::npos;
        const std::string before = "  <?x ", after = " ?> and the rest of the text ";
        const auto inText = before + c.bytes + after;
        const auto expectedInText = fromCodePoints (U"  <?x " + c.text + (endsAtZero ? U"" : U" ?> and the rest of the text "));
        const auto decodedInText = SafeText::decodeUtf8 (inText.data(), inText.size());
        EXPECT_EQ (decodedInText, expectedInText) << what << " in a text";
        expectWellFormed (decodedInText, what + " in a text");
        expectStringOperationsAgree (decodedInText, expectedInText, what + " in a text");
    }
}

// Every sequence of up to four bytes drawn from the bytes at the table's edges decodes to
// well-formed text, and exactly the well-formed ones come back unchanged. What counts as
// well-formed is judged independently of the decoder: the shortest encoding of a Unicode
// scalar value, one after another.
TEST (SafeText, ShortSequencesDecodeToWellFormedTextAndWellFormedOnesUnchanged)
{
    const auto encode = [] (juce::uint32 c)
    {
        std::string s;
        if (c < 0x80)          s += (char) c;
        else if (c < 0x800)    { s += (char) (0xc0 | (c >> 6)); s += (char) (0x80 | (c & 0x3f)); }
        else if (c < 0x10000)  { s += (char) (0xe0 | (c >> 12)); s += (char) (0x80 | ((c >> 6) & 0x3f)); s += (char) (0x80 | (c & 0x3f)); }
        else                   { s += (char) (0xf0 | (c >> 18)); s += (char) (0x80 | ((c >> 12) & 0x3f));
                                 s += (char) (0x80 | ((c >> 6) & 0x3f)); s += (char) (0x80 | (c & 0x3f)); }
        return s;
    };
    const auto isWellFormed = [&] (const std::string& bytes)
    {
        for (size_t i = 0; i < bytes.size();)
        {
            bool found = false;
            for (size_t n = 1; n <= 4 && i + n <= bytes.size() && ! found; ++n)
            {
                // The value the bits would carry, whatever the lead says.
                const auto b0 = (juce::uint32) (unsigned char) bytes[i];
                juce::uint32 c = n == 1 ? b0 : (b0 & (0x7fu >> n));
                for (size_t k = 1; k < n; ++k)
                    c = (c << 6) | ((juce::uint32) (unsigned char) bytes[i + k] & 0x3f);
                const bool scalar = c <= 0x10ffff && (c < 0xd800 || c > 0xdfff);
                if (scalar && encode (c) == bytes.substr (i, n))
                {
                    found = true;
                    i += n;
                }
            }
            if (! found)
                return false;
        }
        return true;
    };

    const unsigned char edges[] { 0x01, 0x2f, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc1, 0xc2, 0xdf,
                                  0xe0, 0xe1, 0xec, 0xed, 0xee, 0xef, 0xf0, 0xf1, 0xf3, 0xf4, 0xf5, 0xf8, 0xfe, 0xff };
    std::vector<std::string> sequences { "" };
    int wellFormedCount = 0, checked = 0;
    for (int length = 1; length <= 4; ++length)
    {
        std::vector<std::string> longer;
        for (const auto& s : sequences)
            for (auto b : edges)
                longer.push_back (s + (char) b);
        sequences = std::move (longer);

        for (const auto& bytes : sequences)
        {
            const auto decoded = SafeText::decodeUtf8 (bytes.data(), bytes.size());
            const char* raw = decoded.toRawUTF8();
            const std::string out (raw, std::strlen (raw));
            ++checked;
            if (! isWellFormed (out) || out.size() != decoded.getNumBytesAsUTF8())
            {
                ADD_FAILURE() << "ill-formed result for [" << hex (bytes) << "]: [" << hex (out) << "]";
                continue;
            }
            if (isWellFormed (bytes))
            {
                ++wellFormedCount;
                EXPECT_EQ (out, bytes) << "[" << hex (bytes) << "]";
            }
            else
            {
                EXPECT_NE (out.find ("\xef\xbf\xbd"), std::string::npos) << "[" << hex (bytes) << "]";
            }
        }
    }
    EXPECT_GT (wellFormedCount, 1000);
    EXPECT_EQ (checked, 27 + 27 * 27 + 27 * 27 * 27 + 27 * 27 * 27 * 27);
}

// A string that a wrapper made from ill-formed bytes (JUCE keeps the bytes it was given) is
// read from its bytes up to the terminator, never through JUCE's stepping.
TEST (SafeText, AStringMadeFromIllFormedBytesIsReDecoded)
{
    struct Case { const char* what; std::string bytes; std::u32string text; };
    const Case cases[] {
        { "overlong NUL", "  Lead\xf0\x80\x80\x80Vox and more", U"  Lead" + r + r + r + r + U"Vox and more" },
        { "surrogate", "\xed\xa0\x80x", r + r + r + U"x" },
        { "well-formed", "Stra\xc3\x9f" "e", U"Stra\u00DFe" },
        { "empty", "", U"" },
    };
    for (const auto& c : cases)
    {
        // Built from the bytes as they are, as JUCE's same-encoding copy does.
        const juce::String illFormed (juce::CharPointer_UTF8 (c.bytes.c_str()), juce::CharPointer_UTF8 (c.bytes.c_str() + c.bytes.size()));
        ASSERT_EQ (std::strlen (illFormed.toRawUTF8()), c.bytes.size()) << c.what;

        const auto clean = SafeText::wellFormed (illFormed);
        const auto expected = fromCodePoints (c.text);
        EXPECT_EQ (clean, expected) << c.what;
        expectWellFormed (clean, c.what);
        expectStringOperationsAgree (clean, expected, c.what);
    }
}

// JUCE's XML parser writes what a character reference names as it comes: a surrogate, a value
// beyond U+10FFFF, and from 400000 (hexadecimal) on, bytes that JUCE itself reads back as a
// smaller character: &#x400000; as F0 80 80 80, the overlong NUL, whose copies overrun the heap.
// readStateXml refuses a block that names one; here, that they are told apart and made safe.
TEST (SafeText, CharacterReferencesThatJuceWritesAsTheyComeAreCaught)
{
    struct Case { const char* reference; std::u32string text; };
    const Case cases[] {
        { "&#xD800;", r + r + r },
        { "&#57343;", r + r + r },           // U+DFFF
        { "&#x110000;", r + r + r + r },
        { "&#x200000;", r + r + r + r },     // F8 80 80 80
        { "&#x400000;", r + r + r + r },     // F0 80 80 80, read by JUCE as a NUL
        { "&#x400041;", r + r + r + r },     // F0 80 81 81, read by JUCE as 'A'
        { "&#xFFFFFFFF;", r + r + r + r },
    };
    for (const auto& c : cases)
    {
        const auto xml = juce::parseXML (juce::String ("<a b=\"  x") + c.reference + "y and the rest of the text\"/>");
        ASSERT_NE (xml, nullptr) << c.reference;
        const auto& raw = xml->getAttributeValue (0);
        EXPECT_FALSE (SafeText::isWellFormed (raw)) << c.reference;

        const auto clean = SafeText::wellFormed (raw);
        const auto expected = fromCodePoints (U"  x" + c.text + U"y and the rest of the text");
        EXPECT_EQ (clean, expected) << c.reference;
        EXPECT_TRUE (SafeText::isWellFormed (clean)) << c.reference;
        expectWellFormed (clean, c.reference);
        expectStringOperationsAgree (clean, expected, c.reference);
    }

    const auto fine = juce::parseXML ("<a b=\"&#xD7FF;&#xE000;&#x10FFFF;&#233;\"/>");
    ASSERT_NE (fine, nullptr);
    EXPECT_TRUE (SafeText::isWellFormed (fine->getAttributeValue (0)));
    EXPECT_EQ (fine->getAttributeValue (0), fromCodePoints (U"\uD7FF\uE000\U0010FFFF\u00E9"));
}
