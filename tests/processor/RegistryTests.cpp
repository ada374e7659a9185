// The records of every instance's source and the registry operations.
#include "LinkTestHelpers.h"
#include "processor/HostNotificationLog.h"

#include "processor/ColourText.h"
#include "processor/SafeText.h"

#include <thread>

// The test host's entry point for an overlay drag (built with ORVISTO_TEST_ENTRY_POINTS).
extern "C" int orvistoDragSource (const char* id, double azimuth, double elevation);
// Called with a null buffer and size 0, it returns the length of the text without its terminator.
// With a real buffer it returns the number of bytes written, again without the terminator.
extern "C" int orvistoDescribeInstances (char* buffer, int size);

namespace
{
    float parameterValue (VoramaAudioProcessor& p, const char* id)
    {
        return p.apvts.getRawParameterValue (id)->load();
    }

    // The name and colour are fixed and not empty, so a test can tell whether they were copied
    // along with the angles.
    SourceProperties recordFor (const juce::String& id, double azimuth, double elevation, double width)
    {
        SourceProperties r;
        r.id = id;
        r.azimuth = azimuth;
        r.elevation = elevation;
        r.width = width;
        r.trackName = "Name";
        r.colour = "ff00";
        return r;
    }
}

TEST (ColourText, HexWithoutLeadingZeros)
{
    struct Case { juce::uint32 argb; const char* text; };
    // A zero alpha is not written out: 0xff00 becomes "ff00", and zero itself keeps a single
    // digit. Each text must also read back as the same number.
    const Case cases[] { { 0xff56c2ed, "ff56c2ed" }, { 0xff00, "ff00" }, { 0, "0" }, { 0x1affffff, "1affffff" },
                         { 0x80000000, "80000000" } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (ColourText::toText (c.argb), c.text);
        EXPECT_EQ (ColourText::fromText (c.text), c.argb);
    }
    // Reading is more lenient than writing. Leading zeros are accepted, characters that are not
    // hex digits are skipped, so "#ff-00" gives ff00, and empty text gives 0.
    EXPECT_EQ (ColourText::fromText ("00ff00"), 0xff00u);
    EXPECT_EQ (ColourText::fromText ("#ff-00"), 0xff00u);
    EXPECT_EQ (ColourText::fromText (""), 0u);
}

TEST (Records, CopiesAreLiveViews)
{
    auto p = createProcessor();
    // Both copies are taken before the writes below and must still show them. Code that needs a
    // snapshot has to read the values out, since copying the struct does not freeze them.
    const OverlaySettings overlayCopy = p->overlaySettings;
    SourceProperties ownCopy = p->ownSourceProperties;

    p->setOverlaySize (640, 480, false);
    p->overlaySettings.owner = "someone";
    p->ownSourceProperties.trackName = "Drums";
    p->ownSourceProperties.azimuth = 12.5;

    EXPECT_EQ ((int) overlayCopy.width.getValue(), 640);
    EXPECT_EQ (overlayCopy.owner.toString(), "someone");
    EXPECT_EQ (ownCopy.trackName.toString(), "Drums");
    EXPECT_EQ ((double) ownCopy.azimuth.getValue(), 12.5);

    // Writing through the copy changes the record it came from.
    ownCopy.colour.setValue ("ff");
    EXPECT_EQ (p->ownSourceProperties.colour.toString(), "ff");
}

TEST (Records, ConstructionValues)
{
    auto p = createProcessor();
    const auto& o = p->overlaySettings;
    EXPECT_FALSE ((bool) o.open.getValue());
    EXPECT_EQ ((int) o.screenX.getValue(), 100);
    EXPECT_EQ ((int) o.screenY.getValue(), 100);
    EXPECT_EQ ((int) o.width.getValue(), 500);
    EXPECT_EQ ((int) o.height.getValue(), 250);
    // This text marks the overlay as unowned, and claimOverlayIfUnowned sends its claim while it
    // is set.
    EXPECT_EQ (o.owner.toString(), "none");
    EXPECT_EQ (o.backgroundColour.toString(), "1affffff");
    EXPECT_FALSE ((bool) o.isTopDown.getValue());

    const auto& own = p->ownSourceProperties;
    EXPECT_EQ (own.id.toString(), idOf (*p));
    // The text form matters: a stored integer would print as "0", while the link's frames carry
    // "0.0".
    EXPECT_EQ (own.azimuth.toString(), "0.0");
    EXPECT_TRUE (own.trackName.toString().isEmpty());
    EXPECT_TRUE (own.colour.toString().isEmpty());
    EXPECT_FALSE (p->isSendingSuppressed());
}

TEST (Registry, AddAndRemove)
{
    auto p = createProcessor();
    const int base = numSourcesOf (*p);
    const juce::StringArray before = registryIds (*p);

    struct Step { char op; const char* id; std::vector<const char*> expected; };
    // The steps build on one another, and each list gives the full registry in order after its
    // step. New entries go to the end, and adding a known id neither duplicates nor moves it.
    const Step steps[] {
        { '-', "nobody", {} },          // removing from an empty registry changes nothing
        { '+', "a", { "a" } },
        { '+', "b", { "a", "b" } },
        { '+', "a", { "a", "b" } },     // already present
        { '+', "A", { "a", "b", "A" } },// identifiers are case-sensitive
        { '+', "c", { "a", "b", "A", "c" } },
        { '-', "b", { "a", "A", "c" } },// a middle entry: the later ones keep their order
        { '-', "zzz", { "a", "A", "c" } },
        { '-', "a", { "A", "c" } },
    };

    // The table starts from an empty registry. No messages have been pumped yet, so not even the
    // instance's own entry is there.
    ASSERT_EQ (base, 0);
    ASSERT_TRUE (before.isEmpty());
    for (const auto& s : steps)
    {
        if (s.op == '+')
            p->addSource (s.id);
        else
            p->removeSource (s.id);

        juce::StringArray expected;
        for (auto* id : s.expected)
            expected.add (id);
        EXPECT_EQ (registryIds (*p), expected) << s.op << s.id;
        EXPECT_EQ (numSourcesOf (*p), expected.size()) << s.op << s.id;
    }
}

TEST (Registry, NewEntryHoldsOnlyItsIdentifier)
{
    auto p = createProcessor();
    p->addSource ("x");
    auto* e = p->sources.getLast();
    EXPECT_EQ (e->id.toString(), "x");
    // The angles of a new entry are void, not 0.0 as in the own record at construction, and its
    // empty colour text reads as 0.
    EXPECT_TRUE (e->azimuth.getValue().isVoid());
    EXPECT_TRUE (e->trackName.toString().isEmpty());
    EXPECT_EQ (ColourText::fromText (e->colour.toString()), 0u);
}

TEST (Registry, UpdateCopiesHeldValuesIntoTheEntry)
{
    auto p = createProcessor();
    p->addSource ("x");
    // Not const, because the test changes it after the update to show that the entry does not
    // follow.
    auto record = recordFor ("x", 30.0, -10.0, 20.0);
    p->updateSourceInList (record);

    auto* e = p->sources.getLast();
    EXPECT_EQ ((double) e->azimuth.getValue(), 30.0);
    EXPECT_EQ ((double) e->elevation.getValue(), -10.0);
    EXPECT_EQ ((double) e->width.getValue(), 20.0);
    EXPECT_EQ (e->trackName.toString(), "Name");
    EXPECT_EQ (e->colour.toString(), "ff00");

    // Values, not shared values: a later change of the record does not reach the entry.
    record.azimuth = 99.0;
    EXPECT_EQ ((double) e->azimuth.getValue(), 30.0);

    // An identifier without an entry changes nothing.
    p->updateSourceInList (recordFor ("unknown", 1.0, 1.0, 1.0));
    EXPECT_EQ (p->sources.size(), 1);
}

TEST (Registry, OwnIdentifierMovesOwnParametersInsideGestures)
{
    // Each parameter whose legal value changes, in the order azimuth (0), elevation (1),
    // width (2), inside a gesture of its own; one that keeps its value is not touched.
    struct Case { double azimuth, elevation, width; float expAz, expEl, expW; const char* heard; };
    // The cases share one processor, so each starts from the values the last one left. Halfway
    // values go up: 10.25 becomes 10.5 and -10.25 becomes -10.0. In the fifth case width -3 is
    // held to 0, which it already was, so no gesture for parameter 2 is heard. The NaN azimuth
    // stays at -10.0 while the other two angles still move.
    const Case cases[] {
        { 200.0, 0.0, 0.0, 180.0f, 0.0f, 0.0f, "+0=0-0" },
        { 10.3, 0.0, 0.0, 10.5f, 0.0f, 0.0f, "+0=0-0" },
        { 10.25, 0.0, 0.0, 10.5f, 0.0f, 0.0f, "" },   // the same legal value
        { 10.2, 0.0, 0.0, 10.0f, 0.0f, 0.0f, "+0=0-0" },
        { -400.0, 95.0, -3.0, -180.0f, 90.0f, 0.0f, "+0=0-0+1=1-1" },
        { -10.25, -45.3, 179.9, -10.0f, -45.5f, 180.0f, "+0=0-0+1=1-1+2=2-2" },
        { std::numeric_limits<double>::quiet_NaN(), 12.0, 3.0, -10.0f, 12.0f, 3.0f, "+1=1-1+2=2-2" },   // no legal step: stays
    };

    auto p = createProcessor();

    // Without an entry for this instance nothing moves.
    p->updateSourceInList (recordFor (idOf (*p), 50.0, 0.0, 0.0));
    EXPECT_EQ (parameterValue (*p, "azimuth"), 0.0f);

    p->addSource (idOf (*p));

    // Hears the same events from the parameters themselves that HostNotificationLog hears from the
    // processor. Both logs are compared with the same text, so the two routes have to agree.
    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int index, float) override { log << "=" << index; }
        void parameterGestureChanged (int index, bool starting) override { log << (starting ? "+" : "-") << index; }
        juce::String log;
    } counter;
    for (auto* param : p->getParameters())
        param->addListener (&counter);

    HostNotificationLog host (*p);

    for (const auto& c : cases)
    {
        counter.log.clear();
        p->updateSourceInList (recordFor (idOf (*p), c.azimuth, c.elevation, c.width));
        EXPECT_EQ (parameterValue (*p, "azimuth"), c.expAz) << c.azimuth;
        EXPECT_EQ (parameterValue (*p, "elevation"), c.expEl) << c.elevation;
        EXPECT_EQ (parameterValue (*p, "width"), c.expW) << c.width;
        EXPECT_EQ (counter.log, c.heard) << c.azimuth;
        EXPECT_EQ (host.take(), c.heard) << c.azimuth;
    }

    // The counter is a local destroyed before the processor, so it has to be taken off each
    // parameter or they would keep a dangling pointer.
    for (auto* param : p->getParameters())
        param->removeListener (&counter);
}

TEST (Registry, SuppressSendingIsSafeAcrossThreads)
{
    auto p = createProcessor();
    std::atomic<bool> stop { false };
    // Sends without pause while the main thread switches suppression on and off, so the flag is
    // read and written at the same time.
    std::thread reader ([&] { while (! stop) p->connectionManager.sendSourceProperties (p->ownSourceProperties); });
    for (int i = 0; i < 2000; ++i)
        p->setSuppressSending ((i & 1) != 0);
    stop = true;
    reader.join();
    // The loop ends on i = 1999, which is odd, so sending is still suppressed at this point.
    p->setSuppressSending (false);
    EXPECT_FALSE (p->isSendingSuppressed());
}

TEST (SafeText, NumbersReadAsBeforeWhereThatWasDefined)
{
    struct Case { const char* text; const char* safe; };
    // Integer parts beyond the limit become 2147483647 with their sign, so -2147483648 also
    // changes by one, while a fraction stays as written. Leading zeros do not count towards the
    // size. Exponents are cut to 9999, keeping their sign and the case of the E. In "ffe12345" no
    // number comes before the e, so the text is left alone.
    const Case cases[] {
        { "45.0", "45.0" }, { "-20.9", "-20.9" }, { "  12 rest", "  12 rest" }, { "abc", "abc" }, { "", "" },
        { "2147483647", "2147483647" }, { "-2147483648", "-2147483647" }, { "99999999999.5", "2147483647.5" },
        { "000000000001", "000000000001" }, { "1e308", "1e308" }, { "5e544444", "5e9999" }, { "-1.5E-123456", "-1.5E-9999" },
        { "ffe12345", "ffe12345" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SafeText::numberForParsing (c.text), c.safe) << c.text;

    struct Hex { const char* text; juce::uint32 value; };
    // Only the low 32 bits remain of a longer text: the ten digits of "fffffffff1" keep their last
    // eight. Text without a hex digit gives 0.
    const Hex hex[] { { "ff56c2ed", 0xff56c2ed }, { "fffffffff1", 0xfffffff1 }, { "#12-34", 0x1234 }, { "", 0 }, { "xyz", 0 } };
    for (const auto& h : hex)
        EXPECT_EQ (ColourText::fromText (h.text), h.value) << h.text;
}

// The test host's drag entry point takes an identifier as bytes from another module: read
// as UTF-8 safely, an ill-formed one matches nothing and touches no memory it does not own.
TEST (Registry, TheDragEntryPointReadsItsIdentifierSafely)
{
    auto p = createProcessor();
    p->addSource ("abc");
    ASSERT_EQ (p->sources.size(), 1);

    // The part before the overlong NUL equals the existing id, so a reader that stopped there
    // would find the entry and return 1.
    EXPECT_EQ (orvistoDragSource ("abc\xf0\x80\x80\x80 and more bytes after the overlong NUL", 10.0, 20.0), 0);
    EXPECT_EQ (orvistoDragSource ("ab\xe0\x80\x80", 10.0, 20.0), 0);
    EXPECT_EQ (orvistoDragSource (nullptr, 10.0, 20.0), 0);
    // The entry's angle was never set and a void value casts to 0.0, so this shows that none of
    // the three calls wrote to it.
    EXPECT_EQ ((double) p->sources[0]->azimuth.getValue(), 0.0);

    EXPECT_EQ (orvistoDragSource ("abc", 10.0, 20.0), 1);
    EXPECT_EQ ((double) p->sources[0]->azimuth.getValue(), 10.0);
    EXPECT_EQ ((double) p->sources[0]->elevation.getValue(), 20.0);
}

// The test host's report entry point cuts a text too long for the buffer before a character,
// never inside one.
TEST (Registry, TheReportEntryPointCutsBetweenCharacters)
{
    auto p = createProcessor();
    p->addSource ("abc");
    // The name holds a two-byte and a four-byte character, so a cut can fall inside either. The
    // literal is split before the e so that the hex escape does not take it in.
    p->sources[0]->trackName = juce::String (juce::CharPointer_UTF8 ("Stra\xc3\x9f" "e \xf0\x9f\x8e\xb5"));

    // The first call only measures; the second gets one byte more than that length, for the
    // terminator.
    const auto length = orvistoDescribeInstances (nullptr, 0);
    std::vector<char> whole ((size_t) length + 1);
    ASSERT_EQ (orvistoDescribeInstances (whole.data(), length + 1), length);
    const std::string text (whole.data());
    const auto sharpS = text.find ("\xc3\x9f");
    const auto note = text.find ("\xf0\x9f\x8e\xb5");
    ASSERT_NE (sharpS, std::string::npos);
    ASSERT_NE (note, std::string::npos);

    struct Case { size_t room; size_t written; };
    // Room counts the text bytes without the terminator. One byte of room past sharpS cannot hold
    // its two-byte character, so the text stops before it; two bytes can. For the four-byte note,
    // 1 and 3 bytes are too few and 4 are enough.
    const Case cases[] { { sharpS + 1, sharpS }, { sharpS + 2, sharpS + 2 }, { note + 1, note }, { note + 3, note },
                         { note + 4, note + 4 } };
    for (const auto& c : cases)
    {
        // Filled with x so that the terminator has to come from the call; the string comparison
        // below relies on it.
        std::vector<char> buffer (c.room + 1, 'x');
        EXPECT_EQ (orvistoDescribeInstances (buffer.data(), (int) c.room + 1), (int) c.written) << c.room;
        EXPECT_EQ (std::string (buffer.data()), text.substr (0, c.written)) << c.room;
    }
}
