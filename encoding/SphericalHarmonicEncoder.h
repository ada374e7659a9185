#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Real spherical harmonics in ACN order with SN3D normalisation.
// Axes: X front, Y left, Z up; angles in degrees, positive azimuth turns left.
namespace SphericalHarmonicEncoder
{
    // Resizes gains to (order + 1)^2 and fills every entry; gains[0] is 1.
    void encodeDirection (float azimuthDegrees, float elevationDegrees, int order, std::vector<float>& gains);

    // The factors of each gain that depend on the elevation and the order alone, as the
    // encoder's own loop forms them; filled and read by encodeDirections only.
    struct ElevationTerms
    {
        static constexpr int highestOrder = 10;

        float elevationDegrees = 0.0f;
        int order = -1;
        std::array<std::array<float, highestOrder + 1>, highestOrder + 1> values {};
    };

    // Two directions at one elevation, each exactly as encodeDirection gives it; the terms that
    // depend on the elevation alone are computed once for both.
    void encodeDirections (float firstAzimuthDegrees, float secondAzimuthDegrees, float elevationDegrees, int order,
                           std::vector<float>& firstGains, std::vector<float>& secondGains);

    // The same, keeping the elevation terms in the caller's terms: while the elevation (to the
    // bit) and the order stay those of the last call, only the azimuth terms are computed.
    void encodeDirections (float firstAzimuthDegrees, float secondAzimuthDegrees, float elevationDegrees, int order,
                           ElevationTerms& terms, std::vector<float>& firstGains, std::vector<float>& secondGains);

    // Schmidt semi-normalisation S(l, m) for 0 <= m <= l.
    float sn3dNormalisation (int l, int m);

    // Associated Legendre value P(l, m) at sin(elevation), without the Condon-Shortley phase.
    float legendreTerm (int l, int m, float elevationRadians);

    // n! in 64-bit arithmetic; exact up to 20!.
    std::int64_t factorial (int n);
}
