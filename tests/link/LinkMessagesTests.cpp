// The message grammar, without sockets.
#include "link/LinkFrames.h"
#include "link/LinkMessages.h"
#include "processor/SafeText.h"

#include "LinkTestHelpers.h"

#include <climits>


// Each row pairs a builder's payload with its complete expected text, so a changed separator,
// field order or letter case fails even where the parser would still accept the message.
TEST (LinkMessages, BuildersWriteExactPayloads)
{
    const juce::String idA = juce::String::repeatedString ("a", 32);
    const juce::String idB = juce::String::repeatedString ("b", 32);

    struct Case { juce::MemoryBlock payload; std::string text; };
    // Separators are fixed and fields go in unescaped. An empty name therefore leaves two spaces
    // after TrackName, an empty colour leaves a trailing space, and the spaces inside a name
    // survive as typed. The literal for the non-ASCII name is split before "e" because a hex
    // escape would otherwise take that letter as another digit.
    const Case cases[] {
        { LinkMessages::newConnection (idA), "NewConnection " + idA.toStdString() },
        { LinkMessages::removeInstance (idA), "RemoveInstance " + idA.toStdString() },
        { LinkMessages::overlayOwner (idB), "OverlayOwner " + idB.toStdString() },
        { LinkMessages::overlayOwner ("none"), "OverlayOwner none" },
        { LinkMessages::overlayOwnerNone(), "OverlayOwner none" },
        { LinkMessages::sourceProperties (idA, idB, "45.0", "-10.5", "0.0", "My Track", "ff56c2ed"),
          "SourceProperties " + idA.toStdString() + " " + idB.toStdString() + " 45.0 -10.5 0.0 TrackName My Track TrackColour ff56c2ed" },
        { LinkMessages::sourceProperties (idA, idA, "1.0", "2.0", "3.0", "", ""),
          "SourceProperties " + idA.toStdString() + " " + idA.toStdString() + " 1.0 2.0 3.0 TrackName  TrackColour " },
        { LinkMessages::sourceProperties (idA, idA, "1.0", "2.0", "3.0", "  two  spaces ", "0"),
          "SourceProperties " + idA.toStdString() + " " + idA.toStdString() + " 1.0 2.0 3.0 TrackName   two  spaces  TrackColour 0" },
        { LinkMessages::overlay (idA, "1", "-20", "100", "500", "250", "1affffff", "0"),
          "Overlay " + idA.toStdString() + " 1 -20 100 500 250 1affffff 0" },
        { LinkMessages::sourceProperties (idA, idA, "0.0", "0.0", "0.0", juce::CharPointer_UTF8 ("Stra\xc3\x9f" "e"), "ff"),
          "SourceProperties " + idA.toStdString() + " " + idA.toStdString() + " 0.0 0.0 0.0 TrackName Stra\xc3\x9f" "e TrackColour ff" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (textOf (c.payload), c.text);
}

TEST (LinkMessages, FieldTextsOfValues)
{
    // The senders write the text of the held values: doubles as the framework writes a
    // var, flags as digits.
    struct Case { juce::var value; const char* text; };
    // A whole double keeps its decimal part (45.0 gives "45.0") while an int has none (500 gives
    // "500"), so the type held in the var decides the text that is sent.
    const Case cases[] {
        { 45.0, "45.0" }, { -180.0, "-180.0" }, { 10.5, "10.5" }, { 0.25, "0.25" },
        { true, "1" }, { false, "0" }, { 500, "500" }, { -20, "-20" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (juce::Value (c.value).toString(), c.text) << c.text;
}

// Each single space, tab, CR or LF ends a word and runs are not collapsed, so n separators give n
// + 1 words, some of them empty: "a\r\nb" has two separators and gives "a", "", "b". Empty text is
// the exception and gives no words. Keeping the empty words is what lets a track name with double
// spaces be put together again.
TEST (LinkMessages, SplittingIntoWords)
{
    struct Case { std::string text; std::vector<std::string> words; };
    const Case cases[] {
        { "", {} },
        { "Kind", { "Kind" } },
        { "a b", { "a", "b" } },
        { "a  b", { "a", "", "b" } },
        { "a\tb\rc\nd", { "a", "b", "c", "d" } },
        { "a ", { "a", "" } },
        { " a", { "", "a" } },
        { "a\r\nb", { "a", "", "b" } },
    };
    for (const auto& c : cases)
    {
        const auto words = LinkMessages::splitWords (blockOf (c.text));
        std::vector<std::string> got;
        for (const auto& w : words)
            got.push_back (w.toStdString());
        EXPECT_EQ (got, c.words) << c.text;
    }

    // An index past the end or below zero reads as an empty word, so fields can be looked up by
    // fixed position in a message that is too short.
    const auto words = LinkMessages::splitWords (blockOf ("a b"));
    EXPECT_EQ (LinkMessages::word (words, 2), "");
    EXPECT_EQ (LinkMessages::word (words, -1), "");
}

TEST (LinkMessages, IntegersAndReals)
{
    struct IntCase { const char* text; int value; };
    // Reading stops at the first character that cannot continue the integer: "42abc" gives 42 and
    // "499.9" gives 499. Text without leading digits gives 0, and values outside the int range
    // stick at its limits instead of wrapping.
    const IntCase ints[] {
        { "12", 12 }, { "-7", -7 }, { "+3", 3 }, { "42abc", 42 }, { "abc", 0 }, { "", 0 },
        { "499.9", 499 }, { "99999999999999", INT_MAX }, { "-99999999999999", INT_MIN },
    };
    for (const auto& c : ints)
        EXPECT_EQ (LinkMessages::integer (c.text), c.value) << c.text;

    struct RealCase { const char* text; double value; };
    // Exponents too long for an int still have to come out right: a huge positive one gives
    // infinity, a huge negative one gives 0, and leading zeros do not count as size, so
    // "-1e00000000000002" is -100. NaN in any letter case, with a sign, leading space or trailing
    // characters, becomes 0.
    const RealCase reals[] { { "45.0", 45.0 }, { "-10.5", -10.5 }, { "x", 0.0 }, { "", 0.0 }, { "1e3", 1000.0 },
                             { "5e5444444444444", std::numeric_limits<double>::infinity() },
                             { "5e-5444444444444", 0.0 }, { "-1e00000000000002", -100.0 },
                             { "nan", 0.0 }, { " -NaN", 0.0 }, { "+nAn5", 0.0 } };
    for (const auto& c : reals)
        EXPECT_DOUBLE_EQ (LinkMessages::real (c.text), c.value) << c.text;

    struct TruncCase { float value; int result; };
    // Truncation is towards zero, so -20.9 gives -20 and not -21. Converting an out-of-range float
    // or a NaN to int is undefined in C++, so those inputs need defined results: the nearest int
    // limit, or 0 for NaN.
    const TruncCase truncs[] { { 499.9f, 499 }, { -20.9f, -20 }, { 1e20f, INT_MAX }, { -1e20f, INT_MIN },
                               { std::numeric_limits<float>::quiet_NaN(), 0 } };
    for (const auto& c : truncs)
        EXPECT_EQ (LinkMessages::truncateToInt (c.value), c.result);
}

TEST (LinkMessages, OverlayFields)
{
    // Counting from the kind as word 0, the flag is word 2, the position words 3 and 4, the size
    // words 5 and 6, the colour word 7 and the last flag word 8. The size keeps its fraction,
    // whereas the position is read as integers.
    const auto f = LinkMessages::overlayFields (LinkMessages::splitWords (blockOf ("Overlay x 1 -5 7 499.9 250 ff00 1")));
    EXPECT_TRUE (f.open);
    EXPECT_EQ (f.position, juce::Point<int> (-5, 7));
    EXPECT_FLOAT_EQ (f.width, 499.9f);
    EXPECT_FLOAT_EQ (f.height, 250.0f);
    EXPECT_EQ (f.backgroundColour, "ff00");
    EXPECT_TRUE (f.isTopDown);

    // With the kind alone, every field falls back to false, zero or empty text instead of failing.
    const auto empty = LinkMessages::overlayFields (LinkMessages::splitWords (blockOf ("Overlay")));
    EXPECT_FALSE (empty.open);
    EXPECT_EQ (empty.position, juce::Point<int>());
    EXPECT_EQ (empty.backgroundColour, "");
    EXPECT_FALSE (empty.isTopDown);
}

TEST (LinkMessages, SourceRecordFromWords)
{
    struct Case { std::string text; const char* id; double azimuth; const char* name; const char* colour; };
    // The id comes from word 2, not word 1. The markers match in any letter case, and the first
    // TrackColour after the name ends it: "My trackcolour ff TrackColour 0" gives "My" and "ff".
    // The name's words are rejoined with single spaces, which turns tabs and newlines into spaces
    // but keeps "a  b" intact. Without a TrackColour marker the name stays empty too. Angles pass
    // through float, hence the expected (double) 10.3f.
    const Case cases[] {
        { "SourceProperties s i 45.0 1.0 2.0 TrackName Lead Vox TrackColour ff00ff00", "i", 45.0, "Lead Vox", "ff00ff00" },
        { "SourceProperties s i 1.0 1.0 2.0 TrackName  TrackColour ", "i", 1.0, "", "" },
        { "SourceProperties s i 1.0 1.0 2.0 TrackName a  b TrackColour 0", "i", 1.0, "a  b", "0" },
        { "SourceProperties s i 1.0 1.0 2.0 TrackName a\tb\nc TrackColour 0", "i", 1.0, "a b c", "0" },
        { "SourceProperties s i 1.0 1.0 2.0 TrackName My trackcolour ff TrackColour 0", "i", 1.0, "My", "ff" },
        { "SourceProperties s i 1.0 1.0 2.0 trackname x TRACKCOLOUR 12", "i", 1.0, "x", "12" },
        { "SourceProperties s i 1.0 1.0 2.0 TrackName no colour", "i", 1.0, "", "" },
        { "SourceProperties s i 1.0 1.0 2.0 TrackColour 12", "i", 1.0, "", "12" },
        { "SourceProperties s i 10.3", "i", (double) 10.3f, "", "" },
        { "SourceProperties", "", 0.0, "", "" },
        // JUCE's var turns a NaN into text through an undefined int conversion.
        { "SourceProperties s i nan -NaN nAn TrackName a TrackColour 0", "i", 0.0, "a", "0" },
    };
    for (const auto& c : cases)
    {
        const auto r = LinkMessages::sourceRecord (LinkMessages::splitWords (blockOf (c.text)));
        EXPECT_EQ (r.id.toString(), c.id) << c.text;
        EXPECT_DOUBLE_EQ ((double) r.azimuth.getValue(), c.azimuth) << c.text;
        // Even a missing or NaN angle must hold some text, otherwise the record would be sent on
        // with an empty field.
        for (const auto* angle : { &r.azimuth, &r.elevation, &r.width })
            EXPECT_TRUE (angle->toString().isNotEmpty()) << c.text;   // as the record goes out again
        EXPECT_EQ (r.trackName.toString(), c.name) << c.text;
        EXPECT_EQ (r.colour.toString(), c.colour) << c.text;
    }
}

// The decoder's own table, with the cases that were here, is SafeText.Utf8DecodingTable
// (tests/processor/SafeTextTests.cpp); here, that a frame's words come from it.
TEST (LinkMessages, MalformedUtf8BecomesReplacementCharacters)
{
    const juce::String r = juce::String::charToString ((juce::juce_wchar) 0xfffd);

    // None of these five bytes can begin or continue a valid sequence, so each becomes its own
    // replacement character and the word has length 5.
    const auto words = LinkMessages::splitWords (blockOf ("NewConnection \xf8\xff\xff\xff\xff"));
    ASSERT_EQ (words.size(), 2);
    EXPECT_EQ (words[1].length(), 5);

    // An overlong NUL (which JUCE's stepping reads as the end of the text) and a surrogate are
    // replacement characters inside their words, and the words after them are there.
    const auto named = LinkMessages::splitWords (blockOf ("SourceProperties x x 1.0 2.0 3.0 TrackName a\xf0\x80\x80\x80" "b "
                                                          "c\xed\xa0\x80 TrackColour ff"));
    // A decoder that stopped at the overlong NUL would lose the later words, so the count is
    // asserted before they are indexed. Replacement is per byte: four for the overlong NUL, three
    // for the surrogate.
    ASSERT_EQ (named.size(), 11);
    EXPECT_EQ (named[7], "a" + r + r + r + r + "b");
    EXPECT_EQ (named[8], "c" + r + r + r);
    EXPECT_EQ (named[10], "ff");
    const auto record = LinkMessages::sourceRecord (named);
    EXPECT_EQ (record.trackName.toString(), "a" + r + r + r + r + "b c" + r + r + r);
    // Trimming, cutting and searching step through the characters, so this shows that the text
    // after the replaced bytes can still be reached: dropping "a" and everything up to "b" leaves
    // the second word with its leading space.
    EXPECT_EQ (record.trackName.toString().trimStart().substring (1).fromFirstOccurrenceOf ("b", false, false),
               " c" + r + r + r);
}

TEST (LinkFrames, HeadersAreWrittenAndCheckedWithoutSockets)
{
    std::vector<char> bytes;
    // Appending adds to what the buffer already holds, so two frames end up back to back, and an
    // empty payload still gets a header.
    LinkFrames::append (bytes, "abc", 3);
    LinkFrames::append (bytes, "", 0);
    EXPECT_EQ (std::string (bytes.begin(), bytes.end()), frame ("abc") + frame (""));

    struct Case { std::string header; int length; };
    // The length limit is inclusive: 1048576 is taken and 1048577 is refused. Refusal is -1
    // because 0 is a valid length for an empty payload. Lengths with the top bit set would turn
    // negative as a signed 32-bit value, so they are covered as well.
    const Case cases[] {
        { frameHeader (0), 0 },
        { frameHeader (300), 300 },
        { frameHeader (1u << 20), 1 << 20 },                 // the largest payload taken
        { frameHeader ((1u << 20) + 1), -1 },
        { frameHeader (0x7FFFFFF0u), -1 },
        { frameHeader (0x80000000u), -1 },
        { frameHeader (0xFFFFFFFFu), -1 },
        { frameHeader (3, 0x12345678), -1 },                  // another magic
        { frameHeader (3, 0x2C9EB4F2), -1 },                  // the magic in the wrong byte order
    };
    // Only a pointer is passed, without a size, so the caller must already hold a complete header.
    for (const auto& c : cases)
        EXPECT_EQ (LinkFrames::payloadLength (c.header.data()), c.length) << c.length;
}
