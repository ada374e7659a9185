/*
 * Mixes a left and a right input block into several output channels, each output sample being half
 * the sum of the two inputs times that channel's gains. encodeStatic holds the gains for the whole
 * block, while encodeRamp moves them linearly, one step per sample. The constructor settles the
 * path and prepare sizes the scratch buffers; after that an encode call picks the portable, SSE2
 * or AVX loops and finally clears the inactive outputs. The vector loops repeat the scalar
 * arithmetic step by step, including the order of additions, so a change to one form has to be
 * made in the others too.
 */
#include "processor/BlockEncoderKernel.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#if defined (__SSE2__) || defined (_M_X64) || (defined (_M_IX86_FP) && _M_IX86_FP >= 2)
 #define ORVISTO_KERNEL_SSE2 1
 #include <emmintrin.h>
#else
 #define ORVISTO_KERNEL_SSE2 0
#endif

// The AVX loops are compiled for AVX function by function and chosen at run time, so the
// build itself stays baseline x86-64.
#if ORVISTO_KERNEL_SSE2 && (defined (__GNUC__) || defined (__clang__)) && (defined (__x86_64__) || defined (__i386__))
 #define ORVISTO_KERNEL_AVX 1
 #include <immintrin.h>
 #define ORVISTO_AVX __attribute__ ((target ("avx")))
 // A function marked this way can be inlined only into a caller whose target includes AVX, so such
 // helpers are called from ORVISTO_AVX code alone.
 #define ORVISTO_AVX_INLINE inline __attribute__ ((always_inline, target ("avx")))
#else
 // Compilers without the target attribute, such as MSVC, end up here; isAvailable then refuses
 // Path::avx and the fastest choice becomes SSE2.
 #define ORVISTO_KERNEL_AVX 0
#endif

// The tile helpers only stay in registers once inlined, which -O2 does not do on its own.
#if defined (__GNUC__) || defined (__clang__)
 #define ORVISTO_INLINE inline __attribute__ ((always_inline))
#elif defined (_MSC_VER)
 #define ORVISTO_INLINE __forceinline
#else
 #define ORVISTO_INLINE inline
#endif

namespace
{
    // Gain vectors are padded to this many entries, a whole number of vectors on every path.
    constexpr int gainPadding = 8;

    // Expects n to be zero or more. With a multiple of 8, 9 gives (9 + 7) / 8 * 8 = 16, while 8
    // and 0 stay as they are.
    int roundUp (int n, int multiple) { return (n + multiple - 1) / multiple * multiple; }

    // The per-sample forms. The static form adds the product to the cleared output, the ramp
    // adds the cleared output to the product; both orders give the same bits.
    inline float staticSample (float gl, float l, float gr, float r)
    {
        // Adding 0.0f is not a no-op: it turns a product of -0.0 into +0.0, so two negative-zero
        // products sum to +0.0. The vector loops add their zero at the same point for the same
        // result.
        const float first = 0.0f + gl * l;
        return (first + gr * r) * 0.5f;
    }

    inline float rampSample (float gl, float l, float gr, float r)
    {
        const float first = gl * l + 0.0f;
        return (gr * r + first) * 0.5f;
    }

    // The four gain vectors of a ramp, each padded with zeros to a whole number of vectors.
    struct RampGains
    {
        // These point into storage owned elsewhere, which encodeRamp refills on each call. The
        // vector loops load whole vectors from them, so entries past the last active channel are
        // read too and must exist.
        const float* leftFrom;
        const float* leftTo;
        const float* rightFrom;
        const float* rightTo;
    };

    void clearInactive (const BlockEncoderKernel::Block& block) noexcept
    {
        // The lower bound keeps a negative numActive from indexing before the array; every output
        // is then cleared. With 4 active of 16 outputs, channels 4 to 15 are zeroed.
        for (int k = std::max (0, block.numActive); k < block.numOutputs; ++k)
            std::fill (block.outputs[k], block.outputs[k] + block.numSamples, 0.0f);
    }

    //==============================================================================
    void staticPortable (const BlockEncoderKernel::Block& block, const float* leftGains, const float* rightGains) noexcept
    {
        // Channel 0 is written in full before channel 1 reads the inputs, so an output that shared
        // memory with left or right would feed encoded samples to the later channels.
        for (int k = 0; k < block.numActive; ++k)
        {
            float* out = block.outputs[k];
            const float gl = leftGains[k], gr = rightGains[k];
            for (int i = 0; i < block.numSamples; ++i)
                out[i] = staticSample (gl, block.left[i], gr, block.right[i]);
        }
    }

    void rampPortable (const BlockEncoderKernel::Block& block, const RampGains& gains) noexcept
    {
        // encodeRamp calls the ramp loops only for a block with at least one sample, so the
        // divisions by this value are never by zero.
        const float samples = (float) block.numSamples;
        for (int k = 0; k < block.numActive; ++k)
        {
            float* out = block.outputs[k];
            float gl = gains.leftFrom[k], gr = gains.rightFrom[k];
            // The ramp stops one step short of its target: from 0 to 1 over four samples the step
            // is 0.25 and the samples use 0, 0.25, 0.5 and 0.75. The target value belongs to the
            // first sample of the following block.
            const float stepLeft = (gains.leftTo[k] - gl) / samples;
            const float stepRight = (gains.rightTo[k] - gr) / samples;
            for (int i = 0; i < block.numSamples; ++i)
            {
                out[i] = rampSample (gl, block.left[i], gr, block.right[i]);
                // The gain is built up by repeated addition, not computed as start plus i times
                // step. The two round differently, and the vector lanes add up the same way, so
                // both must change together.
                gl = gl + stepLeft;
                gr = gr + stepRight;
            }
        }
    }

    // The samples past the vector loops of a static block.
    void staticTail (const BlockEncoderKernel::Block& block, int k, const float* leftGains, const float* rightGains,
                     int from) noexcept
    {
        // With 10 samples and four lanes the vector loop covers 0 to 7 and this handles 8 and 9.
        // When the block is a whole number of vectors, from equals numSamples and nothing happens.
        for (int i = from; i < block.numSamples; ++i)
            block.outputs[k][i] = staticSample (leftGains[k], block.left[i], rightGains[k], block.right[i]);
    }
}

//==============================================================================
#if ORVISTO_KERNEL_SSE2
namespace
{
    constexpr int sseLanes = 4;

    void staticSse2 (const BlockEncoderKernel::Block& block, const float* leftGains, const float* rightGains) noexcept
    {
        const int numVectorSamples = block.numSamples / sseLanes * sseLanes;
        const float* left = block.left;
        const float* right = block.right;
        const __m128 zero = _mm_setzero_ps(), half = _mm_set1_ps (0.5f);

        // Two channels a pass share the source loads.
        int k = 0;
        // Stops while a full pair remains: five active channels run as 0 and 1, then 2 and 3, and
        // leave k at 4 for the single-channel branch below.
        for (; k + 1 < block.numActive; k += 2)
        {
            float* out0 = block.outputs[k];
            float* out1 = block.outputs[k + 1];
            const __m128 gl0 = _mm_set1_ps (leftGains[k]), gr0 = _mm_set1_ps (rightGains[k]);
            const __m128 gl1 = _mm_set1_ps (leftGains[k + 1]), gr1 = _mm_set1_ps (rightGains[k + 1]);

            for (int i = 0; i < numVectorSamples; i += sseLanes)
            {
                // Unaligned loads and stores are used throughout, so the input and output buffers
                // need no particular alignment.
                const __m128 l = _mm_loadu_ps (left + i), r = _mm_loadu_ps (right + i);
                const __m128 first0 = _mm_add_ps (zero, _mm_mul_ps (gl0, l));
                const __m128 first1 = _mm_add_ps (zero, _mm_mul_ps (gl1, l));
                _mm_storeu_ps (out0 + i, _mm_mul_ps (_mm_add_ps (first0, _mm_mul_ps (gr0, r)), half));
                _mm_storeu_ps (out1 + i, _mm_mul_ps (_mm_add_ps (first1, _mm_mul_ps (gr1, r)), half));
            }
            staticTail (block, k, leftGains, rightGains, numVectorSamples);
            staticTail (block, k + 1, leftGains, rightGains, numVectorSamples);
        }
        // Reached with a channel left over only when the number of active channels is odd.
        if (k < block.numActive)
        {
            float* out = block.outputs[k];
            const __m128 gl = _mm_set1_ps (leftGains[k]), gr = _mm_set1_ps (rightGains[k]);
            for (int i = 0; i < numVectorSamples; i += sseLanes)
            {
                const __m128 first = _mm_add_ps (zero, _mm_mul_ps (gl, _mm_loadu_ps (left + i)));
                _mm_storeu_ps (out + i, _mm_mul_ps (_mm_add_ps (first, _mm_mul_ps (gr, _mm_loadu_ps (right + i))), half));
            }
            staticTail (block, k, leftGains, rightGains, numVectorSamples);
        }
    }

    // One output vector of the ramp: four channels at one sample.
    ORVISTO_INLINE __m128 rampVectorSse2 (__m128 gl, __m128 gr, const float* leftSplat, const float* rightSplat) noexcept
    {
        // Each splat pointer addresses four copies of one input sample, so the four lanes multiply
        // the same sample by four different channel gains. The order of operands follows
        // rampSample.
        const __m128 first = _mm_add_ps (_mm_mul_ps (gl, _mm_loadu_ps (leftSplat)), _mm_setzero_ps());
        return _mm_mul_ps (_mm_add_ps (_mm_mul_ps (gr, _mm_loadu_ps (rightSplat)), first), _mm_set1_ps (0.5f));
    }

    // Four channels of the ramp. Lanes are channels: each lane accumulates its own channel's
    // gain, one step per sample, exactly as a per-channel loop does.
    struct RampGroupSse2
    {
        // gl and gr must stay declared before the steps: members are initialised in declaration
        // order, and the step initialisers read them.
        __m128 gl, gr, stepLeft, stepRight;
        float* out[sseLanes];
        int numChannels;

        // k must be below numActive, so that numChannels is at least 1. With six active channels
        // and k = 4, numChannels is 2 and the row pointers are outputs 4, 5, 5 and 5, which avoids
        // reading the pointer of an inactive or absent output.
        RampGroupSse2 (const BlockEncoderKernel::Block& block, int k, const RampGains& gains, __m128 samples) noexcept
            : gl (_mm_loadu_ps (gains.leftFrom + k)), gr (_mm_loadu_ps (gains.rightFrom + k)),
              stepLeft (_mm_div_ps (_mm_sub_ps (_mm_loadu_ps (gains.leftTo + k), gl), samples)),
              stepRight (_mm_div_ps (_mm_sub_ps (_mm_loadu_ps (gains.rightTo + k), gr), samples)),
              numChannels (std::min (sseLanes, block.numActive - k))
        {
            // Lanes past the last active channel are computed but never stored.
            for (int c = 0; c < sseLanes; ++c)
                out[c] = block.outputs[k + std::min (c, numChannels - 1)];
        }

        // count samples (at most four) from i on, for the first `channels` channels. Half a
        // transpose pairs the samples of each channel; the halves go straight to the rows.
        ORVISTO_INLINE void tile (const float* leftSplat, const float* rightSplat, int i, int count, int channels) noexcept
        {
            // Sample i occupies entries 4 * i to 4 * i + 3 of the splat buffers.
            leftSplat += sseLanes * i;
            rightSplat += sseLanes * i;
            const __m128 o0 = rampVectorSse2 (gl, gr, leftSplat, rightSplat);
            // The gains move on after each of the four samples, also after the last, so a tile
            // leaves the group ready for sample i + 4. Tiles therefore have to run in ascending
            // order without gaps; a partial tile overshoots, which is harmless because it ends the
            // block.
            advance();
            const __m128 o1 = rampVectorSse2 (gl, gr, leftSplat + sseLanes, rightSplat + sseLanes);
            advance();
            const __m128 o2 = rampVectorSse2 (gl, gr, leftSplat + 2 * sseLanes, rightSplat + 2 * sseLanes);
            advance();
            const __m128 o3 = rampVectorSse2 (gl, gr, leftSplat + 3 * sseLanes, rightSplat + 3 * sseLanes);
            advance();

            // Channels 0, 1 of samples 0, 1 and of samples 2, 3; channels 2, 3 likewise.
            const __m128 first01 = _mm_unpacklo_ps (o0, o1), last01 = _mm_unpacklo_ps (o2, o3);
            const __m128 first23 = _mm_unpackhi_ps (o0, o1), last23 = _mm_unpackhi_ps (o2, o3);

            // Callers pass constants for whole tiles, so once inlined this test and the slower
            // code after it can drop out of the main loop.
            if (count == sseLanes && channels == sseLanes)
            {
                // The low half of first01 holds channel 0 at samples 0 and 1, the high half
                // channel 1 at the same samples. Each store writes two floats, so two of them
                // complete a channel's four samples.
                _mm_storel_pi (reinterpret_cast<__m64*> (out[0] + i), first01);
                _mm_storel_pi (reinterpret_cast<__m64*> (out[0] + i + 2), last01);
                _mm_storeh_pi (reinterpret_cast<__m64*> (out[1] + i), first01);
                _mm_storeh_pi (reinterpret_cast<__m64*> (out[1] + i + 2), last01);
                _mm_storel_pi (reinterpret_cast<__m64*> (out[2] + i), first23);
                _mm_storel_pi (reinterpret_cast<__m64*> (out[2] + i + 2), last23);
                _mm_storeh_pi (reinterpret_cast<__m64*> (out[3] + i), first23);
                _mm_storeh_pi (reinterpret_cast<__m64*> (out[3] + i + 2), last23);
                return;
            }

            // A partial tile goes through memory first, because direct stores would write past the
            // end of the block or into rows that repeat the last active channel.
            alignas (16) float pairs[2][2 * sseLanes];
            _mm_store_ps (pairs[0], first01);
            _mm_store_ps (pairs[0] + sseLanes, last01);
            _mm_store_ps (pairs[1], first23);
            _mm_store_ps (pairs[1] + sseLanes, last23);
            // For channel 3 at sample 2 the index is pairs[1][4 + 2 + 0], the third entry of
            // last23, which unpackhi took from lane 3 of o2.
            for (int c = 0; c < channels; ++c)
                for (int s = 0; s < count; ++s)
                    out[c][i + s] = pairs[c / 2][(s / 2) * sseLanes + (c % 2) * 2 + s % 2];
        }

        ORVISTO_INLINE void advance() noexcept
        {
            gl = _mm_add_ps (gl, stepLeft);
            gr = _mm_add_ps (gr, stepRight);
        }
    };

    // Two groups of four channels side by side: one group's chain of dependent additions is too
    // slow on its own, two overlap, more run out of registers. wholeLast says the last group
    // has four active channels.
    template <int numGroups, bool wholeLast>
    void rampGroupsSse2 (const BlockEncoderKernel::Block& block, int k0, const RampGains& gains,
                         const float* leftSplat, const float* rightSplat) noexcept
    {
        const __m128 samples = _mm_set1_ps ((float) block.numSamples);
        const int numSamples = block.numSamples;
        const int numWholeTileSamples = numSamples / sseLanes * sseLanes;

        RampGroupSse2 a (block, k0, gains, samples);
        if constexpr (numGroups == 1)
        {
            // When wholeLast is set the count is a compile-time constant, which lets tile settle
            // on its direct stores; otherwise it is the group's 1 to 3 active channels.
            const int channels = wholeLast ? sseLanes : a.numChannels;
            int i = 0;
            for (; i < numWholeTileSamples; i += sseLanes)
                a.tile (leftSplat, rightSplat, i, sseLanes, channels);
            // With 10 samples this tile starts at 8 and stores two. It still computes four,
            // reading the splat entries of samples 10 and 11, which rampSse2 has filled with
            // zeros.
            if (i < numSamples)
                a.tile (leftSplat, rightSplat, i, numSamples - i, channels);
        }
        else
        {
            // Only the second group can be partial: rampSse2 chooses two groups only when more
            // than four channels remain, so the first is always full.
            RampGroupSse2 b (block, k0 + sseLanes, gains, samples);
            const int channels = wholeLast ? sseLanes : b.numChannels;
            int i = 0;
            for (; i < numWholeTileSamples; i += sseLanes)
            {
                a.tile (leftSplat, rightSplat, i, sseLanes, sseLanes);
                b.tile (leftSplat, rightSplat, i, sseLanes, channels);
            }
            if (i < numSamples)
            {
                a.tile (leftSplat, rightSplat, i, numSamples - i, sseLanes);
                b.tile (leftSplat, rightSplat, i, numSamples - i, channels);
            }
        }
    }

    void rampSse2 (const BlockEncoderKernel::Block& block, const RampGains& gains, float* leftSplat,
                   float* rightSplat) noexcept
    {
        const int numSamples = block.numSamples;
        // Each input sample is repeated four times, once per block, and all channel groups then
        // share the result. Ten samples fill 12 * 4 = 48 floats, the last eight with zeros, so
        // that the final tile reads neither past the input nor stale values.
        for (int i = 0; i < roundUp (numSamples, sseLanes); ++i)
        {
            _mm_storeu_ps (leftSplat + sseLanes * i, _mm_set1_ps (i < numSamples ? block.left[i] : 0.0f));
            _mm_storeu_ps (rightSplat + sseLanes * i, _mm_set1_ps (i < numSamples ? block.right[i] : 0.0f));
        }

        const int numActive = block.numActive;
        int k0 = 0;
        // Full pairs of groups go first, and what remains picks the variant. Of 13 channels, 8 run
        // here and 5 as a full group beside a group of one; a remainder of exactly 4 runs as one
        // whole group, and 1 to 3 as one partial group.
        for (; k0 + 2 * sseLanes <= numActive; k0 += 2 * sseLanes)
            rampGroupsSse2<2, true> (block, k0, gains, leftSplat, rightSplat);
        if (k0 + sseLanes < numActive)
            rampGroupsSse2<2, false> (block, k0, gains, leftSplat, rightSplat);
        else if (k0 + sseLanes == numActive)
            rampGroupsSse2<1, true> (block, k0, gains, leftSplat, rightSplat);
        else if (k0 < numActive)
            rampGroupsSse2<1, false> (block, k0, gains, leftSplat, rightSplat);
    }
}
#endif

//==============================================================================
#if ORVISTO_KERNEL_AVX
namespace
{
    constexpr int avxLanes = 8;

    ORVISTO_AVX void staticAvx (const BlockEncoderKernel::Block& block, const float* leftGains, const float* rightGains) noexcept
    {
        // Works like staticSse2 with twice the lanes, so up to seven samples a channel are left to
        // staticTail.
        const int numVectorSamples = block.numSamples / avxLanes * avxLanes;
        const float* left = block.left;
        const float* right = block.right;
        const __m256 zero = _mm256_setzero_ps(), half = _mm256_set1_ps (0.5f);

        // Two channels a pass share the source loads.
        int k = 0;
        for (; k + 1 < block.numActive; k += 2)
        {
            float* out0 = block.outputs[k];
            float* out1 = block.outputs[k + 1];
            const __m256 gl0 = _mm256_set1_ps (leftGains[k]), gr0 = _mm256_set1_ps (rightGains[k]);
            const __m256 gl1 = _mm256_set1_ps (leftGains[k + 1]), gr1 = _mm256_set1_ps (rightGains[k + 1]);

            for (int i = 0; i < numVectorSamples; i += avxLanes)
            {
                const __m256 l = _mm256_loadu_ps (left + i), r = _mm256_loadu_ps (right + i);
                const __m256 first0 = _mm256_add_ps (zero, _mm256_mul_ps (gl0, l));
                const __m256 first1 = _mm256_add_ps (zero, _mm256_mul_ps (gl1, l));
                _mm256_storeu_ps (out0 + i, _mm256_mul_ps (_mm256_add_ps (first0, _mm256_mul_ps (gr0, r)), half));
                _mm256_storeu_ps (out1 + i, _mm256_mul_ps (_mm256_add_ps (first1, _mm256_mul_ps (gr1, r)), half));
            }
            staticTail (block, k, leftGains, rightGains, numVectorSamples);
            staticTail (block, k + 1, leftGains, rightGains, numVectorSamples);
        }
        if (k < block.numActive)
        {
            float* out = block.outputs[k];
            const __m256 gl = _mm256_set1_ps (leftGains[k]), gr = _mm256_set1_ps (rightGains[k]);
            for (int i = 0; i < numVectorSamples; i += avxLanes)
            {
                const __m256 first = _mm256_add_ps (zero, _mm256_mul_ps (gl, _mm256_loadu_ps (left + i)));
                _mm256_storeu_ps (out + i, _mm256_mul_ps (_mm256_add_ps (first, _mm256_mul_ps (gr, _mm256_loadu_ps (right + i))), half));
            }
            staticTail (block, k, leftGains, rightGains, numVectorSamples);
        }
    }

    // Filled in by rampAvx, under the same rule as the SSE2 group: numChannels is 1 to 8, and the
    // row pointers beyond it repeat the last active channel.
    struct RampGroupAvx
    {
        __m256 gl, gr, stepLeft, stepRight;
        float* out[avxLanes];
        int numChannels;
    };

    ORVISTO_AVX_INLINE void advance (RampGroupAvx& g) noexcept
    {
        g.gl = _mm256_add_ps (g.gl, g.stepLeft);
        g.gr = _mm256_add_ps (g.gr, g.stepRight);
    }

    // One output vector of the ramp: eight channels at one sample.
    ORVISTO_AVX_INLINE __m256 rampVectorAvx (const RampGroupAvx& g, const float* left, const float* right) noexcept
    {
        // The broadcast repeats a single sample straight from the input across all lanes, so this
        // path needs no splat buffers.
        const __m256 first = _mm256_add_ps (_mm256_mul_ps (g.gl, _mm256_broadcast_ss (left)), _mm256_setzero_ps());
        return _mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (g.gr, _mm256_broadcast_ss (right)), first), _mm256_set1_ps (0.5f));
    }

    // count samples (at most four) from i on; left and right hold four readable samples. Lanes
    // are channels, each accumulating its own gain one step per sample; the shuffles turn the
    // four vectors into runs of four samples of channels c (low half) and c + 4 (high half).
    template <bool whole>
    ORVISTO_AVX_INLINE void rampTileAvx (RampGroupAvx& g, const float* left, const float* right, int i, int count) noexcept
    {
        const __m256 o0 = rampVectorAvx (g, left, right);
        advance (g);
        const __m256 o1 = rampVectorAvx (g, left + 1, right + 1);
        advance (g);
        const __m256 o2 = rampVectorAvx (g, left + 2, right + 2);
        advance (g);
        const __m256 o3 = rampVectorAvx (g, left + 3, right + 3);
        advance (g);

        // AVX unpacks work inside each 128-bit half. lo01 therefore holds channel 0 at samples 0
        // and 1, then channel 1 at the same samples, with channels 4 and 5 laid out alike in the
        // upper half; hi01 does so for 2, 3, 6 and 7.
        const __m256 lo01 = _mm256_unpacklo_ps (o0, o1), hi01 = _mm256_unpackhi_ps (o0, o1);
        const __m256 lo23 = _mm256_unpacklo_ps (o2, o3), hi23 = _mm256_unpackhi_ps (o2, o3);
        // 0x44 joins the low pairs of both operands and 0xee the high pairs, again per half. So
        // runs[0] is samples 0 to 3 of channel 0 followed by those of channel 4, and runs[1] the
        // same for channels 1 and 5.
        const __m256 runs[4] = { _mm256_shuffle_ps (lo01, lo23, 0x44), _mm256_shuffle_ps (lo01, lo23, 0xee),
                                 _mm256_shuffle_ps (hi01, hi23, 0x44), _mm256_shuffle_ps (hi01, hi23, 0xee) };

        // The whole form ignores count and numChannels and writes 8 rows of four samples, so it
        // may be used only when both are full.
        if constexpr (whole)
        {
           #pragma GCC unroll 4
            for (int c = 0; c < 4; ++c)
            {
                _mm_storeu_ps (g.out[c] + i, _mm256_castps256_ps128 (runs[c]));
                _mm_storeu_ps (g.out[c + 4] + i, _mm256_extractf128_ps (runs[c], 1));
            }
            return;
        }

        alignas (32) float tile[4][avxLanes];
       #pragma GCC unroll 4
        for (int c = 0; c < 4; ++c)
            _mm256_store_ps (tile[c], runs[c]);
        // Channel 6 at sample 1 is read from tile[2][4 + 1], the upper half of the run shared by
        // channels 2 and 6.
        for (int c = 0; c < g.numChannels; ++c)
            for (int s = 0; s < count; ++s)
                g.out[c][i + s] = tile[c % 4][(c / 4) * 4 + s];
    }

    // One group of eight channels at a time: with three-operand instructions and wide lanes a
    // single chain already keeps the units busy, and fewer rows in flight suit the cache.
    ORVISTO_AVX void rampAvx (const BlockEncoderKernel::Block& block, const RampGains& gains) noexcept
    {
        const int numSamples = block.numSamples;
        // A tile is eight channels wide but four samples long, hence the rounding to 4 and not to
        // avxLanes.
        const int numWholeTileSamples = numSamples / 4 * 4;
        const __m256 samples = _mm256_set1_ps ((float) numSamples);

        // The last, partial tile reads its sources from here, so nothing past the block is read.
        alignas (16) float lastLeft[4] = {}, lastRight[4] = {};
        // With 10 samples, 8 and 9 land in entries 0 and 1, and the other two entries keep their
        // zeros.
        for (int s = numWholeTileSamples; s < numSamples; ++s)
        {
            lastLeft[s - numWholeTileSamples] = block.left[s];
            lastRight[s - numWholeTileSamples] = block.right[s];
        }

        // The last group loads eight gains even when fewer channels remain. Nine active channels
        // are padded to 16 entries, so the group at k = 8 reads entries 8 to 15 and its seven
        // spare lanes ramp from 0 to 0.
        for (int k = 0; k < block.numActive; k += avxLanes)
        {
            RampGroupAvx g;
            g.gl = _mm256_loadu_ps (gains.leftFrom + k);
            g.gr = _mm256_loadu_ps (gains.rightFrom + k);
            g.stepLeft = _mm256_div_ps (_mm256_sub_ps (_mm256_loadu_ps (gains.leftTo + k), g.gl), samples);
            g.stepRight = _mm256_div_ps (_mm256_sub_ps (_mm256_loadu_ps (gains.rightTo + k), g.gr), samples);
            g.numChannels = std::min (avxLanes, block.numActive - k);
            for (int c = 0; c < avxLanes; ++c)
                g.out[c] = block.outputs[k + std::min (c, g.numChannels - 1)];

            int i = 0;
            if (g.numChannels == avxLanes)
                for (; i < numWholeTileSamples; i += 4)
                    rampTileAvx<true> (g, block.left + i, block.right + i, i, 4);
            else
                for (; i < numWholeTileSamples; i += 4)
                    rampTileAvx<false> (g, block.left + i, block.right + i, i, 4);
            // Even a group of eight full channels takes the partial form here, since one to three
            // samples may be stored and no more.
            if (i < numSamples)
                rampTileAvx<false> (g, lastLeft, lastRight, i, numSamples - i);
        }
    }
}
#endif

//==============================================================================
bool BlockEncoderKernel::isAvailable (Path p) noexcept
{
    // SSE2 is settled when the code is built, whereas AVX also depends on the processor, so it is
    // asked at run time.
    switch (p)
    {
        case Path::portable:
            return true;
        case Path::sse2:
            return ORVISTO_KERNEL_SSE2 != 0;
        case Path::avx:
           #if ORVISTO_KERNEL_AVX
            // The processor data must be set up before the query below if this runs ahead of the
            // static constructors; calling it again later does no harm.
            __builtin_cpu_init();
            return __builtin_cpu_supports ("avx");
           #else
            return false;
           #endif
    }
    return false;
}

BlockEncoderKernel::Path BlockEncoderKernel::fastestAvailable() noexcept
{
    for (auto p : { Path::avx, Path::sse2 })
        if (isAvailable (p))
            return p;
    return Path::portable;
}

// A path that cannot run here is replaced by the fastest one that can, so the switches in the
// encode calls never reach AVX code on a processor without it.
BlockEncoderKernel::BlockEncoderKernel (Path p) noexcept
    : path (isAvailable (p) ? p : fastestAvailable())
{
}

// All scratch memory is allocated here, leaving the encode calls free of allocation. Call it
// before encoding and again when either limit grows, and not while an encode call is running, as
// the buffers may move.
void BlockEncoderKernel::prepare (int maxBlockSize, int maxActive)
{
    maxSamples = std::max (0, maxBlockSize);
    maxChannels = std::max (0, maxActive);
    // Four copies of each sample, with the sample count rounded up to whole tiles: a limit of 10
    // gives 12 * 4 = 48 floats.
    leftSplat.assign ((size_t) (roundUp (maxSamples, 4) * 4), 0.0f);
    rightSplat.assign ((size_t) (roundUp (maxSamples, 4) * 4), 0.0f);
    // Room for the four gain vectors of a ramp, each padded: 25 channels give 4 * 32 = 128 floats.
    paddedGains.assign ((size_t) (4 * roundUp (maxChannels, gainPadding)), 0.0f);
}

// The encode calls only assert this, so it is a precondition their caller has to meet.
bool BlockEncoderKernel::canEncode (const Block& block) const noexcept
{
    return block.numSamples <= maxSamples && block.numActive <= maxChannels
        && block.numActive <= block.numOutputs;
}

// Each gain array needs numActive entries and no padding, as the static loops read gains one by
// one.
void BlockEncoderKernel::encodeStatic (const Block& block, const float* leftGains, const float* rightGains) noexcept
{
    assert (canEncode (block));

    switch (path)
    {
       #if ORVISTO_KERNEL_AVX
        case Path::avx:  staticAvx (block, leftGains, rightGains); break;
       #endif
       #if ORVISTO_KERNEL_SSE2
        case Path::sse2: staticSse2 (block, leftGains, rightGains); break;
       #endif
        default:         staticPortable (block, leftGains, rightGains); break;
    }

    clearInactive (block);
}

void BlockEncoderKernel::encodeRamp (const Block& block, const float* leftFrom, const float* leftTo,
                                     const float* rightFrom, const float* rightTo) noexcept
{
    assert (canEncode (block));

    // An empty block would divide by zero when the steps are worked out, and without active
    // channels there is nothing to ramp.
    if (block.numSamples > 0 && block.numActive > 0)
    {
        // The four vectors lie back to back, spaced by this block's padded count: nine active
        // channels put them at 0, 16, 32 and 48. They fit because numActive is at most the
        // maxChannels that prepare sized for.
        const int numPadded = roundUp (block.numActive, gainPadding);
        float* padded[4] = { paddedGains.data(), paddedGains.data() + numPadded,
                             paddedGains.data() + 2 * numPadded, paddedGains.data() + 3 * numPadded };
        const float* sources[4] = { leftFrom, leftTo, rightFrom, rightTo };
        for (int v = 0; v < 4; ++v)
        {
            // Copying lets callers pass arrays of just numActive entries; the zeros after them
            // also replace gains left over from an earlier, wider block.
            std::copy (sources[v], sources[v] + block.numActive, padded[v]);
            std::fill (padded[v] + block.numActive, padded[v] + numPadded, 0.0f);
        }
        const RampGains gains { padded[0], padded[1], padded[2], padded[3] };

        switch (path)
        {
           #if ORVISTO_KERNEL_AVX
            case Path::avx:  rampAvx (block, gains); break;
           #endif
           #if ORVISTO_KERNEL_SSE2
            case Path::sse2: rampSse2 (block, gains, leftSplat.data(), rightSplat.data()); break;
           #endif
            default:         rampPortable (block, gains); break;
        }
    }

    // Stays outside the condition above, so a block without active channels still comes out as
    // silence instead of keeping old samples.
    clearInactive (block);
}
