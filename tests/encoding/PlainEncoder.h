#pragma once

#include "encoding/SphericalHarmonicEncoder.h"

#include <cmath>
#include <cstdlib>
#include <vector>

// The encoder written out term by term from its public parts, as the reference that the
// encoder's own, faster loop must reproduce bit for bit.
inline void plainEncodeDirection (float azimuthDegrees, float elevationDegrees, int order, std::vector<float>& gains)
{
    constexpr float pi = 3.14159265358979323846f;
    const float azimuthRadians = (azimuthDegrees * pi) / 180.0f;
    const float elevationRadians = (elevationDegrees * pi) / 180.0f;

    gains.resize ((size_t) ((order + 1) * (order + 1)));
    gains[0] = 1.0f;

    for (int l = 1; l <= order; ++l)
    {
        for (int m = -l; m <= l; ++m)
        {
            const int j = std::abs (m);
            const float s = SphericalHarmonicEncoder::sn3dNormalisation (l, j);
            const float p = SphericalHarmonicEncoder::legendreTerm (l, j, elevationRadians);
            const float angle = (float) j * azimuthRadians;
            const float t = m < 0 ? std::sin (angle) : std::cos (angle);
            gains[(size_t) (l * l + l + m)] = (p * s) * t;
        }
    }
}
