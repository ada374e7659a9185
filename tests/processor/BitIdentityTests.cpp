// The block encoding's fast kernels against its plain, sample-by-sample form, bit for bit.
#include "ProcessorTestAccess.h"
#include "processor/BlockEncoderKernel.h"
#include "processor/BlockEncodingReference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <limits>
#include <random>

namespace
{
    // Comparing bytes tells -0.0f from 0.0f and accepts a NaN that matches bit for bit, neither of
    // which == would do. An empty range returns first, as its pointers may be null.
    bool sameBits (const float* a, const float* b, int n)
    {
        return n <= 0 || std::memcmp (a, b, sizeof (float) * (size_t) n) == 0;
    }

    bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
    {
        return a.size() == b.size() && sameBits (a.data(), b.data(), (int) a.size());
    }

    // Mostly ordinary audio, with the values where float arithmetic has corners: signed zeros,
    // subnormals, values whose products overflow or underflow, infinities.
    struct Signal
    {
        explicit Signal (unsigned seed) : random (seed) {}

        float next()
        {
            // The draw runs from 0 to 80, so 7 of 81 values, about one in twelve, are special and
            // the rest are audio between -1 and 1.
            switch (pick (random))
            {
                case 0: return 0.0f;
                case 1: return -0.0f;
                // One to 81 times the smallest subnormal, so the value stays subnormal.
                case 2: return std::numeric_limits<float>::denorm_min() * (float) (1 + pick (random));
                case 3: return -std::numeric_limits<float>::min() * 0.75f;
                // Close to the largest float, about 3.4e38, so a gain of 1.2 already overflows to
                // infinity.
                case 4: return 3.0e38f;
                case 5: return -std::numeric_limits<float>::infinity();
                case 6: return 1.0e-38f;
                default: return audio (random);
            }
        }

        std::mt19937 random;
        std::uniform_int_distribution<int> pick { 0, 80 };
        std::uniform_real_distribution<float> audio { -1.0f, 1.0f };
    };

    // The first prepare comes before any value is stored in the processor, so these defaults must
    // equal the processor's own; otherwise the two sides would start from different gains.
    struct Parameters
    {
        float azimuth = 0.0f, elevation = 0.0f, width = 0.0f, order = 7.0f;
    };

    // Drives a processor and the plain form through one random sequence of blocks.
    class Comparison
    {
    public:
        // A bufferChannels of 0 asks for the layout's natural width. The signal gets its own seed,
        // so the audio does not repeat the stream that picks sizes and parameters.
        Comparison (int numInputs, int outputOrder, int bufferChannels, unsigned seed)
            : processor (createProcessor()), random (seed), signal (seed + 1), width (bufferChannels)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (numInputs == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
            layout.outputBuses.add (VoramaAudioProcessor::ambisonicLayout (outputOrder));
            // An ASSERT returns from its function, which a constructor does not allow, so this is
            // an EXPECT.
            EXPECT_TRUE (processor->setBusesLayout (layout));
            inputs = processor->getTotalNumInputChannels();
            outputs = processor->getTotalNumOutputChannels();
            // The larger total is needed because input and output share the buffer: stereo into
            // first order gives max (2, 4) = 4 channels.
            if (width == 0)
                width = juce::jmax (inputs, outputs);
        }

        void run (int numBlocks)
        {
            prepare (1 + std::uniform_int_distribution<int> (0, 700) (random));

            // A failed ASSERT only leaves processBlock, so the loop has to look for it. Going on
            // would bury the first mismatch under those that follow from it.
            for (int block = 0; block < numBlocks && ! ::testing::Test::HasFatalFailure(); ++block)
            {
                const int choice = std::uniform_int_distribution<int> (0, 99) (random);
                // About 6 blocks in 100 follow a new preparation, possibly for 0 samples. It comes
                // before changeParameters, so new values can arrive between a preparation and its
                // first block.
                if (choice < 6)
                    prepare (std::uniform_int_distribution<int> (0, 1100) (random));

                changeParameters();
                processBlock (blockSize());
            }
        }

    private:
        // Writes the raw value directly, with no conversion to or from the normalised range, so
        // the processor reads exactly the float that the reference is given.
        void store (const char* id, float value) { processor->apvts.getRawParameterValue (id)->store (value); }

        // Both sides are prepared from the same values and size; the size is kept because
        // blockSize draws around it.
        void prepare (int samplesPerBlock)
        {
            prepared = samplesPerBlock;
            processor->prepareToPlay (48000.0, samplesPerBlock);
            reference.prepare (current.azimuth, current.elevation, current.width, current.order, samplesPerBlock);
        }

        void changeParameters()
        {
            auto chance = [this] (int percent) { return std::uniform_int_distribution<int> (0, 99) (random) < percent; };
            auto any = [this] (float low, float high) { return std::uniform_real_distribution<float> (low, high) (random); };
            auto onGrid = [this] (float low, float high)
            {
                // Half-degree steps with both ends included: for -180 to 180 the integer runs from
                // 0 to 720, and 720 gives -180 + 360 = 180.
                return low + 0.5f * (float) std::uniform_int_distribution<int> (0, (int) (2 * (high - low))) (random);
            };

            // Often unchanged, so static blocks come up as often as moving ones.
            if (chance (45))
                current.azimuth = chance (50) ? onGrid (-180.0f, 180.0f) : any (-180.0f, 180.0f);
            if (chance (25))
                current.elevation = chance (50) ? onGrid (-90.0f, 90.0f) : any (-90.0f, 90.0f);
            if (chance (20))
                current.width = chance (50) ? onGrid (0.0f, 180.0f) : any (0.0f, 180.0f);
            // Fractional orders are included on purpose: the reference truncates, so 4.6 must
            // encode as order 4.
            if (chance (12))
                current.order = chance (70) ? (float) std::uniform_int_distribution<int> (1, 7) (random) : any (1.0f, 7.0f);

            store ("azimuth", current.azimuth);
            store ("elevation", current.elevation);
            store ("width", current.width);
            store ("order", current.order);
        }

        // Out of 100 draws about 8 are empty, 6 hold one sample, 3 exceed the prepared size and 8
        // match it exactly; the rest fall anywhere from 0 to the prepared size.
        int blockSize()
        {
            const int choice = std::uniform_int_distribution<int> (0, 99) (random);
            if (choice < 8)
                return 0;
            if (choice < 14)
                return 1;
            if (choice < 17)
                return prepared + 1 + std::uniform_int_distribution<int> (0, 40) (random); // misuse: the guard's silence
            if (choice < 25)
                return prepared;
            return std::uniform_int_distribution<int> (0, juce::jmax (0, prepared)) (random);
        }

        void processBlock (int numSamples)
        {
            juce::AudioBuffer<float> buffer (width, numSamples);
            // Channels beyond the inputs start at 7, so a row that should have been cleared or
            // overwritten shows up as a difference.
            for (int ch = 0; ch < width; ++ch)
                for (int i = 0; i < numSamples; ++i)
                    buffer.setSample (ch, i, ch < inputs ? signal.next() : 7.0f);

            // The copy has to be taken before processBlock, because both sides work in place and
            // overwrite their input.
            juce::AudioBuffer<float> expected (buffer);
            reference.process (expected.getArrayOfWritePointers(), width, numSamples, inputs, outputs,
                               current.azimuth, current.elevation, current.width, current.order);

            juce::MidiBuffer midi;
            processor->processBlock (buffer, midi);

            for (int ch = 0; ch < width; ++ch)
                ASSERT_TRUE (sameBits (buffer.getReadPointer (ch), expected.getReadPointer (ch), numSamples))
                    << "channel " << ch << " of " << width << ", " << numSamples << " samples (prepared "
                    << prepared << "), order " << current.order << ", inputs " << inputs << ", outputs " << outputs;

            using Access = VoramaAudioProcessorTestAccess;
            // The state is compared as well, so a wrong gain is caught in the block that caused
            // it, even an empty one. After an oversized block the reference has re-encoded its
            // gains for a changed order but kept its last values, and the processor must end up
            // the same.
            ASSERT_TRUE (sameBits (Access::leftGains (*processor), reference.leftGains));
            ASSERT_TRUE (sameBits (Access::rightGains (*processor), reference.rightGains));
            ASSERT_TRUE (sameBits (Access::targetGains (*processor), reference.targetGains));
            ASSERT_EQ (Access::lastOrder (*processor), reference.lastOrder);
        }

        std::unique_ptr<VoramaAudioProcessor> processor;
        BlockEncodingReference::Processor reference;
        std::mt19937 random;
        Signal signal;
        Parameters current;
        int inputs = 0, outputs = 0, width = 0, prepared = 0;
    };
}

TEST (BlockEncodingBitIdentity, EveryLayoutOverRandomBlocks)
{
    for (int numInputs : { 1, 2 })
    {
        for (int order = 1; order <= 7; ++order)
        {
            SCOPED_TRACE (testing::Message() << numInputs << " inputs, output order " << order);
            // Each layout gets its own seed, 101 to 107 for mono and 201 to 207 for stereo, so a
            // failure can be repeated alone.
            Comparison (numInputs, order, 0, (unsigned) (100 * numInputs + order)).run (60);
            if (HasFatalFailure())
                return;
        }
    }
}

TEST (BlockEncodingBitIdentity, EveryBufferWidthFromFourToSixtyFour)
{
    for (int width = 4; width <= 64; ++width)
    {
        SCOPED_TRACE (testing::Message() << "width " << width);
        // The bus has 64 outputs here, so every width below 64 gives the processor fewer rows than
        // its layout promises. Even widths run stereo, odd ones mono.
        Comparison (width % 2 == 0 ? 2 : 1, 7, width, (unsigned) (1000 + width)).run (25);
        if (HasFatalFailure())
            return;
    }
}

// The kernels on their own, on every path this machine runs, at widths and active counts the
// bus layouts never produce, and with gains at the corners of float arithmetic.
TEST (BlockEncodingBitIdentity, KernelsMatchThePlainLoops)
{
    using Path = BlockEncoderKernel::Path;
    std::vector<BlockEncoderKernel> kernels;
    for (auto path : { Path::portable, Path::sse2, Path::avx })
    {
        if (BlockEncoderKernel::isAvailable (path))
            kernels.emplace_back (path);
        else
            std::cout << "[ SKIPPED  ] kernel path " << (int) path << " not available here\n";
    }
    for (auto& kernel : kernels)
        kernel.prepare (300, 64);

    std::mt19937 random (5);
    Signal signal (6);
    auto uniform = [&random] (int low, int high) { return std::uniform_int_distribution<int> (low, high) (random); };

    for (int trial = 0; trial < 1500; ++trial)
    {
        // Zero is allowed for outputs, active channels and samples, and the active count never
        // exceeds the outputs.
        const int numOutputs = uniform (0, 64);
        const int numActive = uniform (0, numOutputs);
        // Every fifth trial has at most 9 samples, so blocks shorter than a vector, or just past
        // one, come up often. As 5 and 2 share no factor, these short blocks meet both ramps and
        // static gains.
        const int numSamples = trial % 5 == 0 ? uniform (0, 9) : uniform (0, 300);
        const bool moved = trial % 2 == 0;

        // Sources exactly as long as the block, so a read past its end shows under ASan.
        std::vector<float> source[2], gains[4];
        for (auto& s : source)
            for (int i = 0; i < numSamples; ++i)
                s.push_back (signal.next());
        for (auto& g : gains)
            for (int k = 0; k < 64; ++k)
                g.push_back (uniform (0, 9) == 0 ? signal.next() : 2.0f * signal.audio (signal.random));

        // Rows lie end to end without padding, row k starting at k * numSamples, so a write past
        // one row lands in the next and spoils the comparison. The pointers hold only while the
        // vector keeps its size.
        auto rowsOf = [&] (std::vector<float>& data)
        {
            std::vector<float*> rows;
            for (int k = 0; k < numOutputs; ++k)
                rows.push_back (data.data() + k * numSamples);
            return rows;
        };

        // The filler 9 must vanish everywhere, since rows from numActive upwards have to be
        // written as zeros.
        std::vector<float> expected ((size_t) (numOutputs * numSamples), 9.0f);
        auto expectedRows = rowsOf (expected);
        // The gain sets are, in order, left start, left target, right start and right target.
        // Without movement only the two starts are read, which is why encodeStatic below takes
        // sets 0 and 2.
        BlockEncodingReference::encode (expectedRows.data(), numOutputs, numActive, numSamples,
                                        source[0].data(), source[1].data(), gains[0].data(), gains[1].data(),
                                        gains[2].data(), gains[3].data(), moved);

        for (auto& kernel : kernels)
        {
            std::vector<float> actual ((size_t) (numOutputs * numSamples), 9.0f);
            auto rows = rowsOf (actual);
            const BlockEncoderKernel::Block block { rows.data(), numOutputs, numActive, source[0].data(),
                                                    source[1].data(), numSamples };
            ASSERT_TRUE (kernel.canEncode (block));

            if (moved)
                kernel.encodeRamp (block, gains[0].data(), gains[1].data(), gains[2].data(), gains[3].data());
            else
                kernel.encodeStatic (block, gains[0].data(), gains[2].data());

            ASSERT_TRUE (sameBits (actual, expected))
                << "path " << (int) kernel.getPath() << (moved ? " ramp" : " static") << ", " << numActive
                << " of " << numOutputs << " channels, " << numSamples << " samples";
        }
    }
}
