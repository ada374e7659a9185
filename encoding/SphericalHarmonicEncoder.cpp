#include "encoding/SphericalHarmonicEncoder.h"

#include <boost/math/special_functions/legendre.hpp>

#include <cmath>
#include <cstdlib>

namespace SphericalHarmonicEncoder
{

std::int64_t factorial (int n)
{
    if (n <= 1)
        return 1;

    return static_cast<std::int64_t> (n) * factorial (n - 1);
}

float sn3dNormalisation (int l, int m)
{
    if (m == 0)
        return 1.0f;

    const double numerator = 2.0 * static_cast<double> (factorial (l - m));
    const double x = numerator / static_cast<double> (factorial (l + m));
    return static_cast<float> (std::sqrt (x));
}

float legendreTerm (int l, int m, float elevationRadians)
{
    const float x = std::sin (elevationRadians);

    // Boost evaluates a float argument in double precision and narrows the result;
    // its associated Legendre function carries the Condon-Shortley phase, removed here.
    const float p = boost::math::legendre_p (l, m, x);
    const float phase = std::pow (-1.0f, static_cast<float> (m));
    return phase * p;
}

void encodeDirection (float azimuthDegrees, float elevationDegrees, int order, std::vector<float>& gains)
{
    constexpr float pi = 3.14159265358979323846f;
    const float azimuthRadians = (azimuthDegrees * pi) / 180.0f;
    const float elevationRadians = (elevationDegrees * pi) / 180.0f;

    const int numGains = (order + 1) * (order + 1);
    gains.resize (static_cast<size_t> (numGains));
    gains[0] = 1.0f;

    for (int l = 1; l <= order; ++l)
    {
        for (int m = -l; m <= l; ++m)
        {
            const int j = std::abs (m);
            const float s = sn3dNormalisation (l, j);
            const float p = legendreTerm (l, j, elevationRadians);
            const float angle = static_cast<float> (j) * azimuthRadians;
            const float t = m < 0 ? std::sin (angle) : std::cos (angle);
            gains[static_cast<size_t> (l * l + l + m)] = (p * s) * t;
        }
    }
}

} // namespace SphericalHarmonicEncoder
