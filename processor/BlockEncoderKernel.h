#pragma once

#include <vector>

// The sample loops of the block encoding: writes 0.5 * (left point + right point) into every
// active output channel and clears the others, in one pass over the output.
//
// Each sample is formed exactly as the per-sample loops form it: the left product added to a
// cleared output (0 + g * l, so a -0 product becomes +0), then the right product, then the
// halving; a moving gain is accumulated one single-precision step per sample, starting at the
// old gain, with step = (new - old) / numSamples. The results are therefore bit-identical to
// those loops on every path; only the order of independent operations differs.
class BlockEncoderKernel
{
public:
    struct Block
    {
        float* const* outputs;  // numOutputs channels of numSamples samples
        int numOutputs;
        int numActive;          // channels 0 .. numActive - 1 carry signal
        const float* left;      // source of the left point
        const float* right;     // source of the right point
        int numSamples;
    };

    // The instruction sets the loops are written for; every path gives the same bits.
    enum class Path
    {
        portable,
        sse2,
        avx
    };

    static bool isAvailable (Path path) noexcept;
    static Path fastestAvailable() noexcept;

    // A path that this machine cannot run falls back to the fastest one it can.
    explicit BlockEncoderKernel (Path path = fastestAvailable()) noexcept;

    Path getPath() const noexcept { return path; }

    // Sizes the scratch for blocks of up to maxBlockSize samples and maxActive active channels.
    // Allocates; the encode calls never do.
    void prepare (int maxBlockSize, int maxActive);

    bool canEncode (const Block& block) const noexcept;

    // Constant gains for both points.
    void encodeStatic (const Block& block, const float* leftGains, const float* rightGains) noexcept;

    // Both points' gains move linearly from their old towards their new values over the block.
    void encodeRamp (const Block& block, const float* leftFrom, const float* leftTo,
                     const float* rightFrom, const float* rightTo) noexcept;

private:
    Path path;
    // Each source sample repeated across a vector's lanes, for the SSE2 ramp.
    std::vector<float> leftSplat, rightSplat;
    // The gains padded to whole vectors.
    std::vector<float> paddedGains;
    int maxSamples = 0, maxChannels = 0;
};
