#include "texture/Noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "texture/NoiseCoefficients.h"

namespace pelmar {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

class NoiseTest : public ::testing::Test {
protected:
    // The value Noise must have at a lattice point: only the lower corner
    // counts, with its constant coefficient. c is the shifted coordinate.
    static double LatticeValue(int cx, int cy, int cz) {
        const TNoisePermutation& p = GetNoisePermutation();
        const unsigned h = p[(cz & 4095) ^ p[(cy & 4095) ^ p[cx & 4095]]];
        return NoiseCoefficients[h & 255] * 0.5 + 0.5;
    }
};

TEST(NoiseCoefficients, FollowTheFixedRule) {
    // First eight chosen; then a linear congruential generator, each value
    // rounded to six significant digits as printf writes them.
    const double first[] = {-1.0,     0.604974,   -0.937102, 0.414115,
                            0.576226, -0.0161593, 0.432334,  0.103685};
    std::uint32_t state = 20261215U;
    for (std::size_t i = 0; i < kNoiseCoefficientCount; ++i) {
        double expected = 0.0;
        if (i < 8) {
            expected = first[i];
        } else {
            state = state * 1664525U + 1013904223U;
            char text[32];
            std::snprintf(text, sizeof text, "%.6g", 2.0 * ((state >> 8) / 16777216.0) - 1.0);
            expected = std::strtod(text, nullptr);
        }
        ASSERT_EQ(NoiseCoefficients[i], expected) << "index " << i;
    }
    EXPECT_EQ(NoiseCoefficients[8], 0.0382355);
    EXPECT_EQ(NoiseCoefficients[266], -0.0811398);
    const auto [low, high] =
        std::minmax_element(NoiseCoefficients.begin(), NoiseCoefficients.end());
    EXPECT_GE(*low, -1.0);
    EXPECT_LE(*high, 1.0);
}

TEST(RandomGenerator, SequenceFromSeedZero) {
    TNoiseRandom random(0);
    const int expected[] = {0, 30576, 16323, 30531, 8945, 23843};
    for (int value : expected) {
        EXPECT_EQ(random.Next(), value);
    }
    // Never above 15 bits, whatever the state.
    TNoiseRandom high(0xFFFFFFFFU);
    for (int i = 0; i < 1000; ++i) {
        const int value = high.Next();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 32767);
    }
    // Each generator has its own state: using one does not move another.
    TNoiseRandom first(0);
    TNoiseRandom second(0);
    (void)first.Next();
    EXPECT_EQ(second.Next(), 0);
}

TEST(NoiseTables, PermutationIsFixed) {
    const TNoisePermutation& first = GetNoisePermutation();
    EXPECT_EQ(first[0], 2291);
    EXPECT_EQ(first[1], 2574);
    EXPECT_EQ(first[2], 3654);
    EXPECT_EQ(first[4095], 3088);

    TNoisePermutation sorted = first;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        ASSERT_EQ(sorted[i], i);
    }

    // The shuffle made at run time gives the very table the noise reads.
    EXPECT_EQ(MakeNoisePermutation(), first);
    EXPECT_EQ(&GetNoisePermutation(), &first);
}

TEST_F(NoiseTest, LatticePointsTakeTheLowerCornerOnly) {
    const struct {
        TVector3 p;
        int cx, cy, cz;  // the shifted lattice coordinates
    } cases[] = {
        {{0.0, 0.0, 0.0}, 10000, 10000, 10000},
        {{1.0, 2.0, 3.0}, 10001, 10002, 10003},
        {{-3.0, 7.0, -12.0}, 9997, 10007, 9988},
        {{-9999.0, 0.0, 4096.0}, 1, 10000, 14096},
        {{-10000.0, -10000.0, -10000.0}, 0, 0, 0},
        {{-10003.0, 5.0, -20000.0}, -3, 10005, -10000},  // below -10000: truncated toward zero
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Noise(c.p), LatticeValue(c.cx, c.cy, c.cz))
            << "at " << c.p.x << ", " << c.p.y << ", " << c.p.z;
    }
}

TEST_F(NoiseTest, PinnedValues) {
    // Exact: the noise uses only table lookups, +, - and x.
    const struct {
        TVector3 p;
        double expected;
    } cases[] = {
        {{0.3, 0.7, 1.1}, 0.7382679681747161},
        {{-12.25, 3.5, 0.125}, 0.3230566048354341},
        {{1234.5678, -987.654, 0.001}, 0.6840116729772703},
        {{5.5, 5.5, 5.5}, 0.9501613524375},
        {{-10000.25, 0.5, 0.5}, 0.59356620703125},         // fraction -0.25 on x
        {{-10003.75, 2.5, -0.5}, 1.0},                     // extrapolated below -10000, clamped
        {{2147473647.25, 1.25, 2.75}, 0.973699686329651},  // cell at INT_MAX: upper corner wraps
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Noise(c.p), c.expected) << "at " << c.p.x << ", " << c.p.y << ", " << c.p.z;
    }
}

TEST_F(NoiseTest, StaysInRangeEverywhere) {
    for (double x = -7.0; x <= 7.0; x += 0.173) {
        for (double y = -3.0; y <= 3.0; y += 0.31) {
            for (double z : {-1.1, 0.0, 0.45, 2.7, -10050.5, 1e9}) {
                const double n = Noise(TVector3{x, y, z});
                ASSERT_GE(n, 0.0) << x << ", " << y << ", " << z;
                ASSERT_LE(n, 1.0) << x << ", " << y << ", " << z;
            }
        }
    }
}

TEST_F(NoiseTest, SpecialCoordinatesGiveDefinedValues) {
    const double big = 2147483647.0;
    const TVector3 special[] = {
        {kNaN, 0.0, 0.0},
        {0.0, kNaN, 0.0},
        {0.0, 0.0, kNaN},
    };
    for (const TVector3& p : special) {
        EXPECT_EQ(Noise(p), 0.0);
    }
    // Out of the lattice's int range: some value in [0, 1], no overflow.
    const TVector3 extreme[] = {
        {kInf, 0.0, 0.0},       {-kInf, 1.0, 2.0}, {kInf, kInf, kInf},
        {1e300, -1e300, 0.5},   {big, big, big},   {big - 10000.0, big - 10000.0, -big},
        {-big, 0.5, 0.5},       {3e9, 0.0, 0.0},   {-3e9, -3e9, -3e9},
        {1e-310, -1e-310, 0.0},
    };
    for (const TVector3& p : extreme) {
        const double n = Noise(p);
        EXPECT_GE(n, 0.0) << p.x << ", " << p.y << ", " << p.z;
        EXPECT_LE(n, 1.0) << p.x << ", " << p.y << ", " << p.z;
    }
}

TEST_F(NoiseTest, ContinuousAcrossCellBoundaries) {
    // A wrong corner weight or distance shows as a jump at cell faces.
    constexpr double kEps = 1e-9;
    for (double a = -4.0; a <= 4.0; a += 1.0) {
        for (double b : {-2.3, 0.37, 1.9}) {
            const TVector3 pairs[][2] = {
                {{a - kEps, b, 0.61}, {a + kEps, b, 0.61}},
                {{b, a - kEps, 0.61}, {b, a + kEps, 0.61}},
                {{0.61, b, a - kEps}, {0.61, b, a + kEps}},
            };
            for (const auto& pair : pairs) {
                EXPECT_NEAR(Noise(pair[0]), Noise(pair[1]), 1e-7)
                    << pair[0].x << ", " << pair[0].y << ", " << pair[0].z;
            }
        }
    }
}

TEST_F(NoiseTest, TurbulenceSumsOctaves) {
    const TVector3 points[] = {{0.3, 0.7, 1.1}, {-5.25, 2.0, 9.5}, {100.125, -0.5, 0.0}};
    for (const TVector3& p : points) {
        // Fewer than two octaves: the noise alone.
        for (std::int32_t octaves : {INT32_MIN, -1, 0, 1}) {
            EXPECT_EQ(Turbulence(p, octaves, 2.0F, 0.5F), Noise(p)) << "octaves " << octaves;
        }
        EXPECT_EQ(Turbulence(p, 2, 3.0F, 0.25F), Noise(p) + 0.25 * Noise(p * 3.0));
        EXPECT_EQ(Turbulence(p, 3, 2.0F, 0.5F),
                  Noise(p) + 0.5 * Noise(p * 2.0) + 0.25 * Noise(p * 4.0));
        // Single-precision factors are widened, not rounded to 0.1 in double.
        EXPECT_EQ(Turbulence(p, 2, 0.1F, 0.1F),
                  Noise(p) + static_cast<double>(0.1F) * Noise(p * static_cast<double>(0.1F)));
    }
    EXPECT_EQ(Turbulence(TVector3{0.3, 0.7, 1.1}, 6, 2.0F, 0.5F), 1.2443389971037184);
}

TEST_F(NoiseTest, TurbulenceWithHugeOctaveCountsEnds) {
    const TVector3 p{0.3, 0.7, 1.1};
    // omega 0 (a script that sets octaves only): further octaves add nothing.
    EXPECT_EQ(Turbulence(p, INT32_MAX, 2.0F, 0.0F), Noise(p));
    // The weights underflow to 0 after some thousand octaves.
    const double value = Turbulence(p, INT32_MAX, 2.0F, 0.5F);
    EXPECT_EQ(value, Turbulence(p, 5000, 2.0F, 0.5F));
    EXPECT_GE(value, 0.0);
    EXPECT_LE(value, 2.0);
}

}  // namespace

}  // namespace pelmar
