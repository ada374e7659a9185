// Encoder and block-encoding costs. Each processBlock figure reads best as a ratio to
// ReferenceKernel, the cheapest pass that can produce the same static output.
#include "ProcessorTestAccess.h"

#include "encoding/SphericalHarmonicEncoder.h"

#include <benchmark/benchmark.h>

namespace
{
    void EncodeDirection (benchmark::State& state)
    {
        const int order = (int) state.range (0);
        std::vector<float> gains;
        // Room for order 7, the largest run here, which has 8 * 8 = 64 gains, so the vector need
        // not grow inside the timed loop.
        gains.reserve (64);
        float azimuth = 0.0f;
        for (auto _ : state)
        {
            SphericalHarmonicEncoder::encodeDirection (azimuth, 20.0f, order, gains);
            benchmark::DoNotOptimize (gains.data());
            // Wraps from 179.5 to -180, so the direction differs from the one before in each
            // iteration.
            azimuth = azimuth > 179.0f ? -180.0f : azimuth + 0.5f;
        }
    }
    BENCHMARK (EncodeDirection)->Arg (1)->Arg (3)->Arg (7);

    // A prepared processor with noise in the first two of its buffer's 64 channels. The seed is
    // constant, so runs of one block size start from the same input.
    struct ProcessorRig
    {
        ProcessorRig (int order, int blockSize)
            : processor (createProcessor()), buffer (64, blockSize)
        {
            setParameter (*processor, "order", (float) order);
            processor->prepareToPlay (48000.0, blockSize);
            juce::Random random (1);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, random.nextFloat() - 0.5f);
        }

        std::unique_ptr<VoramaAudioProcessor> processor;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
    };

    void ProcessBlock (benchmark::State& state)
    {
        // Declared before the rig so that JUCE is set up first and, since locals are destroyed in
        // reverse, shut down after the processor is gone.
        juce::ScopedJuceInitialiser_GUI juce;
        const int order = (int) state.range (0), blockSize = (int) state.range (1);
        // moving: 0 static, 1 the azimuth moves, 2 the azimuth and the elevation move.
        const int moving = (int) state.range (2);
        ProcessorRig rig (order, blockSize);
        // The audio thread reads only the raw values, which a plain setValue would not reach.
        auto* azimuth = rig.processor->apvts.getRawParameterValue ("azimuth");
        auto* elevation = rig.processor->apvts.getRawParameterValue ("elevation");
        float value = 0.0f;

        for (auto _ : state)
        {
            if (moving > 0)
            {
                // Runs from -90 to 90 by 0.5 and starts again; the elevation gets half of it, so
                // it stays within -45 to 45.
                value = value >= 90.0f ? -90.0f : value + 0.5f;
                azimuth->store (value);
                if (moving > 1)
                    elevation->store (value * 0.5f);
            }
            rig.processor->processBlock (rig.buffer, rig.midi);
            benchmark::DoNotOptimize (rig.buffer.getReadPointer (0));
        }
        // Items are sample frames, not channels: at the rig's 48 kHz, 48 million items a second
        // means 1000 times real time.
        state.SetItemsProcessed (state.iterations() * blockSize);
    }
    BENCHMARK (ProcessBlock)
        ->ArgNames ({ "order", "block", "moving" })
        ->ArgsProduct ({ { 1, 3, 7 }, { 64, 512 }, { 0, 1, 2 } });

    // Static output in one pass: two multiply-adds per output sample.
    void ReferenceKernel (benchmark::State& state)
    {
        const int order = (int) state.range (0), blockSize = (int) state.range (1);
        // 4, 16 or 64 channels for orders 1, 3 and 7.
        const int channels = (order + 1) * (order + 1);
        std::vector<float> left, right;
        // Both directions are encoded before the timed loop, since a static source needs its gains
        // just once.
        SphericalHarmonicEncoder::encodeDirection (30.0f, 10.0f, order, left);
        SphericalHarmonicEncoder::encodeDirection (-30.0f, 10.0f, order, right);
        juce::AudioBuffer<float> in (2, blockSize), out (64, blockSize);
        juce::Random random (1);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                in.setSample (ch, i, random.nextFloat() - 0.5f);

        for (auto _ : state)
        {
            const float* l = in.getReadPointer (0);
            const float* r = in.getReadPointer (1);
            for (int k = 0; k < channels; ++k)
            {
                float* o = out.getWritePointer (k);
                const float gl = 0.5f * left[(size_t) k], gr = 0.5f * right[(size_t) k];
                for (int i = 0; i < blockSize; ++i)
                    o[i] = gl * l[i] + gr * r[i];
            }
            // Clears the rest of the 64 channels inside the timed loop: 60 of them at order 1,
            // none at order 7.
            for (int k = channels; k < 64; ++k)
                juce::FloatVectorOperations::clear (out.getWritePointer (k), blockSize);
            benchmark::DoNotOptimize (out.getReadPointer (0));
        }
        state.SetItemsProcessed (state.iterations() * blockSize);
    }
    // The same orders and block sizes as ProcessBlock, so each of its figures has a reference to
    // divide by.
    BENCHMARK (ReferenceKernel)
        ->ArgNames ({ "order", "block" })
        ->ArgsProduct ({ { 1, 3, 7 }, { 64, 512 } });
}

BENCHMARK_MAIN();
