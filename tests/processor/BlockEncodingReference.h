#pragma once

#include "encoding/PlainEncoder.h"

#include <algorithm>
#include <vector>

// The block encoding in its plain form, sample by sample: the output cleared, the left point
// added, then the right point, then every sample halved; a moving gain accumulated one
// single-precision step per sample. The processor's kernels must match it bit for bit.
namespace BlockEncodingReference
{
    // The sample loops on numChannels output rows, of which the first numActive carry signal.
    inline void encode (float* const* out, int numChannels, int numActive, int numSamples,
                        const float* left, const float* right,
                        const float* leftFrom, const float* leftTo,
                        const float* rightFrom, const float* rightTo, bool moved)
    {
        for (int k = 0; k < numChannels; ++k)
            for (int i = 0; i < numSamples; ++i)
                out[k][i] = 0.0f;

        const float* sources[] = { left, right };
        const float* from[] = { leftFrom, rightFrom };
        const float* to[] = { leftTo, rightTo };

        for (int point = 0; point < 2; ++point)
        {
            const float* src = sources[point];
            for (int k = 0; k < numActive && numSamples > 0; ++k)
            {
                float* o = out[k];
                if (moved)
                {
                    float g = from[point][k];
                    const float step = (to[point][k] - g) / (float) numSamples;
                    for (int i = 0; i < numSamples; ++i)
                    {
                        o[i] = g * src[i] + o[i];
                        g = g + step;
                    }
                }
                else
                {
                    const float gain = from[point][k];
                    for (int i = 0; i < numSamples; ++i)
                        o[i] = o[i] + gain * src[i];
                }
            }
        }

        for (int k = 0; k < numChannels; ++k)
            for (int i = 0; i < numSamples; ++i)
                out[k][i] = out[k][i] * 0.5f;
    }

    // The processor's audio road around those loops: last values, gain vectors, work buffer.
    // Preparing records the values it encoded, so the next block starts from them.
    struct Processor
    {
        int maxOrder = 7;
        float lastAzimuth = 0.0f, lastElevation = 0.0f, lastWidth = 0.0f, lastOrder = 0.0f;
        std::vector<float> leftGains, rightGains, targetGains = std::vector<float> (64, 0.0f);
        std::vector<float> work[2];
        int preparedSamples = -1;

        void prepare (float a, float e, float w, float order, int samplesPerBlock)
        {
            const int n = (int) order;
            plainEncodeDirection (w * 0.5f + a, e, n, leftGains);
            plainEncodeDirection (a - w * 0.5f, e, n, rightGains);
            targetGains.resize (64);
            preparedSamples = std::max (0, samplesPerBlock);
            lastAzimuth = a;
            lastElevation = e;
            lastWidth = w;
            lastOrder = (float) n;
        }

        // channels: the buffer's rows; numInputs, numOutputs: the bus layout's totals.
        void process (float* const* channels, int numChannels, int numSamples, int numInputs, int numOutputs,
                      float a, float e, float w, float order)
        {
            const int n = (int) order;
            const int c = (n + 1) * (n + 1);

            if (! (lastOrder == (float) n))
            {
                plainEncodeDirection (lastWidth * 0.5f + lastAzimuth, lastElevation, n, leftGains);
                plainEncodeDirection (lastAzimuth - lastWidth * 0.5f, lastElevation, n, rightGains);
                targetGains.resize ((size_t) c);
            }

            const int numActive = std::min ({ numOutputs, c, numChannels });
            const bool moved = ! (a == lastAzimuth) || ! (e == lastElevation) || ! (w == lastWidth);

            if (numSamples > preparedSamples)
            {
                for (int k = 0; k < numChannels; ++k)
                    std::fill (channels[k], channels[k] + numSamples, 0.0f);
                return;
            }

            const int inputs = std::min ({ numInputs, numChannels, 2 });
            for (int p = 0; p < 2; ++p)
                work[p].assign ((size_t) numSamples, 0.0f);
            for (int p = 0; p < 2; ++p)
                if (inputs > 0)
                    std::copy (channels[std::min (p, inputs - 1)], channels[std::min (p, inputs - 1)] + numSamples,
                               work[p].begin());

            std::vector<float> leftTarget = leftGains, rightTarget = rightGains;
            if (moved)
            {
                plainEncodeDirection (w * 0.5f + a, e, n, leftTarget);
                plainEncodeDirection (a - w * 0.5f, e, n, rightTarget);
            }

            encode (channels, numChannels, numActive, numSamples, work[0].data(), work[1].data(),
                    leftGains.data(), leftTarget.data(), rightGains.data(), rightTarget.data(), moved);

            leftGains = leftTarget;
            rightGains = rightTarget;
            targetGains = rightTarget;
            lastAzimuth = a;
            lastElevation = e;
            lastWidth = w;
            lastOrder = (float) n;
        }
    };
}
