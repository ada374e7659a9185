#pragma once

#include <cmath>
#include <cstdint>

// The deterministic input that the test host feeds and the tests reproduce.
inline float testSignal (int channel, std::int64_t sampleIndex)
{
    const auto n = (double) sampleIndex;
    return channel == 0 ? (float) (0.5 * std::sin (0.01 * n)) : (float) (0.25 * std::cos (0.023 * n));
}
