/*
 * Runs a complete processor through parameter changes and blocks and compares the ambisonic
 * channels it writes with gains taken directly from the spherical harmonic encoder. Rig sets the
 * bus layout, prepares the processor and feeds it blocks; the processor carries its gains and last
 * direction from one block to the next, so the order of calls matters in each test. A block after
 * a direction change ramps from the old gains to the new ones. Tests of steady gains therefore run
 * one block to settle and check the following one, while the ramp tests look at the first.
 */
#include "ProcessorTestAccess.h"

#include "encoding/SphericalHarmonicEncoder.h"

#include <gtest/gtest.h>

namespace
{
    // Yields (order + 1)^2 gains, 4 for first order. The tests rely on index 0 being the
    // omnidirectional part, 1 Y, 2 Z and 3 X, with Y positive at azimuth +90.
    std::vector<float> gainsOf (float azimuth, float elevation, int order)
    {
        std::vector<float> g;
        SphericalHarmonicEncoder::encodeDirection (azimuth, elevation, order, g);
        return g;
    }

    struct Rig
    {
        // Preparation happens here with the default parameters, front direction and order 7.
        // Whatever a test sets afterwards is a change the next block has to pick up, unless the
        // test prepares again.
        explicit Rig (int numInputs = 2, int outputOrder = 7, int blockSize = 64)
            : processor (createProcessor()), maxBlock (blockSize)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (numInputs == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
            layout.outputBuses.add (VoramaAudioProcessor::ambisonicLayout (outputOrder));
            EXPECT_TRUE (processor->setBusesLayout (layout));
            // The buffer must hold the inputs as well as all outputs: stereo into order 1 needs
            // max (2, 4) = 4 channels.
            channels = juce::jmax (numInputs, (outputOrder + 1) * (outputOrder + 1));
            processor->prepareToPlay (48000.0, blockSize);
        }

        void set (const char* id, float value) { setParameter (*processor, id, value); }

        // Feeds constant or ramped input and returns the block the processor wrote.
        juce::AudioBuffer<float> run (int numSamples, std::function<float (int, int)> input)
        {
            juce::AudioBuffer<float> buffer (channels, numSamples);
            // Channels without input start at 99, so anything the processor fails to overwrite
            // stands out.
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < numSamples; ++i)
                    buffer.setSample (ch, i, ch < processor->getTotalNumInputChannels() ? input (ch, i) : 99.0f);
            juce::MidiBuffer midi;
            processor->processBlock (buffer, midi);
            return buffer;
        }

        juce::AudioBuffer<float> runConstant (int numSamples, float left = 1.0f, float right = 1.0f)
        {
            // With a mono layout only channel 0 asks for input, so right has no effect.
            return run (numSamples, [=] (int ch, int) { return ch == 0 ? left : right; });
        }

        std::unique_ptr<VoramaAudioProcessor> processor;
        int maxBlock;
        int channels = 0;
    };
}

TEST (BlockEncoding, PrepareComputesGainsOfBothPointsAndSizesTheWorkBuffer)
{
    Rig rig;
    rig.set ("azimuth", 40.0f);
    rig.set ("width", 60.0f);
    rig.set ("order", 4.0f);
    rig.processor->prepareToPlay (44100.0, 100);

    // Half the width goes to each side of the azimuth: 40 + 30 = 70 for the left point and 40 - 30
    // = 10 for the right.
    EXPECT_EQ (VoramaAudioProcessorTestAccess::leftGains (*rig.processor), gainsOf (70.0f, 0.0f, 4));
    EXPECT_EQ (VoramaAudioProcessorTestAccess::rightGains (*rig.processor), gainsOf (10.0f, 0.0f, 4));
    // The target vector has room for order 7 although order 4 needs only 25 gains.
    EXPECT_EQ (VoramaAudioProcessorTestAccess::targetGains (*rig.processor).size(), 64u);
    EXPECT_EQ (VoramaAudioProcessorTestAccess::workBufferSamples (*rig.processor), 100);
}

TEST (BlockEncoding, StereoAtFrontFirstOrder)
{
    Rig rig (2, 1, 16);
    rig.set ("order", 1.0f);
    // No settling block is needed: only the order changed, and that switches without a ramp. At
    // the front W and X have gain 1, so each is (0.25 + 0.75) * 0.5 = 0.5.
    const auto out = rig.runConstant (16, 0.25f, 0.75f);

    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (out.getSample (0, i), 0.5f);
        EXPECT_EQ (out.getSample (1, i), 0.0f);
        EXPECT_EQ (out.getSample (2, i), 0.0f);
        EXPECT_EQ (out.getSample (3, i), 0.5f);
    }
}

TEST (BlockEncoding, MonoFeedsBothPoints)
{
    Rig rig (1, 3, 32);
    rig.set ("order", 3.0f);
    rig.set ("azimuth", 30.0f);
    rig.set ("elevation", 10.0f);
    rig.runConstant (32); // ramps away from the front
    const auto out = rig.run (32, [] (int, int i) { return 0.01f * (float) i - 0.1f; });

    const auto g = gainsOf (30.0f, 10.0f, 3);
    // At width 0 both points share one gain, and (g * x + g * x) * 0.5 is exactly g * x, so
    // equality can be strict.
    for (int k = 0; k < 16; ++k)
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ (out.getSample (k, i), g[(size_t) k] * (0.01f * (float) i - 0.1f)) << k << " " << i;

    // At width 180 the two points sit at azimuth +-90 around the source.
    rig.set ("width", 180.0f);
    rig.set ("azimuth", 0.0f);
    rig.set ("elevation", 0.0f);
    // Settles the ramp to the new width and direction before the steady block is measured.
    rig.runConstant (32);
    const auto wide = rig.runConstant (32, 0.5f);
    const auto left = gainsOf (90.0f, 0.0f, 3), right = gainsOf (-90.0f, 0.0f, 3);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ (wide.getSample (k, 5), (0.5f * left[(size_t) k] + 0.5f * right[(size_t) k]) * 0.5f) << k;
    EXPECT_NEAR (wide.getSample (1, 0), 0.0f, 1e-6f); // Y cancels
    EXPECT_EQ (wide.getSample (0, 0), 0.5f);
}

TEST (BlockEncoding, OnlyTheChannelsOfTheOrderCarrySignal)
{
    Rig seventh (2, 7, 16);
    seventh.set ("order", 3.0f);
    seventh.set ("azimuth", 25.0f);
    seventh.set ("elevation", 35.0f);
    seventh.runConstant (16);
    auto out = seventh.runConstant (16, 1.0f, 1.0f);
    const auto g3 = gainsOf (25.0f, 35.0f, 3);
    // Order 3 fills (3 + 1)^2 = 16 channels; the other 48 of the seventh-order bus must be silent.
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ (out.getSample (k, 7), k < 16 ? g3[(size_t) k] : 0.0f) << k;

    Rig third (2, 3, 16);
    third.set ("azimuth", 25.0f);
    third.set ("elevation", 35.0f);
    third.runConstant (16);
    out = third.runConstant (16, 1.0f, 1.0f);
    // The opposite limit: the order stays at 7 but the bus has 16 channels, which must carry the
    // first 16 gains of order 7.
    const auto g7 = gainsOf (25.0f, 35.0f, 7);
    ASSERT_EQ (out.getNumChannels(), 16);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ (out.getSample (k, 3), g7[(size_t) k]) << k;
}

TEST (BlockEncoding, FirstBlockRampsFromTheFront)
{
    Rig rig (1, 1, 64);
    rig.set ("order", 1.0f);
    rig.set ("azimuth", 90.0f);
    const auto out = rig.runConstant (64);

    // Y runs from 0 towards 1 in equal steps; the last sample is one step short.
    const float target = gainsOf (90.0f, 0.0f, 1)[1];
    const float step = target / 64.0f;
    // The expected gain is accumulated in single precision, one step per sample, as the processor
    // does. Computing i * step instead could round differently and break the exact comparison.
    float g = 0.0f;
    for (int i = 0; i < 64; ++i)
    {
        ASSERT_EQ (out.getSample (1, i), g) << i;
        g += step;
    }
    EXPECT_NEAR (out.getSample (1, 63), target - step, 1e-6f);

    // The next block starts at the new gain and stays there.
    const auto next = rig.runConstant (64);
    // The block must start from the encoded target itself, not from the sum the ramp arrived at,
    // which may differ by rounding.
    EXPECT_EQ (next.getSample (1, 0), target);
    EXPECT_EQ (next.getSample (1, 63), target);
}

TEST (BlockEncoding, DirectionChangeOverSeveralBlocksRampsBlockByBlock)
{
    Rig rig (1, 1, 32);
    rig.set ("order", 1.0f);
    rig.runConstant (32);

    float previous = 1.0f; // X at the front
    for (float azimuth : { 30.0f, 60.0f, 90.0f })
    {
        // Each block takes over where the last one aimed. From 0 to 30 degrees X goes from 1
        // towards 0.866, about -0.0042 per sample, and the next block begins at exactly the 30
        // degree gain.
        rig.set ("azimuth", azimuth);
        const auto out = rig.runConstant (32);
        const float target = gainsOf (azimuth, 0.0f, 1)[3];
        const float step = (target - previous) / 32.0f;
        EXPECT_EQ (out.getSample (3, 0), previous);
        EXPECT_NEAR (out.getSample (3, 31), target - step, 1e-6f);
        previous = target;
    }
}

TEST (BlockEncoding, OrderChangeSwitchesAtOnceAtTheOldDirection)
{
    Rig rig (1, 7, 32);
    rig.set ("azimuth", 50.0f);
    rig.set ("order", 2.0f);
    rig.runConstant (32);
    // The first block ramps to azimuth 50, the second holds it, so the order change below starts
    // from a settled direction.
    rig.runConstant (32);

    rig.set ("order", 5.0f);
    auto out = rig.runConstant (32);
    const auto g5 = gainsOf (50.0f, 0.0f, 5);
    for (int k = 0; k < 64; ++k)
        for (int i : { 0, 31 })
            EXPECT_EQ (out.getSample (k, i), k < 36 ? g5[(size_t) k] : 0.0f) << k;

    // Order and direction together: the new order at the old direction, then the ramp.
    rig.set ("order", 3.0f);
    rig.set ("azimuth", -20.0f);
    out = rig.runConstant (32);
    const auto from = gainsOf (50.0f, 0.0f, 3), to = gainsOf (-20.0f, 0.0f, 3);
    for (int k = 0; k < 16; ++k)
    {
        EXPECT_EQ (out.getSample (k, 0), from[(size_t) k]) << k;
        // After 31 of 32 steps the gain is still one step short of its target; the tolerance
        // covers the rounding of the accumulated ramp.
        EXPECT_NEAR (out.getSample (k, 31), from[(size_t) k] + 31.0f * (to[(size_t) k] - from[(size_t) k]) / 32.0f, 1e-5f) << k;
    }
    for (int k = 16; k < 64; ++k)
        EXPECT_EQ (out.getSample (k, 10), 0.0f) << k;
}

TEST (BlockEncoding, EmptyBlockTakesOverTheNewDirection)
{
    Rig rig (1, 1, 32);
    rig.set ("order", 1.0f);
    rig.runConstant (32);
    rig.set ("azimuth", 90.0f);
    // With no samples there is nothing to ramp over, yet the new direction must become the current
    // one. The next block then starts at its gain with no ramp.
    rig.runConstant (0);

    EXPECT_EQ (VoramaAudioProcessorTestAccess::lastAzimuth (*rig.processor), 90.0f);
    EXPECT_EQ (VoramaAudioProcessorTestAccess::leftGains (*rig.processor), gainsOf (90.0f, 0.0f, 1));
    const auto out = rig.runConstant (32);
    EXPECT_EQ (out.getSample (1, 0), gainsOf (90.0f, 0.0f, 1)[1]);
}

TEST (BlockEncoding, ReprepareReachesAChangedDirectionWithoutRamp)
{
    Rig rig (1, 1, 32);
    rig.set ("order", 1.0f);
    rig.runConstant (32);
    rig.set ("azimuth", -90.0f);
    // Preparing encodes the gains for the current parameters and records them as the last values,
    // so the next block finds no change and holds -90 from its first sample.
    rig.processor->prepareToPlay (48000.0, 48);
    const auto out = rig.runConstant (48);
    EXPECT_EQ (out.getSample (1, 0), gainsOf (-90.0f, 0.0f, 1)[1]);
}

// What changes between a prepareToPlay and the next block is reached by that block, and the
// gains read are always those of the order encoded.
TEST (BlockEncoding, ChangesAfterAReprepareReachTheNextBlock)
{
    {
        SCOPED_TRACE ("direction: 0, 90, prepare, back to 0");
        Rig rig (1, 1, 32);
        rig.set ("order", 1.0f);
        rig.runConstant (32);
        rig.set ("azimuth", 90.0f);
        rig.processor->prepareToPlay (48000.0, 32);
        rig.set ("azimuth", 0.0f);

        // Y ramps from where the preparation put it back to the front.
        const auto out = rig.runConstant (32);
        // The preparation must record 90 as the last direction. If 0 were still on record, the
        // block would see no change and keep playing the gains for 90.
        EXPECT_EQ (out.getSample (1, 0), gainsOf (90.0f, 0.0f, 1)[1]);
        const auto next = rig.runConstant (32);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ (next.getSample (k, 31), gainsOf (0.0f, 0.0f, 1)[(size_t) k]) << k;
    }
    {
        SCOPED_TRACE ("order: 5, prepare at 3, back to 5");
        Rig rig (1, 7, 32);
        rig.set ("order", 5.0f);
        rig.runConstant (32);
        rig.set ("azimuth", 60.0f);
        rig.set ("order", 3.0f);
        rig.processor->prepareToPlay (48000.0, 32);
        rig.set ("order", 5.0f);

        const auto out = rig.runConstant (32);
        // Preparing at order 3 leaves 16 gains per point. The block must notice the return to
        // order 5 and encode 36 before reading them, or it would read past the end of the vectors.
        EXPECT_EQ (VoramaAudioProcessorTestAccess::leftGains (*rig.processor).size(), 36u);
        EXPECT_EQ (VoramaAudioProcessorTestAccess::rightGains (*rig.processor).size(), 36u);
        const auto g5 = gainsOf (60.0f, 0.0f, 5);
        for (int k = 0; k < 64; ++k)
            for (int i : { 0, 31 })
                EXPECT_EQ (out.getSample (k, i), k < 36 ? g5[(size_t) k] : 0.0f) << k;
    }
}

TEST (BlockEncoding, InputIsNotPassedThrough)
{
    for (float azimuth : { 0.0f, 77.0f, -150.0f })
    {
        Rig rig (2, 1, 16);
        rig.set ("order", 1.0f);
        rig.set ("elevation", 90.0f);
        rig.set ("azimuth", azimuth);
        rig.set ("width", 40.0f);
        rig.runConstant (16);
        // Straight up, everything falls on W and Z whatever the azimuth or width: (0.2 + 0.6) *
        // 0.5 = 0.4. Inputs left in channels 0 and 1 would show as 0.2 and 0.6. The tolerances
        // allow for the cosine of 90 degrees not being exactly zero in floats.
        const auto out = rig.runConstant (16, 0.2f, 0.6f);
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_NEAR (out.getSample (0, i), 0.4f, 1e-7f);
            EXPECT_NEAR (out.getSample (2, i), 0.4f, 1e-7f);
            EXPECT_NEAR (out.getSample (1, i), 0.0f, 1e-6f);
            EXPECT_NEAR (out.getSample (3, i), 0.0f, 1e-6f);
        }
    }
}

TEST (BlockEncoding, TheLeftPointTakesChannelZero)
{
    Rig rig (2, 1, 8);
    rig.set ("order", 1.0f);
    rig.set ("width", 180.0f);
    rig.runConstant (8);
    // With the right input silent, swapped points would give Y = -0.5, so the sign tells which
    // side channel 0 feeds.
    const auto out = rig.runConstant (8, 1.0f, 0.0f);
    // Only the left input, at azimuth +90: Y = 0.5.
    EXPECT_NEAR (out.getSample (1, 4), 0.5f, 1e-6f);
}
