/*
 * Checks what a host sees of the processor: its fixed answers, its parameter list, how values snap
 * and are read from text, and which bus layouts it takes. Each test that needs a processor creates
 * its own, so no state passes between tests. Bus cases are built with layoutOf from the sets that
 * ambisonicLayout returns, and that function is itself compared with JUCE's own sets for orders 0
 * to 5. The last test follows an order set by the host through prepareToPlay and processBlock into
 * the encoder's state.
 */
#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

using Set = juce::AudioChannelSet;

namespace
{
    // Gives one bus in each direction, matching the processor's own bus counts; a test that wants
    // more adds them to the result.
    juce::AudioProcessor::BusesLayout layoutOf (const Set& in, const Set& out)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        return layout;
    }
}

TEST (ProcessorIdentity, FixedAnswers)
{
    auto p = createProcessor();
    EXPECT_EQ (p->getName(), "Orvisto");
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_TRUE (p->hasEditor());
    EXPECT_EQ (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getCurrentProgram(), 0);
    EXPECT_TRUE (p->getProgramName (0).isEmpty());
    // Program 5 does not exist, as there is just one, so the request must leave the current index
    // at 0.
    p->setCurrentProgram (5);
    EXPECT_EQ (p->getCurrentProgram(), 0);
    EXPECT_FALSE (p->supportsDoublePrecisionProcessing());
}

TEST (ProcessorIdentity, ParametersInIndexOrder)
{
    struct Expected { const char* id; const char* name; const char* label; float start, end, interval, def; };
    // The position in this table is the parameter index. Hosts and the gesture logs of the other
    // tests address parameters by that number, so inserting or reordering a parameter breaks them.
    const Expected expected[] {
        { "azimuth", "Azimuth", "deg", -180, 180, 0.5f, 0 },
        { "elevation", "Elevation", "deg", -90, 90, 0.5f, 0 },
        { "width", "Width", "deg", 0, 180, 0.5f, 0 },
        { "order", "Order", "", 1, 7, 1, 7 },
    };

    auto p = createProcessor();
    const auto& params = p->getParameters();
    ASSERT_EQ (params.size(), 4);

    for (int i = 0; i < 4; ++i)
    {
        auto* ranged = dynamic_cast<juce::AudioParameterFloat*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        const auto& e = expected[i];
        EXPECT_EQ (ranged->getParameterID(), e.id);
        EXPECT_EQ (ranged->getName (100), e.name);
        EXPECT_EQ (ranged->getLabel(), e.label);
        EXPECT_EQ (ranged->range.start, e.start);
        EXPECT_EQ (ranged->range.end, e.end);
        EXPECT_EQ (ranged->range.interval, e.interval);
        EXPECT_EQ (ranged->range.skew, 1.0f);
        EXPECT_FALSE (ranged->range.symmetricSkew);
        EXPECT_EQ (ranged->get(), e.def);
        // The cast goes through the base class because AudioParameterFloat keeps getDefaultValue
        // private. The result is normalised: for order the default is 1.0, which converts back to
        // 7.
        EXPECT_EQ (ranged->convertFrom0to1 (static_cast<juce::AudioProcessorParameter*> (ranged)->getDefaultValue()), e.def);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_EQ (ranged->getVersionHint(), 0);
    }
}

TEST (ProcessorIdentity, ValuesSnapToStepsAndClampToRange)
{
    auto p = createProcessor();
    struct Case { const char* id; float set, reads; };
    // Values are first held to the range and then snapped to its steps. For azimuth, 12.3 lies
    // 384.6 steps of 0.5 above -180, which rounds to 385 and so reads 12.5. Every result is a
    // multiple of 0.5, exact in a float, so a plain equality check works.
    const Case cases[] {
        { "azimuth", 200.0f, 180.0f }, { "azimuth", 12.3f, 12.5f }, { "azimuth", -400.0f, -180.0f },
        { "elevation", 45.2f, 45.0f }, { "width", -5.0f, 0.0f }, { "order", 3.0f, 3.0f }, { "order", 9.0f, 7.0f },
    };
    for (const auto& c : cases)
    {
        setParameter (*p, c.id, c.set);
        EXPECT_EQ (p->apvts.getRawParameterValue (c.id)->load(), c.reads) << c.id << " " << c.set;
    }
}

// A host may hand over a parameter's value as text, which the wrapper keeps as it came: read
// from well-formed text, and without JUCE's number parser overflowing its exponent.
TEST (ProcessorIdentity, ValuesGivenAsTextAreReadSafely)
{
    auto p = createProcessor();
    auto* azimuth = dynamic_cast<juce::RangedAudioParameter*> (p->apvts.getParameter ("azimuth"));
    ASSERT_NE (azimuth, nullptr);
    // The explicit end pointer keeps the bytes that follow an overlong NUL, which a terminator
    // search might cut off.
    const auto fromBytes = [] (const std::string& b)
    {
        return juce::String (juce::CharPointer_UTF8 (b.c_str()), juce::CharPointer_UTF8 (b.c_str() + b.size()));
    };

    struct Case { const char* what; juce::String text; float value; };
    // Numbers too large for the range end at its limits, so the huge exponent gives 180 and the
    // huge negative integer -180. Text that does not start with a number reads as 0 degrees. The
    // overlong NUL ends the number, so the 5 behind it does not turn 30 into 305.
    const Case cases[] {
        { "plain", "45", 45.0f },
        { "leading space and a unit", "  -12.5 deg", -12.5f },
        { "exponent", "1.2e1", 12.0f },
        { "an exponent beyond the int range", "1e99999999999", 180.0f },
        { "a negative one", "-1e-99999999999", 0.0f },
        { "an integer part beyond the int range", "-99999999999", -180.0f },
        { "an overlong NUL after the number", fromBytes ("30\xf0\x80\x80\x80" "5 and the rest"), 30.0f },
        { "a surrogate before it", fromBytes ("\xed\xa0\x80" "30"), 0.0f },
        { "nothing", "", 0.0f },
    };
    // getValueForText returns a normalised value, so it has to be converted back to degrees. Empty
    // text therefore comes out as 0.5 and not as 0, which would mean -180.
    for (const auto& c : cases)
        EXPECT_EQ (azimuth->convertFrom0to1 (azimuth->getValueForText (c.text)), c.value) << c.what;

    // What the parameter writes as text reads back as the same value.
    for (float v : { -180.0f, -12.5f, 0.0f, 0.5f, 179.5f })
        EXPECT_EQ (azimuth->convertFrom0to1 (azimuth->getValueForText (azimuth->getText (azimuth->convertTo0to1 (v), 100))), v) << v;
}

TEST (ProcessorIdentity, DefaultBusesAreStereoInAndSeventhOrderOut)
{
    auto p = createProcessor();
    ASSERT_EQ (p->getBusCount (true), 1);
    ASSERT_EQ (p->getBusCount (false), 1);
    EXPECT_EQ (p->getBus (true, 0)->getName(), "Stereo Input");
    EXPECT_EQ (p->getBus (false, 0)->getName(), "7th Order Output");
    EXPECT_EQ (p->getBus (true, 0)->getCurrentLayout(), Set::stereo());
    // An ambisonic set of order n has (n + 1) squared channels, so order 7 has 64.
    EXPECT_EQ (p->getBus (false, 0)->getCurrentLayout().size(), 64);
    EXPECT_TRUE (p->getBus (true, 0)->isEnabled());
    EXPECT_TRUE (p->getBus (false, 0)->isEnabled());
}

TEST (ProcessorIdentity, AmbisonicLayoutMatchesJuceWhereJuceSupportsIt)
{
    for (int order = 0; order <= 5; ++order)
        EXPECT_EQ (VoramaAudioProcessor::ambisonicLayout (order), Set::ambisonic (order)) << order;
    // Above order 5 only the channel count is checked: 7 squared and 8 squared.
    EXPECT_EQ (VoramaAudioProcessor::ambisonicLayout (6).size(), 49);
    EXPECT_EQ (VoramaAudioProcessor::ambisonicLayout (7).size(), 64);
}

TEST (ProcessorIdentity, LayoutCheck)
{
    auto p = createProcessor();
    auto amb = [] (int order) { return VoramaAudioProcessor::ambisonicLayout (order); };
    struct Case { Set in, out; bool accepted; };
    // Accepted are mono or stereo in and ambisonic orders 1 to 7 out. The channel types matter as
    // well as their number: 16 discrete channels are refused although order 3 also has 16.
    const Case cases[] {
        { Set::stereo(), amb (3), true },
        { Set::mono(), amb (1), true },
        { Set::stereo(), amb (7), true },
        { Set::mono(), amb (7), true },
        { Set::create5point1(), amb (3), false },
        { Set::disabled(), amb (3), false },
        { Set::stereo(), Set::stereo(), false },
        { Set::stereo(), amb (8), false },
        { Set::stereo(), amb (0), false },
        { Set::stereo(), Set::discreteChannels (16), false },
        { amb (1), amb (1), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (p->checkBusesLayoutSupported (layoutOf (c.in, c.out)), c.accepted)
            << c.in.getDescription() << " -> " << c.out.size() << " channels";
}

TEST (ProcessorIdentity, ExtraBusesDoNotChangeTheAnswer)
{
    auto p = createProcessor();
    for (bool mainAccepted : { true, false })
    {
        auto layout = layoutOf (Set::stereo(), mainAccepted ? VoramaAudioProcessor::ambisonicLayout (2) : Set::stereo());
        layout.inputBuses.add (Set::create7point1());
        layout.outputBuses.add (Set::discreteChannels (3));
        layout.outputBuses.add (Set::disabled());
        // Asks isBusesLayoutSupported directly, because checkBusesLayoutSupported first compares
        // the bus counts with the processor's own and would refuse both layouts for their extra
        // buses.
        EXPECT_EQ (p->isBusesLayoutSupported (layout), mainAccepted);
    }
}

TEST (ProcessorIdentity, HostSettingOrderThreeGivesThirdOrderEncoding)
{
    auto p = createProcessor();
    setParameter (*p, "order", 3.0f);
    p->prepareToPlay (48000.0, 32);
    // Order 3 needs (3 + 1) squared = 16 gains, although the output bus keeps its 64 channels.
    EXPECT_EQ (VoramaAudioProcessorTestAccess::leftGains (*p).size(), 16u);

    // JUCE passes input and output in one buffer, so it needs as many channels as the wider side,
    // here the 64 of the output. Its length matches the 32 samples given to prepareToPlay.
    juce::AudioBuffer<float> buffer (64, 32);
    buffer.clear();
    juce::MidiBuffer midi;
    p->processBlock (buffer, midi);
    EXPECT_EQ (VoramaAudioProcessorTestAccess::lastOrder (*p), 3.0f);
}
