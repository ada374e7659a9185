/*
 * Checks the encoder against three kinds of reference: known values, closed formulas in double
 * precision up to third order, and the term-by-term float form, which has to agree in every bit up
 * to tenth order. Gains are indexed by l * l + l + m, so order N gives (N + 1) * (N + 1) of them.
 * Tests with a tolerance bound the rounding error, while the bitwise ones also pin the order of
 * the float operations, so regrouping a product in the encoder can fail them.
 */
#include "encoding/SphericalHarmonicEncoder.h"
#include "PlainEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace SphericalHarmonicEncoder;

namespace
{
    std::vector<float> encode (float azimuth, float elevation, int order)
    {
        std::vector<float> gains;
        encodeDirection (azimuth, elevation, order, gains);
        return gains;
    }

    // SN3D real spherical harmonics up to third order, written out from Cartesian
    // coordinates, independent of the encoder's Legendre recursion.
    std::vector<double> closedForm (double azimuthDegrees, double elevationDegrees)
    {
        const double pi = 3.14159265358979323846;
        const double a = azimuthDegrees * pi / 180.0, e = elevationDegrees * pi / 180.0;
        // The axes are x to the front, y towards azimuth 90 and z up, so azimuth 90 at elevation 0
        // gives y = 1.
        const double x = std::cos (e) * std::cos (a), y = std::cos (e) * std::sin (a), z = std::sin (e);
        const double r3 = std::sqrt (3.0), r15 = std::sqrt (15.0);
        const double r58 = std::sqrt (5.0 / 8.0), r38 = std::sqrt (3.0 / 8.0);

        // One line per degree or part of one, with m rising from -l to l. Entry 6, for example, is
        // l = 2, m = 0, which is -0.5 on the horizon where z = 0.
        return { 1.0,
                 y, z, x,
                 r3 * x * y, r3 * y * z, 0.5 * (3.0 * z * z - 1.0), r3 * x * z, 0.5 * r3 * (x * x - y * y),
                 r58 * y * (3.0 * x * x - y * y), r15 * x * y * z, r38 * y * (5.0 * z * z - 1.0),
                 0.5 * z * (5.0 * z * z - 3.0), r38 * x * (5.0 * z * z - 1.0), 0.5 * r15 * z * (x * x - y * y),
                 r58 * x * (x * x - 3.0 * y * y) };
    }
}

// 20! is the largest factorial a signed 64-bit integer holds. 14! is the (l + m)! that SN3D needs
// at l = m = 7.
TEST (SphericalHarmonicEncoder, FactorialIsExactUpToTwenty)
{
    EXPECT_EQ (factorial (0), 1);
    EXPECT_EQ (factorial (1), 1);
    EXPECT_EQ (factorial (5), 120);
    EXPECT_EQ (factorial (14), 87178291200LL);
    EXPECT_EQ (factorial (20), 2432902008176640000LL);
}

TEST (SphericalHarmonicEncoder, NormalisationMatchesSinglePrecisionTable)
{
    // Row l - 1, column m, of sqrt (2 (l - m)! / (l + m)!), without the 2 at m = 0. For l = 2, m =
    // 1 that is sqrt (2 / 6) = 0.57735026.
    const std::vector<std::vector<float>> table {
        { 1.0f, 1.0f },
        { 1.0f, 0.57735026f, 0.28867513f },
        { 1.0f, 0.4082483f, 0.12909944f, 0.05270463f },
    };

    for (int l = 1; l <= 3; ++l)
        for (int m = 0; m <= l; ++m)
            EXPECT_EQ (sn3dNormalisation (l, m), table[(size_t) l - 1][(size_t) m]) << "l=" << l << " m=" << m;
}

TEST (SphericalHarmonicEncoder, LegendreTermHasNoCondonShortleyPhase)
{
    const float e = 0.5f;
    EXPECT_NEAR (legendreTerm (1, 1, e), std::cos (e), 1e-6);
    EXPECT_NEAR (legendreTerm (1, 0, e), std::sin (e), 1e-6);
    // At elevation 0 this is the product of the odd numbers up to 13, 135135. With the phase
    // factor (-1)^m it would be negative, as m is odd.
    EXPECT_FLOAT_EQ (legendreTerm (7, 7, 0.0f), 13.0f * 11 * 9 * 7 * 5 * 3);
}

TEST (SphericalHarmonicEncoder, WorkedExamples)
{
    struct Case { float azimuth, elevation; int order; std::vector<float> expected; float tolerance; };
    // Tolerance 0 asks for equality, though -0 still passes as 0. At azimuth 45, elevation 30, X
    // and Y are both cos 30 * cos 45 = 0.612372 and Z is sin 30 = 0.5.
    const std::vector<Case> cases {
        { 0, 0, 0, { 1.0f }, 0.0f },
        { 0, 0, 1, { 1.0f, 0.0f, 0.0f, 1.0f }, 0.0f },
        { 90, 0, 1, { 1.0f, 1.0f, 0.0f, std::cos (3.14159265358979323846f / 2.0f) }, 0.0f },
        { 45, 30, 1, { 1.0f, 0.612372f, 0.5f, 0.612372f }, 1e-6f },
        { 0, 90, 1, { 1.0f, 0.0f, 1.0f, 0.0f }, 1e-7f },
        { 0, -90, 1, { 1.0f, 0.0f, -1.0f, 0.0f }, 1e-7f },
        { 0, 0, 2, { 1, 0, 0, 1, 0, 0, -0.5f, 0, 0.8660254f }, 1e-7f },
    };

    for (const auto& c : cases)
    {
        const auto gains = encode (c.azimuth, c.elevation, c.order);
        ASSERT_EQ (gains.size(), c.expected.size());
        for (size_t k = 0; k < gains.size(); ++k)
        {
            if (c.tolerance == 0.0f)
                EXPECT_EQ (gains[k], c.expected[k]) << "az " << c.azimuth << " el " << c.elevation << " k " << k;
            else
                EXPECT_NEAR (gains[k], c.expected[k], c.tolerance) << "az " << c.azimuth << " el " << c.elevation << " k " << k;
        }
    }

    // The X entry at azimuth 90 is the float cosine of float pi/2, not exactly 0.
    EXPECT_NEAR (encode (90, 0, 1)[3], -4.37e-8f, 1e-9f);
}

// Order 2 has to shrink 100 entries to 9 and order 4 has to grow 3 to 25. No gain here is 42, so
// an entry left unwritten would differ from the result in a fresh vector.
TEST (SphericalHarmonicEncoder, ResizesTheCallersVectorAndOverwritesEveryEntry)
{
    std::vector<float> longer (100, 42.0f);
    encodeDirection (10, 20, 2, longer);
    EXPECT_EQ (longer.size(), 9u);
    EXPECT_EQ (longer, encode (10, 20, 2));

    std::vector<float> shorter (3, 42.0f);
    encodeDirection (10, 20, 4, shorter);
    EXPECT_EQ (shorter.size(), 25u);
    EXPECT_EQ (shorter, encode (10, 20, 4));
}

TEST (SphericalHarmonicEncoder, MatchesClosedFormHarmonicsUpToThirdOrder)
{
    // 7.5 and its multiples are exact in a float, so the loops land on both end points, poles
    // included.
    for (float azimuth = -180.0f; azimuth <= 180.0f; azimuth += 7.5f)
    {
        for (float elevation = -90.0f; elevation <= 90.0f; elevation += 7.5f)
        {
            const auto reference = closedForm (azimuth, elevation);
            for (int order = 1; order <= 3; ++order)
            {
                const auto gains = encode (azimuth, elevation, order);
                // Guards the indexing below: the reference has 16 entries, enough for order 3 and
                // no more.
                ASSERT_EQ (gains.size(), (size_t) ((order + 1) * (order + 1)));
                for (size_t k = 0; k < gains.size(); ++k)
                    ASSERT_NEAR (gains[k], reference[k], 2e-6) << "az " << azimuth << " el " << elevation << " k " << k;
            }
        }
    }
}

TEST (SphericalHarmonicEncoder, SeventhOrderIsFiniteEverywhere)
{
    for (float azimuth = -180.0f; azimuth <= 180.0f; azimuth += 5.0f)
    {
        for (float elevation = -90.0f; elevation <= 90.0f; elevation += 2.5f)
        {
            const auto gains = encode (azimuth, elevation, 7);
            ASSERT_EQ (gains.size(), 64u);
            ASSERT_EQ (gains[0], 1.0f);
            for (auto g : gains)
                ASSERT_TRUE (std::isfinite (g)) << "az " << azimuth << " el " << elevation;
        }
    }
}

TEST (SphericalHarmonicEncoder, EveryGainIsBitIdenticalToTheTermByTermForm)
{
    // Elevation sets the Legendre terms, so it gets the dense axis; near the poles 1 - x^2
    // is tiny, so the last floats below 90 degrees are in as well.
    std::vector<float> elevations;
    // Quarter degrees from -90 to 90, both included.
    for (int i = -360; i <= 360; ++i)
        elevations.push_back (0.25f * (float) i);
    // Starts at 90 itself and moves one representable float towards zero each time, giving 64
    // values that are added with both signs.
    for (float e = 90.0f, n = 0; n < 64; ++n, e = std::nextafter (e, 0.0f))
    {
        elevations.push_back (e);
        elevations.push_back (-e);
    }

    std::vector<float> azimuths;
    for (int i = -24; i <= 24; ++i)
        azimuths.push_back (7.5f * (float) i);

    std::mt19937 random (11);
    // Azimuths run past a full turn, so angles that are not wrapped to +-180 are compared too.
    std::uniform_real_distribution<float> anyAzimuth (-400.0f, 400.0f), anyElevation (-90.0f, 90.0f);
    std::vector<std::pair<float, float>> directions;
    for (float e : elevations)
        for (float a : azimuths)
            directions.emplace_back (a, e);
    for (int i = 0; i < 8000; ++i)
        directions.emplace_back (anyAzimuth (random), anyElevation (random));

    auto sameBits = [] (const std::vector<float>& a, const std::vector<float>& b)
    {
        // Comparing bytes tells -0 from 0, which == on floats would not.
        return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
    };

    // The vectors live through all calls, and the last two start at odd sizes, so leftovers from
    // an earlier direction or order would show up in the comparison.
    std::vector<float> reference, gains, otherReference, first (3, 5.0f), second (80, 5.0f);
    for (size_t i = 0; i < directions.size(); ++i)
    {
        const auto [azimuth, elevation] = directions[i];
        // The pair shares its elevation but not its azimuth, so swapped or mixed-up outputs are
        // noticed.
        const float other = azimuth - 37.5f;

        // Above the processor's orders, up to the encoder's limit, every 16th direction.
        for (int order = 0; order <= (i % 16 == 0 ? 10 : 7); ++order)
        {
            plainEncodeDirection (azimuth, elevation, order, reference);
            encodeDirection (azimuth, elevation, order, gains);
            ASSERT_TRUE (sameBits (gains, reference)) << "az " << azimuth << " el " << elevation << " order " << order;

            plainEncodeDirection (other, elevation, order, otherReference);
            encodeDirections (azimuth, other, elevation, order, first, second);
            ASSERT_TRUE (sameBits (first, reference) && sameBits (second, otherReference))
                << "az " << azimuth << ", " << other << " el " << elevation << " order " << order;
        }
    }
}

// The same terms object goes into every call, while the reference is worked out afresh each time.
// Terms kept for an outdated elevation or order therefore show up as differing bits.
TEST (SphericalHarmonicEncoder, KeptElevationTermsFollowEveryChange)
{
    // Repeats, single changes and the signed zero, in one sequence through one set of terms.
    std::mt19937 random (3);
    // Cases 0 to 3 come up once in ten calls each. The other six draws change the azimuth alone,
    // leaving elevation and order as they were, which is when kept terms can be reused.
    std::uniform_int_distribution<int> pick (0, 9);
    std::uniform_real_distribution<float> anyAngle (-90.0f, 90.0f);

    ElevationTerms terms;
    std::vector<float> first, second, expectedFirst, expectedSecond;
    float azimuth = 10.0f, elevation = 0.0f;
    int order = 7;

    for (int call = 0; call < 3000; ++call)
    {
        switch (pick (random))
        {
            case 0: elevation = anyAngle (random); break;
            // Elevation starts at 0, and -0 compares equal to it although its sine has the other
            // sign bit. Detecting a change with == would miss this step.
            case 1: elevation = -elevation; break;
            case 2: order = 1 + pick (random); break;
            // The smallest possible change, one float upwards, which a comparison with a tolerance
            // would take for a repeat.
            case 3: elevation = std::nextafter (elevation, 100.0f); break;
            default: azimuth = 2.0f * anyAngle (random); break;
        }

        encodeDirections (azimuth, -azimuth, elevation, order, terms, first, second);
        plainEncodeDirection (azimuth, elevation, order, expectedFirst);
        plainEncodeDirection (-azimuth, elevation, order, expectedSecond);
        ASSERT_EQ (first.size(), expectedFirst.size());
        ASSERT_EQ (std::memcmp (first.data(), expectedFirst.data(), first.size() * sizeof (float)), 0) << call;
        ASSERT_EQ (std::memcmp (second.data(), expectedSecond.data(), second.size() * sizeof (float)), 0) << call;
    }
}
