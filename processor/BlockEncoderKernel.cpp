#include "processor/BlockEncoderKernel.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#if defined (__SSE2__) || defined (_M_X64) || (defined (_M_IX86_FP) && _M_IX86_FP >= 2)
 #define ORVISTO_KERNEL_SSE 1
 #include <emmintrin.h>
#else
 #define ORVISTO_KERNEL_SSE 0
#endif

// The tile helpers only stay in registers once inlined, which -O2 does not do on its own.
#if defined (__GNUC__) || defined (__clang__)
 #define ORVISTO_KERNEL_INLINE inline __attribute__ ((always_inline))
#elif defined (_MSC_VER)
 #define ORVISTO_KERNEL_INLINE __forceinline
#else
 #define ORVISTO_KERNEL_INLINE inline
#endif

namespace
{
    constexpr int lanes = 4;

    int roundUpToLanes (int n) { return (n + lanes - 1) / lanes * lanes; }

    // The per-sample forms. The static form adds the product to the cleared output, the ramp
    // adds the cleared output to the product; both orders give the same bits.
    inline float staticSample (float gl, float l, float gr, float r)
    {
        const float first = 0.0f + gl * l;
        return (first + gr * r) * 0.5f;
    }

    inline float rampSample (float gl, float l, float gr, float r)
    {
        const float first = gl * l + 0.0f;
        return (gr * r + first) * 0.5f;
    }
}

#if ORVISTO_KERNEL_SSE
namespace
{
    // One output vector of the ramp: four channels at one sample.
    ORVISTO_KERNEL_INLINE __m128 rampVector (__m128 gl, __m128 gr, const float* leftSplat, const float* rightSplat) noexcept
    {
        const __m128 first = _mm_add_ps (_mm_mul_ps (gl, _mm_loadu_ps (leftSplat)), _mm_setzero_ps());
        return _mm_mul_ps (_mm_add_ps (_mm_mul_ps (gr, _mm_loadu_ps (rightSplat)), first), _mm_set1_ps (0.5f));
    }

    // count samples (at most four, from i on) of four channels, of which the first numChannels
    // are stored. Lanes are channels: each lane accumulates its own channel's gain, one step per
    // sample, exactly as a per-channel loop does. Half a transpose then pairs the samples of each
    // channel, and the halves go straight to the output rows.
    ORVISTO_KERNEL_INLINE void rampTile (__m128& gl, __m128& gr, __m128 stepLeft, __m128 stepRight,
                                         const float* leftSplat, const float* rightSplat,
                                         float* const (&out)[lanes], int numChannels, int count) noexcept
    {
        const __m128 o0 = rampVector (gl, gr, leftSplat, rightSplat);
        gl = _mm_add_ps (gl, stepLeft);
        gr = _mm_add_ps (gr, stepRight);
        const __m128 o1 = rampVector (gl, gr, leftSplat + lanes, rightSplat + lanes);
        gl = _mm_add_ps (gl, stepLeft);
        gr = _mm_add_ps (gr, stepRight);
        const __m128 o2 = rampVector (gl, gr, leftSplat + 2 * lanes, rightSplat + 2 * lanes);
        gl = _mm_add_ps (gl, stepLeft);
        gr = _mm_add_ps (gr, stepRight);
        const __m128 o3 = rampVector (gl, gr, leftSplat + 3 * lanes, rightSplat + 3 * lanes);
        gl = _mm_add_ps (gl, stepLeft);
        gr = _mm_add_ps (gr, stepRight);

        // Channels 0, 1 of samples 0, 1 and 2, 3; channels 2, 3 likewise.
        const __m128 first01 = _mm_unpacklo_ps (o0, o1), last01 = _mm_unpacklo_ps (o2, o3);
        const __m128 first23 = _mm_unpackhi_ps (o0, o1), last23 = _mm_unpackhi_ps (o2, o3);

        if (count == lanes && numChannels == lanes)
        {
            _mm_storel_pi (reinterpret_cast<__m64*> (out[0]), first01);
            _mm_storel_pi (reinterpret_cast<__m64*> (out[0] + 2), last01);
            _mm_storeh_pi (reinterpret_cast<__m64*> (out[1]), first01);
            _mm_storeh_pi (reinterpret_cast<__m64*> (out[1] + 2), last01);
            _mm_storel_pi (reinterpret_cast<__m64*> (out[2]), first23);
            _mm_storel_pi (reinterpret_cast<__m64*> (out[2] + 2), last23);
            _mm_storeh_pi (reinterpret_cast<__m64*> (out[3]), first23);
            _mm_storeh_pi (reinterpret_cast<__m64*> (out[3] + 2), last23);
            return;
        }

        alignas (16) float tile[2][2 * lanes];
        _mm_store_ps (tile[0], first01);
        _mm_store_ps (tile[0] + lanes, last01);
        _mm_store_ps (tile[1], first23);
        _mm_store_ps (tile[1] + lanes, last23);
        for (int c = 0; c < numChannels; ++c)
            for (int s = 0; s < count; ++s)
                out[c][s] = tile[c / 2][(s / 2) * lanes + (c % 2) * 2 + s % 2];
    }

    struct RampGroup
    {
        __m128 gl, gr, stepLeft, stepRight;
        float* out[lanes];
        int numChannels;

        RampGroup (const BlockEncoderKernel::Block& block, int k, const float* const* gains, __m128 samples) noexcept
            : gl (_mm_loadu_ps (gains[0] + k)), gr (_mm_loadu_ps (gains[2] + k)),
              stepLeft (_mm_div_ps (_mm_sub_ps (_mm_loadu_ps (gains[1] + k), gl), samples)),
              stepRight (_mm_div_ps (_mm_sub_ps (_mm_loadu_ps (gains[3] + k), gr), samples)),
              numChannels (std::min (lanes, block.numActive - k))
        {
            // Lanes past the last active channel compute into a dummy row that is never stored.
            for (int c = 0; c < lanes; ++c)
                out[c] = block.outputs[k + std::min (c, numChannels - 1)];
        }

        ORVISTO_KERNEL_INLINE void tile (const float* leftSplat, const float* rightSplat, int i, int count,
                                         bool whole) noexcept
        {
            float* const rows[lanes] = { out[0] + i, out[1] + i, out[2] + i, out[3] + i };
            rampTile (gl, gr, stepLeft, stepRight, leftSplat + lanes * i, rightSplat + lanes * i,
                      rows, whole ? lanes : numChannels, count);
        }
    };

    // Two groups of four channels side by side: one group's chain of dependent additions is too
    // slow on its own, two overlap. wholeLast says the last group has four active channels.
    template <int numGroups, bool wholeLast>
    void rampGroups (const BlockEncoderKernel::Block& block, int k0, const float* const* gains,
                     const float* leftSplat, const float* rightSplat) noexcept
    {
        const __m128 samples = _mm_set1_ps ((float) block.numSamples);
        const int numSamples = block.numSamples;
        const int numWholeTileSamples = numSamples / lanes * lanes;

        RampGroup a (block, k0, gains, samples);
        if constexpr (numGroups == 1)
        {
            int i = 0;
            for (; i < numWholeTileSamples; i += lanes)
                a.tile (leftSplat, rightSplat, i, lanes, wholeLast);
            if (i < numSamples)
                a.tile (leftSplat, rightSplat, i, numSamples - i, wholeLast);
        }
        else
        {
            RampGroup b (block, k0 + lanes, gains, samples);
            int i = 0;
            for (; i < numWholeTileSamples; i += lanes)
            {
                a.tile (leftSplat, rightSplat, i, lanes, true);
                b.tile (leftSplat, rightSplat, i, lanes, wholeLast);
            }
            if (i < numSamples)
            {
                a.tile (leftSplat, rightSplat, i, numSamples - i, true);
                b.tile (leftSplat, rightSplat, i, numSamples - i, wholeLast);
            }
        }
    }
}
#endif

void BlockEncoderKernel::prepare (int maxBlockSize, int maxActive)
{
    maxSamples = std::max (0, maxBlockSize);
    maxChannels = std::max (0, maxActive);
    leftSplat.assign ((size_t) (roundUpToLanes (maxSamples) * lanes), 0.0f);
    rightSplat.assign ((size_t) (roundUpToLanes (maxSamples) * lanes), 0.0f);
    paddedGains.assign ((size_t) (4 * roundUpToLanes (maxChannels)), 0.0f);
}

bool BlockEncoderKernel::canEncode (const Block& block) const noexcept
{
    return block.numSamples <= maxSamples && block.numActive <= maxChannels
        && block.numActive <= block.numOutputs;
}

void BlockEncoderKernel::clearInactive (const Block& block) noexcept
{
    for (int k = std::max (0, block.numActive); k < block.numOutputs; ++k)
        std::fill (block.outputs[k], block.outputs[k] + block.numSamples, 0.0f);
}

//==============================================================================
void BlockEncoderKernel::encodeStaticPortable (const Block& block, const float* leftGains,
                                               const float* rightGains) noexcept
{
    for (int k = 0; k < block.numActive; ++k)
    {
        float* out = block.outputs[k];
        const float gl = leftGains[k], gr = rightGains[k];
        for (int i = 0; i < block.numSamples; ++i)
            out[i] = staticSample (gl, block.left[i], gr, block.right[i]);
    }
    clearInactive (block);
}

void BlockEncoderKernel::encodeRampPortable (const Block& block, const float* leftFrom, const float* leftTo,
                                             const float* rightFrom, const float* rightTo) noexcept
{
    if (block.numSamples > 0)
    {
        const float samples = (float) block.numSamples;
        for (int k = 0; k < block.numActive; ++k)
        {
            float* out = block.outputs[k];
            float gl = leftFrom[k], gr = rightFrom[k];
            const float stepLeft = (leftTo[k] - gl) / samples;
            const float stepRight = (rightTo[k] - gr) / samples;
            for (int i = 0; i < block.numSamples; ++i)
            {
                out[i] = rampSample (gl, block.left[i], gr, block.right[i]);
                gl = gl + stepLeft;
                gr = gr + stepRight;
            }
        }
    }
    clearInactive (block);
}

//==============================================================================
#if ORVISTO_KERNEL_SSE

void BlockEncoderKernel::encodeStatic (const Block& block, const float* leftGains, const float* rightGains) noexcept
{
    assert (canEncode (block));
    const int numSamples = block.numSamples;
    const int numVectorSamples = numSamples / lanes * lanes;
    const float* left = block.left;
    const float* right = block.right;
    const __m128 zero = _mm_setzero_ps(), half = _mm_set1_ps (0.5f);

    // Two channels a pass share the source loads.
    int k = 0;
    for (; k + 1 < block.numActive; k += 2)
    {
        float* out0 = block.outputs[k];
        float* out1 = block.outputs[k + 1];
        const __m128 gl0 = _mm_set1_ps (leftGains[k]), gr0 = _mm_set1_ps (rightGains[k]);
        const __m128 gl1 = _mm_set1_ps (leftGains[k + 1]), gr1 = _mm_set1_ps (rightGains[k + 1]);

        for (int i = 0; i < numVectorSamples; i += lanes)
        {
            const __m128 l = _mm_loadu_ps (left + i), r = _mm_loadu_ps (right + i);
            const __m128 first0 = _mm_add_ps (zero, _mm_mul_ps (gl0, l));
            const __m128 first1 = _mm_add_ps (zero, _mm_mul_ps (gl1, l));
            _mm_storeu_ps (out0 + i, _mm_mul_ps (_mm_add_ps (first0, _mm_mul_ps (gr0, r)), half));
            _mm_storeu_ps (out1 + i, _mm_mul_ps (_mm_add_ps (first1, _mm_mul_ps (gr1, r)), half));
        }
        for (int i = numVectorSamples; i < numSamples; ++i)
        {
            out0[i] = staticSample (leftGains[k], left[i], rightGains[k], right[i]);
            out1[i] = staticSample (leftGains[k + 1], left[i], rightGains[k + 1], right[i]);
        }
    }
    for (; k < block.numActive; ++k)
    {
        float* out = block.outputs[k];
        const __m128 gl = _mm_set1_ps (leftGains[k]), gr = _mm_set1_ps (rightGains[k]);
        for (int i = 0; i < numVectorSamples; i += lanes)
        {
            const __m128 first = _mm_add_ps (zero, _mm_mul_ps (gl, _mm_loadu_ps (left + i)));
            _mm_storeu_ps (out + i, _mm_mul_ps (_mm_add_ps (first, _mm_mul_ps (gr, _mm_loadu_ps (right + i))), half));
        }
        for (int i = numVectorSamples; i < numSamples; ++i)
            out[i] = staticSample (leftGains[k], left[i], rightGains[k], right[i]);
    }

    clearInactive (block);
}

void BlockEncoderKernel::encodeRamp (const Block& block, const float* leftFrom, const float* leftTo,
                                     const float* rightFrom, const float* rightTo) noexcept
{
    assert (canEncode (block));
    const int numSamples = block.numSamples;
    if (numSamples == 0 || block.numActive <= 0)
    {
        clearInactive (block);
        return;
    }

    const int numPaddedSamples = roundUpToLanes (numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        _mm_storeu_ps (leftSplat.data() + lanes * i, _mm_set1_ps (block.left[i]));
        _mm_storeu_ps (rightSplat.data() + lanes * i, _mm_set1_ps (block.right[i]));
    }
    for (int i = numSamples; i < numPaddedSamples; ++i)
    {
        _mm_storeu_ps (leftSplat.data() + lanes * i, _mm_setzero_ps());
        _mm_storeu_ps (rightSplat.data() + lanes * i, _mm_setzero_ps());
    }

    const int numPadded = roundUpToLanes (block.numActive);
    float* lf = paddedGains.data();
    float* lt = lf + numPadded;
    float* rf = lt + numPadded;
    float* rt = rf + numPadded;
    std::fill (lf, lf + 4 * numPadded, 0.0f);
    std::copy (leftFrom, leftFrom + block.numActive, lf);
    std::copy (leftTo, leftTo + block.numActive, lt);
    std::copy (rightFrom, rightFrom + block.numActive, rf);
    std::copy (rightTo, rightTo + block.numActive, rt);

    const float* gains[4] = { lf, lt, rf, rt };

    const float* ls = leftSplat.data();
    const float* rs = rightSplat.data();
    int k0 = 0;
    for (; k0 + 2 * lanes <= block.numActive; k0 += 2 * lanes)
        rampGroups<2, true> (block, k0, gains, ls, rs);
    if (k0 + lanes < block.numActive)
        rampGroups<2, false> (block, k0, gains, ls, rs);
    else if (k0 + lanes == block.numActive)
        rampGroups<1, true> (block, k0, gains, ls, rs);
    else if (k0 < block.numActive)
        rampGroups<1, false> (block, k0, gains, ls, rs);

    clearInactive (block);
}

#else

void BlockEncoderKernel::encodeStatic (const Block& block, const float* leftGains, const float* rightGains) noexcept
{
    encodeStaticPortable (block, leftGains, rightGains);
}

void BlockEncoderKernel::encodeRamp (const Block& block, const float* leftFrom, const float* leftTo,
                                     const float* rightFrom, const float* rightTo) noexcept
{
    encodeRampPortable (block, leftFrom, leftTo, rightFrom, rightTo);
}

#endif
