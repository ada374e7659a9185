#include "encoding/SphericalHarmonicEncoder.h"

#include <boost/math/special_functions/legendre.hpp>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace SphericalHarmonicEncoder
{

namespace
{
    constexpr float pi = 3.14159265358979323846f;

    // The fast path keeps every degree whose factorials are exact in 64 bits.
    constexpr int tableOrder = ElevationTerms::highestOrder;

    using Policy = boost::math::policies::policy<>;

    // The precisions boost evaluates a float argument in: the associated function runs in
    // Real, and for order 0 it hands over to the plain polynomial, which runs in Wide.
    using Real = boost::math::policies::evaluation<float, Policy>::type;
    using Wide = boost::math::policies::evaluation<Real, Policy>::type;

    // Everything of a term that depends on neither direction, formed by the same calls the
    // plain path makes, so each gain comes out bit for bit the same.
    struct Tables
    {
        std::array<std::array<float, tableOrder + 1>, tableOrder + 1> normalisation {};
        std::array<float, tableOrder + 1> phase {};
        std::array<Real, tableOrder + 1> doubleFactorial {};
    };

    const Tables& tables()
    {
        static const Tables t = []
        {
            Tables result;
            for (int l = 0; l <= tableOrder; ++l)
                for (int m = 0; m <= l; ++m)
                    result.normalisation[(size_t) l][(size_t) m] = sn3dNormalisation (l, m);

            for (int m = 0; m <= tableOrder; ++m)
            {
                result.phase[(size_t) m] = std::pow (-1.0f, static_cast<float> (m));
                if (m > 0)
                    result.doubleFactorial[(size_t) m] = boost::math::double_factorial<Real> ((unsigned) (2 * m - 1), Policy());
            }
            return result;
        }();
        return t;
    }

    float narrow (Real p)
    {
        return boost::math::policies::checked_narrowing_cast<float, Policy> (p, "boost::math::legendre_p<%1%>(int, int, %1%)");
    }

    using Terms = decltype (ElevationTerms::values);

    // Every Legendre term of degrees 1 .. order at x, each equal to legendreTerm: boost computes
    // P(l, m) by a recurrence over the degree that starts afresh at m for every l, so one run of
    // the same recurrence per order m passes through every degree's value on the way.
    void legendreTerms (int order, float sinElevation, const Tables& t, Terms& terms)
    {
        const Real x = sinElevation;

        {
            Wide p0 = 1;
            Wide p1 = static_cast<Wide> (x);
            for (unsigned n = 1; n <= (unsigned) order; ++n)
            {
                if (n > 1)
                {
                    std::swap (p0, p1);
                    p1 = boost::math::legendre_next (n - 1, static_cast<Wide> (x), p0, p1);
                }
                const auto p = boost::math::policies::checked_narrowing_cast<Real, Policy> (p1, "boost::math::legendre_p<%1%>(unsigned, %1%)");
                terms[n][0] = t.phase[0] * narrow (p);
            }
        }

        for (int m = 1; m <= order; ++m)
        {
            const Real sinThetaPower = static_cast<Real> (std::pow (1 - x * x, Real (m) / 2));
            Real p0 = t.doubleFactorial[(size_t) m] * sinThetaPower;
            if (m & 1)
                p0 *= -1;
            terms[(size_t) m][(size_t) m] = t.phase[(size_t) m] * narrow (p0);

            if (m == order)
                break;

            Real p1 = x * (2 * m + 1) * p0;
            terms[(size_t) m + 1][(size_t) m] = t.phase[(size_t) m] * narrow (p1);

            for (int n = m + 1; n < order; ++n)
            {
                std::swap (p0, p1);
                p1 = boost::math::legendre_next ((unsigned) n, (unsigned) m, x, p0, p1);
                terms[(size_t) n + 1][(size_t) m] = t.phase[(size_t) m] * narrow (p1);
            }
        }
    }

    void encodePlain (float azimuthRadians, float elevationRadians, int order, std::vector<float>& gains)
    {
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

    // P(l, |m|) * S(l, |m|), the part of each gain that depends on the elevation only.
    void elevationTerms (float elevationRadians, int order, Terms& terms)
    {
        const auto& t = tables();
        legendreTerms (order, std::sin (elevationRadians), t, terms);

        for (int l = 1; l <= order; ++l)
            for (int j = 0; j <= l; ++j)
                terms[(size_t) l][(size_t) j] = terms[(size_t) l][(size_t) j] * t.normalisation[(size_t) l][(size_t) j];
    }

    void encodeAzimuth (float azimuthRadians, int order, const Terms& terms, std::vector<float>& gains)
    {
        std::array<float, tableOrder + 1> sines, cosines;
        for (int j = 0; j <= order; ++j)
        {
            const float angle = static_cast<float> (j) * azimuthRadians;
            sines[(size_t) j] = std::sin (angle);
            cosines[(size_t) j] = std::cos (angle);
        }

        float* out = gains.data();
        out[0] = 1.0f;
        for (int l = 1; l <= order; ++l)
        {
            const int centre = l * l + l;
            for (int j = 0; j <= l; ++j)
            {
                const float ps = terms[(size_t) l][(size_t) j];
                out[centre + j] = ps * cosines[(size_t) j];
                if (j > 0)
                    out[centre - j] = ps * sines[(size_t) j];
            }
        }
    }

    float radians (float degrees)
    {
        return (degrees * pi) / 180.0f;
    }

    void resizeFor (int order, std::vector<float>& gains)
    {
        gains.resize (static_cast<size_t> ((order + 1) * (order + 1)));
    }
}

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
    resizeFor (order, gains);

    if (order > tableOrder)
    {
        gains[0] = 1.0f;
        encodePlain (radians (azimuthDegrees), radians (elevationDegrees), order, gains);
        return;
    }

    Terms terms;
    elevationTerms (radians (elevationDegrees), order, terms);
    encodeAzimuth (radians (azimuthDegrees), order, terms, gains);
}

void encodeDirections (float firstAzimuthDegrees, float secondAzimuthDegrees, float elevationDegrees, int order,
                       std::vector<float>& firstGains, std::vector<float>& secondGains)
{
    ElevationTerms terms;
    encodeDirections (firstAzimuthDegrees, secondAzimuthDegrees, elevationDegrees, order, terms, firstGains, secondGains);
}

void encodeDirections (float firstAzimuthDegrees, float secondAzimuthDegrees, float elevationDegrees, int order,
                       ElevationTerms& terms, std::vector<float>& firstGains, std::vector<float>& secondGains)
{
    if (order > tableOrder)
    {
        encodeDirection (firstAzimuthDegrees, elevationDegrees, order, firstGains);
        encodeDirection (secondAzimuthDegrees, elevationDegrees, order, secondGains);
        return;
    }

    // Compared as bits: -0 and +0 give terms of different signs.
    if (terms.order != order || std::memcmp (&terms.elevationDegrees, &elevationDegrees, sizeof (float)) != 0)
    {
        elevationTerms (radians (elevationDegrees), order, terms.values);
        terms.elevationDegrees = elevationDegrees;
        terms.order = order;
    }

    resizeFor (order, firstGains);
    resizeFor (order, secondGains);
    encodeAzimuth (radians (firstAzimuthDegrees), order, terms.values, firstGains);
    encodeAzimuth (radians (secondAzimuthDegrees), order, terms.values, secondGains);
}

} // namespace SphericalHarmonicEncoder
