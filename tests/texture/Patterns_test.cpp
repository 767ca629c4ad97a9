/*
 * Checks the procedural patterns against pinned results, formulas written out in the tests and a
 * wider search of feature points. The builders fill a TPatternState with the fields one pattern
 * reads and leave the rest at their defaults, and SamplePoints supplies coordinates of both signs.
 * Most tests call a pattern function directly; PatternValue is used where the choice by kind, the
 * octave limits or the seed offset matters. Comparisons of doubles with EXPECT_EQ are exact, so a
 * pattern whose arithmetic is merely reordered can fail here.
 */
#include "texture/Patterns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "texture/Lattice.h"
#include "texture/Noise.h"

namespace pelmar {

namespace {

// The upper bound is what six octaves of |0.5 - noise| / frequency can reach at frequencies 1, 2,
// 4 to 32: 0.5 * (1 + 1/2 + ... + 1/32) = 0.5 * 63/32 = 63/64.
TEST(PatternsTest, GraniteLiesBetweenZeroAndSixtyThreeSixtyFourths) {
    // The extremes start at the wrong ends, so that samples can only pull them toward the true
    // range.
    double low = 1.0;
    double high = 0.0;
    // z follows x at 0.3 of its pace, so the walk crosses cell borders in z as well, not only in
    // x.
    for (double x = -3.0; x <= 3.0; x += 0.0173) {
        for (double y : {-1.7, 0.0, 0.55, 2.05}) {
            const double g = Granite(TVector3{x, y, x * 0.3});
            ASSERT_GE(g, 0.0);
            ASSERT_LE(g, 63.0 / 64.0);
            low = std::min(low, g);
            high = std::max(high, g);
        }
    }
    // And it does vary: a speckled surface, not a constant.
    EXPECT_LT(low, 0.15);
    EXPECT_GT(high, 0.5);
}

// The comparison is exact on purpose: a new order of additions that moves only the last bit
// already changes the rendered reference and must fail here.
TEST(PatternsTest, GranitePinnedValues) {
    EXPECT_EQ(Granite(TVector3{0.3, 0.7, 1.1}), 0.21044199097903585);
    EXPECT_EQ(Granite(TVector3{-12.25, 3.5, 0.125}), 0.47339733749999996);
    EXPECT_EQ(Granite(TVector3{10.1, -20.2, 30.3}), 0.5941272015158445);
}

TEST(PatternsTest, MarbleIsXDisplacedByTurbulence) {
    TPatternState pattern;
    pattern.kind = TPatternKind::PatternMarble;
    pattern.octaves = 6;
    pattern.lambda = 2.0F;
    pattern.omega = 0.5F;
    // y and z strengths are ignored; strength 0 leaves x itself.
    pattern.turbulence = TVector3{0.0, 5.0, 7.0};
    // With strength 0 the added term is exactly 0, so x must come back unrounded. Had the y or z
    // strength been read, 5 or 7 times the turbulence would show at once.
    for (const TVector3& q : {TVector3{0.3, 0.7, 1.1}, TVector3{-2.5, 9.0, -0.25}}) {
        EXPECT_EQ(Marble(q, pattern), q.x);
    }

    pattern.turbulence = TVector3{0.5, 0.0, 0.0};
    EXPECT_EQ(Marble(TVector3{0.3, 0.7, 1.1}, pattern), 0.9221694985518591);
    // The same sum written out, with the octaves, lambda and omega set above. It ties the marble
    // to Turbulence itself, not just to a pinned number.
    const TVector3 q{-2.5, 9.0, -0.25};
    EXPECT_EQ(Marble(q, pattern), q.x + 0.5 * Turbulence(q, 6, 2.0F, 0.5F));
}

}  // namespace

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Turbulence strength and seed offset stay at their defaults, so PatternValue samples such a state
// at the very point it is given.
TPatternState Fractal(TPatternKind kind, std::int32_t octaves, float lambda, float omega) {
    TPatternState pattern;
    pattern.kind = kind;
    pattern.octaves = octaves;
    pattern.lambda = lambda;
    pattern.omega = omega;
    return pattern;
}

TPatternState CellsState(TCellsMode mode) {
    TPatternState pattern;
    pattern.kind = TPatternKind::PatternCells;
    pattern.cellsMode = mode;
    return pattern;
}

// The mortar width is passed on unchecked, since the tests also want zero, negative, infinite and
// not-a-number widths.
TPatternState BricksState(double mortar) {
    TPatternState pattern;
    pattern.kind = TPatternKind::PatternBricks;
    pattern.mortar = mortar;
    return pattern;
}

TPatternState GradientState(TVector3 direction) {
    TPatternState pattern;
    pattern.kind = TPatternKind::PatternGradient;
    pattern.direction = direction;
    return pattern;
}

// Points spread over several cells and octaves, both signs.
std::vector<TVector3> SamplePoints() {
    std::vector<TVector3> points;
    // 35 steps in x times four values of y make 140 points. z depends on both, so it does not stay
    // in one cell either.
    for (double x = -2.9; x <= 3.0; x += 0.173) {
        for (double y : {-1.7, 0.0, 0.55, 2.05}) {
            points.push_back(TVector3{x, y, x * 0.3 - y});
        }
    }
    return points;
}

// The parity of floor(x) + floor(y) + floor(z) decides: even gives 0.25, odd 0.75. It has to be a
// floor: -20001.5 goes to -20002, which is even, while cutting toward zero would give -20001 and
// the other colour. In the same way -1e-300 already belongs to cell -1. The last two cases fix
// which colour a coordinate without a cell gets.
TEST(PatternsTest, CheckerAlternatesUnitCubes) {
    const struct {
        TVector3 q;
        double value;
    } cases[] = {
        {{0.5, 0.5, 0.5}, 0.25},       {{1.5, 0.5, 0.5}, 0.75},     {{1.5, 1.5, 0.5}, 0.25},
        {{1.5, 1.5, 1.5}, 0.75},       {{-0.5, 0.5, 0.5}, 0.75},    {{-0.5, -0.5, 0.5}, 0.25},
        {{0.0, 0.0, 0.0}, 0.25},       {{-1e-300, 0.0, 0.0}, 0.75}, {{1e6 + 0.5, 0.0, 0.0}, 0.25},
        {{-20001.5, 0.25, 0.0}, 0.25}, {{kNaN, 0.0, 0.0}, 0.75},    {{kInf, 0.0, 0.0}, 0.25},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Checker(c.q), c.value) << c.q.x << " " << c.q.y << " " << c.q.z;
    }
}

// A brick is 1 wide in x and 0.5 in y and z, with the joint taken from its upper ends: at width
// 0.05 it starts at 0.95 in x and at 0.45 in y and z. A row is shifted by 0.5 when row plus layer
// is odd. So x = 0.47 in row 1 of layer 0 becomes 0.97, a joint, while in layer 1 the sum is 2 and
// 0.47 stays brick.
TEST(PatternsTest, BricksLayTheJointAtTheEndOfEachBrickAndShiftEveryOtherRow) {
    const TPatternState joints = BricksState(0.05);
    const struct {
        TVector3 q;
        double value;
        const char* what;
    } cases[] = {
        {{0.5, 0.25, 0.25}, 0.25, "middle of a brick"},
        {{0.0, 0.0, 0.0}, 0.25, "lower corner of a brick"},
        {{0.96, 0.25, 0.25}, 0.75, "head joint"},
        {{0.5, 0.46, 0.25}, 0.75, "bed joint"},
        {{0.5, 0.25, 0.46}, 0.75, "joint behind the brick"},
        {{0.47, 0.25, 0.1}, 0.25, "row 0 is not shifted"},
        {{0.47, 0.75, 0.1}, 0.75, "row 1 is shifted by half a brick"},
        {{0.97, 0.75, 0.1}, 0.25, "so the joint of row 0 is brick in row 1"},
        {{0.47, 0.75, 0.6}, 0.25, "row 1 of layer 1 is not shifted"},
        {{-0.53, -0.25, 0.1}, 0.75, "row -1 is shifted"},
        {{-0.03, -0.75, 0.1}, 0.75, "row -2 is not"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Bricks(c.q, joints), c.value) << c.what;
    }
    // Degenerate widths: no joint, joints only; a width that is not a
    // number draws no joint.
    for (const TVector3& q : SamplePoints()) {
        EXPECT_EQ(Bricks(q, BricksState(0.0)), 0.25);
        EXPECT_EQ(Bricks(q, BricksState(-3.0)), 0.25);
        // 0.5 is the full height of a brick, so the bed joint alone covers every point.
        EXPECT_EQ(Bricks(q, BricksState(0.5)), 0.75);
        EXPECT_EQ(Bricks(q, BricksState(kInf)), 0.75);
        EXPECT_EQ(Bricks(q, BricksState(kNaN)), 0.25);
    }
    // Coordinates without a usable cell may fall on either colour, but never on a third value.
    for (const TVector3& q :
         {TVector3{kNaN, 0, 0}, TVector3{0, kInf, 0}, TVector3{1e300, -1e300, 0}}) {
        const double v = Bricks(q, joints);
        EXPECT_TRUE(v == 0.25 || v == 0.75);
    }
}

// The result is d - floor(d), so it rises from 0 toward 1 for negative d too: (0, 0, -2) times (0,
// 0, 0.125) is -0.25, which gives 0.75. The inputs are sums of powers of two, which makes exact
// comparison possible. A zero direction gives 0 everywhere, even at 1e300.
TEST(PatternsTest, GradientIsTheFractionOfTheDotProduct) {
    const struct {
        TVector3 direction;
        TVector3 q;
        double value;
    } cases[] = {
        {{1, 0, 0}, {2.25, 9, 9}, 0.25},   {{1, 0, 0}, {-0.25, 9, 9}, 0.75},
        {{0, 1, 0}, {5, 3.5, 7}, 0.5},     {{0.5, 0.25, 0}, {1, 1, 5}, 0.75},
        {{0, 0, -2}, {0, 0, 0.125}, 0.75}, {{0, 0, 0}, {12.5, -3, 1e300}, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Gradient(c.q, GradientState(c.direction)), c.value);
    }
    // Not-a-number passes straight through. An infinite product ends there too, because infinity
    // minus its own floor has no value.
    EXPECT_TRUE(std::isnan(Gradient(TVector3{1, 1, 1}, GradientState({kNaN, 0, 0}))));
    EXPECT_TRUE(std::isnan(Gradient(TVector3{1, 1, 1}, GradientState({kInf, 0, 0}))));
}

// With f the fraction of the distance from the origin, the triangle is t = 1 - |2f - 1| and the
// result t * t * (3 - 2t). At 0.125, t is 0.25 and the result 0.0625 * 2.5 = 0.15625; at 0.875 t
// is the same, hence the same value. (3, 0, 4) lies at distance 5, a whole radius, and gives 0.
TEST(PatternsTest, WavesAreTheSmoothedTriangleOfTheDistance) {
    TPatternState waves;
    waves.kind = TPatternKind::PatternWaves;
    // Without turbulence: 0 on whole radii, 1 half way, the S-curve between.
    const struct {
        TVector3 q;
        double value;
    } cases[] = {
        {{0, 0, 0}, 0.0},    {{3, 0, 4}, 0.0},         {{0, 0.5, 0}, 1.0},
        {{0.25, 0, 0}, 0.5}, {{0, 0.125, 0}, 0.15625}, {{0, 0, -0.875}, 0.15625},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Waves(c.q, waves), c.value);
    }
    for (const TVector3& q : SamplePoints()) {
        const double v = Waves(q, waves);
        ASSERT_GE(v, 0.0);
        ASSERT_LE(v, 1.0);
    }
    // An infinite radius has no fraction, and the result says so instead of picking a shade.
    EXPECT_TRUE(std::isnan(Waves(TVector3{kInf, 0, 0}, waves)));
}

// The distance is sqrt(x * x + y * y), so z matters only through the turbulence: (3, 4, 7) gives 5
// at strength 0.
TEST(PatternsTest, WoodIsTheDistanceFromTheZAxisDisplacedByTurbulence) {
    TPatternState wood;
    wood.kind = TPatternKind::PatternWood;
    wood.octaves = 6;
    wood.lambda = 2.0F;
    wood.omega = 0.5F;
    wood.turbulence = TVector3{0.0, 5.0, 7.0};  // only x counts
    EXPECT_EQ(Wood(TVector3{3, 4, 7}, wood), 5.0);
    EXPECT_EQ(Wood(TVector3{0, -2.5, -9}, wood), 2.5);
    wood.turbulence = TVector3{0.5, 0.0, 0.0};
    // sqrt(0.58) is about 0.76158, so the turbulence adds about 0.62217. That is the same amount
    // the marble test sees at this point, where x = 0.3 becomes 0.92217.
    EXPECT_EQ(Wood(TVector3{0.3, 0.7, 1.1}, wood), 1.3837468091382501);
    EXPECT_EQ(Wood(TVector3{-12.25, 3.5, 0.125}, wood), 13.159144075338311);
}

// Three exact results for each noise at the same points, so that a change in one of the loops can
// be told from a change in the noise below them, which would move all three.
TEST(PatternsTest, FractalNoisesPinnedValues) {
    const TPatternState fbm = Fractal(TPatternKind::PatternFbm, 6, 2.0F, 0.5F);
    const TPatternState ridged = Fractal(TPatternKind::PatternRidged, 6, 2.0F, 0.5F);
    const TPatternState billow = Fractal(TPatternKind::PatternBillow, 6, 2.0F, 0.5F);
    const struct {
        TVector3 q;
        double fbm;
        double ridged;
        double billow;
    } cases[] = {
        {{0.3, 0.7, 1.1}, 0.63204520487807925, 0.40785038907966625, 0.30519804366949849},
        {{-12.25, 3.5, 0.125}, 0.4256017971783157, 0.29576937598935471, 0.4087962067544797},
        {{10.1, -20.2, 30.3}, 0.44922614241696679, 0.65504142856747194, 0.22905173728770195},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Fbm(c.q, fbm), c.fbm);
        EXPECT_EQ(Ridged(c.q, ridged), c.ridged);
        EXPECT_EQ(Billow(c.q, billow), c.billow);
    }
}

TEST(PatternsTest, FractalNoisesFollowTheirFormulas) {
    // Three octaves, lambda 2, omega 0.5, written out: weights 1, 0.5, 0.25.
    const TVector3 q{0.37, -1.2, 2.6};
    // Noise lies in 0 to 1; doubling and subtracting 1 turns it into a signed value. Octave i
    // samples at frequency 2 to the power i: 1, 2 and 4.
    double s[3];
    for (int i = 0; i < 3; ++i) {
        s[i] = 2.0 * Noise(q * static_cast<double>(1 << i)) - 1.0;
    }
    const double w[3] = {1.0, 0.5, 0.25};
    // The sum of the weights, 1 + 0.5 + 0.25. Dividing by it keeps the result in range whatever
    // the number of octaves.
    const double norm = 1.75;
    // EXPECT_DOUBLE_EQ allows a few units in the last place, because the sum written out here need
    // not round like the one built up in a loop.
    EXPECT_DOUBLE_EQ(Fbm(q, Fractal(TPatternKind::PatternFbm, 3, 2.0F, 0.5F)),
                     0.5 + 0.5 * (s[0] + 0.5 * s[1] + 0.25 * s[2]) / norm);
    EXPECT_DOUBLE_EQ(Billow(q, Fractal(TPatternKind::PatternBillow, 3, 2.0F, 0.5F)),
                     (std::fabs(s[0]) + 0.5 * std::fabs(s[1]) + 0.25 * std::fabs(s[2])) / norm);
    // Each ridge is damped by the one before it. If s is 0.6, r is 0.4 * 0.4 = 0.16 and the next
    // octave is scaled by 0.32; if s is 0.2, r is 0.64 and the gain stops at 1. The weight is
    // applied to the sum only and must not enter the gain.
    double gain = 1.0;
    double ridged = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double r = (1.0 - std::fabs(s[i])) * (1.0 - std::fabs(s[i])) * gain;
        gain = std::min(2.0 * r, 1.0);
        ridged += w[i] * r;
    }
    EXPECT_DOUBLE_EQ(Ridged(q, Fractal(TPatternKind::PatternRidged, 3, 2.0F, 0.5F)), ridged / norm);

    // One octave (and any count below 2): the signed noise itself.
    for (std::int32_t octaves : {-5, 0, 1}) {
        // With a single octave the norm is 1 and fbm folds back to 0.5 + 0.5 * (2n - 1) = n.
        const double n = Noise(q);
        EXPECT_DOUBLE_EQ(Fbm(q, Fractal(TPatternKind::PatternFbm, octaves, 2.0F, 0.5F)), n);
        EXPECT_DOUBLE_EQ(Billow(q, Fractal(TPatternKind::PatternBillow, octaves, 2.0F, 0.5F)),
                         std::fabs(2.0 * n - 1.0));
    }
}

TEST(PatternsTest, FractalNoisesStayInZeroToOne) {
    for (TPatternKind kind :
         {TPatternKind::PatternFbm, TPatternKind::PatternRidged, TPatternKind::PatternBillow}) {
        // An omega of 1.3 makes later octaves heavier than the first, which only the division by
        // the sum of weights can hold below 1. The last state has a single octave, so its zero
        // lambda and omega must not matter.
        for (const TPatternState& pattern :
             {Fractal(kind, 6, 2.0F, 0.5F), Fractal(kind, 3, 3.0F, 0.9F),
              Fractal(kind, 8, 1.7F, 1.3F), Fractal(kind, 1, 0.0F, 0.0F)}) {
            double low = 1.0;
            double high = 0.0;
            for (const TVector3& q : SamplePoints()) {
                const double v = PatternValue(q, pattern);
                ASSERT_GE(v, 0.0) << static_cast<int>(kind);
                ASSERT_LE(v, 1.0) << static_cast<int>(kind);
                low = std::min(low, v);
                high = std::max(high, v);
            }
            EXPECT_LT(low, high) << static_cast<int>(kind);  // and it varies
        }
    }
}

// Counts that would take billions of octaves, weights that vanish, overflow
// or are not numbers: each gives a value, and soon.
TEST(PatternsTest, FractalNoisesWithDegenerateOctavesGiveAValue) {
    const TVector3 q{0.3, 0.7, 1.1};
    for (TPatternKind kind :
         {TPatternKind::PatternFbm, TPatternKind::PatternRidged, TPatternKind::PatternBillow}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // Beyond the bound, the bound.
        EXPECT_EQ(PatternValue(q, Fractal(kind, INT32_MAX, 1.0F, 1.0F)),
                  PatternValue(q, Fractal(kind, kMaxFractalOctaves, 1.0F, 1.0F)));
        EXPECT_EQ(PatternValue(q, Fractal(kind, INT32_MAX, 2.0F, 0.5F)),
                  PatternValue(q, Fractal(kind, kMaxFractalOctaves, 2.0F, 0.5F)));
        // omega 0: the first octave alone.
        EXPECT_EQ(PatternValue(q, Fractal(kind, INT32_MAX, 2.0F, 0.0F)),
                  PatternValue(q, Fractal(kind, 1, 2.0F, 0.0F)));
        // A frequency that overflows, weights that overflow or are undefined.
        const double overflow = PatternValue(q, Fractal(kind, 1024, 1e30F, 0.5F));
        // Both answers are accepted, since the point is only that an endless frequency neither
        // hangs nor leaves the range.
        EXPECT_TRUE(std::isnan(overflow) || (overflow >= 0.0 && overflow <= 1.0));
        EXPECT_TRUE(std::isnan(PatternValue(q, Fractal(kind, 3, 2.0F, std::nanf("")))));
        const double infinite =
            PatternValue(q, Fractal(kind, 3, 2.0F, std::numeric_limits<float>::infinity()));
        // The weights are 1, infinity, infinity, and so is their sum infinite. Dividing by it
        // leaves 0, or 0.5 where fbm adds its middle, or no number at all for infinity over
        // infinity.
        EXPECT_TRUE(std::isnan(infinite) || infinite == 0.0 || infinite == 0.5);
        // A negative omega alternates the signs of the weights: 1 - 0.5 + 0.25 = 0.75, which can
        // still be divided by.
        EXPECT_FALSE(std::isnan(PatternValue(q, Fractal(kind, 3, 2.0F, -0.5F))));
        // Here the weights are ordinary and the points are not. 2147473647.25 plus the lattice
        // shift of 10000 just reaches the largest int32, and -3e9 lies outside that range.
        for (const TVector3& far : {TVector3{kNaN, 0, 0}, TVector3{1e300, -1e300, kInf},
                                    TVector3{-3e9, 2147473647.25, 0}}) {
            EXPECT_FALSE(std::isnan(PatternValue(far, Fractal(kind, 6, 2.0F, 0.5F))));
        }
    }
}

TEST(PatternsTest, CellsPinnedValues) {
    const struct {
        TVector3 q;
        double f1;
        double f2;
    } cases[] = {
        {{0.3, 0.7, 1.1}, 0.34795096175031692, 0.52137771201361394},
        {{-12.25, 3.5, 0.125}, 0.31070563618674141, 0.84610211164828431},
        {{10.1, -20.2, 30.3}, 0.52561224421947095, 0.92443826830261822},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cells(c.q, CellsState(TCellsMode::Nearest)), c.f1);
        EXPECT_EQ(Cells(c.q, CellsState(TCellsMode::Second)), c.f2);
        // The difference must be the plain subtraction of the two other modes, without another
        // rounding.
        EXPECT_EQ(Cells(c.q, CellsState(TCellsMode::Difference)), c.f2 - c.f1);
    }
}

// The feature point of lattice cell (cx, cy, cz), as the cells pattern
// documents it, in texture coordinates.
TVector3 FeaturePoint(std::int32_t cx, std::int32_t cy, std::int32_t cz) {
    // The cell is shifted by 10000 before hashing, as in the lattice. y and z take their values by
    // walking on through the permutation, so a single hash fixes all three coordinates.
    const std::uint32_t h = lattice::Hash(cx + 10000, cy + 10000, cz + 10000);
    const std::uint32_t hy = lattice::kPermutation[h];
    const std::uint32_t hz = lattice::kPermutation[hy];
    // The added 0.5 keeps the point off the lower face of its cell: a hash of 0 lies 0.5 / 4096,
    // about 0.00012, inside.
    return TVector3{cx + (h + 0.5) / 4096.0, cy + (hy + 0.5) / 4096.0, cz + (hz + 0.5) / 4096.0};
}

// The coordinates are whole multiples of 1/8192 and so exact in a double, which is why the
// distance is exactly 0. With nothing to subtract, the difference mode must then equal the second
// distance.
TEST(PatternsTest, CellsAreZeroOnAFeaturePoint) {
    for (const auto& cell : {std::array{0, 0, 0}, std::array{-3, 7, 2}, std::array{5, -1, -9}}) {
        const TVector3 p = FeaturePoint(cell[0], cell[1], cell[2]);
        EXPECT_EQ(Cells(p, CellsState(TCellsMode::Nearest)), 0.0);
        EXPECT_EQ(Cells(p, CellsState(TCellsMode::Difference)),
                  Cells(p, CellsState(TCellsMode::Second)));
    }
}

// The nearest and second nearest of the feature points of 5 x 5 x 5 cells,
// clamped to 1, are what the 27 cells give.
TEST(PatternsTest, CellsMatchASearchOfMoreCells) {
    for (const TVector3& q : SamplePoints()) {
        // floor comes before the cast, since a cast alone would put -0.5 into cell 0.
        const std::int32_t cx = static_cast<std::int32_t>(std::floor(q.x));
        const std::int32_t cy = static_cast<std::int32_t>(std::floor(q.y));
        const std::int32_t cz = static_cast<std::int32_t>(std::floor(q.z));
        std::vector<double> distances;
        for (int dz = -2; dz <= 2; ++dz) {
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    const TVector3 p = FeaturePoint(cx + dx, cy + dy, cz + dz);
                    const double ex = p.x - q.x;
                    const double ey = p.y - q.y;
                    const double ez = p.z - q.z;
                    distances.push_back(std::sqrt(ex * ex + ey * ey + ez * ez));
                }
            }
        }
        std::sort(distances.begin(), distances.end());
        // The clamp is what makes 27 cells enough: a cell two steps away begins at least 1 from
        // any point of the middle cell, so nothing in it can beat a distance of 1.
        const double f1 = std::min(distances[0], 1.0);
        const double f2 = std::min(distances[1], 1.0);
        EXPECT_NEAR(Cells(q, CellsState(TCellsMode::Nearest)), f1, 1e-9);
        EXPECT_NEAR(Cells(q, CellsState(TCellsMode::Second)), f2, 1e-9);
        EXPECT_NEAR(Cells(q, CellsState(TCellsMode::Difference)), f2 - f1, 1e-9);
    }
}

TEST(PatternsTest, CellsOfPointsOffTheLatticeGiveAValue) {
    for (const TVector3& q : {TVector3{kNaN, 0, 0}, TVector3{kInf, 1, 1},
                              TVector3{1e300, -1e300, 0}, TVector3{-3e9, 2147473647.25, 0.5}}) {
        for (TCellsMode mode : {TCellsMode::Nearest, TCellsMode::Second, TCellsMode::Difference}) {
            const double v = Cells(q, CellsState(mode));
            // Both comparisons are false for not-a-number, so together they also demand a real
            // number.
            EXPECT_GE(v, 0.0);
            EXPECT_LE(v, 1.0);
        }
    }
}

// Whole offsets keep a point at the same place within its cell and only choose another cell. The
// limits of -512 and 511 keep the sum small, so little precision is lost.
TEST(PatternsTest, SeedOffsetsAreWholeModerateAndDistinct) {
    EXPECT_EQ(SeedOffset(0), TVector3{});
    const struct {
        std::int32_t seed;
        TVector3 offset;
    } pins[] = {
        {1, {-303, -262, 212}}, {2, {51, -127, 376}},           {42, {170, 495, -257}},
        {-1, {384, 118, 233}},  {2147483647, {-271, -90, 386}},
    };
    for (const auto& pin : pins) {
        EXPECT_EQ(SeedOffset(pin.seed), pin.offset) << pin.seed;
    }
    // std::array is used as the key because it brings the ordering a set needs.
    std::set<std::array<double, 3>> seen;
    for (std::int32_t seed = 1; seed < 4096; ++seed) {
        const TVector3 o = SeedOffset(seed);
        for (double c : {o.x, o.y, o.z}) {
            ASSERT_EQ(c, std::floor(c));
            ASSERT_GE(c, -512.0);
            ASSERT_LE(c, 511.0);
        }
        seen.insert({o.x, o.y, o.z});
    }
    // Seeds 1 to 4095 make 4095 offsets; a smaller set would mean that two seeds draw the same
    // picture.
    EXPECT_EQ(seen.size(), 4095U);
}

TEST(PatternsTest, PatternValueSamplesNoiseAtTheSeededPoint) {
    const TVector3 q{0.3, 0.7, 1.1};
    const TVector3 offset = SeedOffset(7);
    // Fields for several kinds are filled at once, so that one state serves them all and only the
    // kind has to change.
    TPatternState pattern = Fractal(TPatternKind::PatternGranite, 6, 2.0F, 0.5F);
    pattern.turbulence = TVector3{0.5, 0.5, 0.5};
    pattern.cellsMode = TCellsMode::Second;
    pattern.mortar = 0.1;
    pattern.direction = TVector3{0.3, 0.2, 0.1};

    // Seed 0 is no seed: the very values of the functions.
    const auto value = [&](TPatternKind kind, const TVector3& point) {
        TPatternState state = pattern;
        state.kind = kind;
        return PatternValue(point, state);
    };
    EXPECT_EQ(value(TPatternKind::PatternGranite, q), Granite(q));
    EXPECT_EQ(value(TPatternKind::PatternMarble, q), Marble(q, pattern));
    EXPECT_EQ(value(TPatternKind::PatternPlain, q), 0.01);
    EXPECT_TRUE(std::isnan(value(TPatternKind::PatternNone, q)));
    // Numbers that name no pattern answer like PatternNone, with not-a-number, instead of falling
    // into a neighbouring kind.
    EXPECT_TRUE(std::isnan(value(static_cast<TPatternKind>(3), q)));
    EXPECT_TRUE(std::isnan(value(static_cast<TPatternKind>(5), q)));

    pattern.seedOffset = offset;
    const TVector3 moved = q + offset;
    EXPECT_EQ(value(TPatternKind::PatternGranite, q), Granite(moved));
    // The state handed to Marble carries the offset as well. Equality therefore shows that
    // PatternValue adds it once and the pattern function does not add it again.
    EXPECT_EQ(value(TPatternKind::PatternMarble, q), Marble(moved, pattern));
    EXPECT_EQ(value(TPatternKind::PatternFbm, q), Fbm(moved, pattern));
    EXPECT_EQ(value(TPatternKind::PatternRidged, q), Ridged(moved, pattern));
    EXPECT_EQ(value(TPatternKind::PatternBillow, q), Billow(moved, pattern));
    EXPECT_EQ(value(TPatternKind::PatternCells, q), Cells(moved, pattern));
    // Wood and waves keep their centre; only their turbulence moves.
    EXPECT_EQ(value(TPatternKind::PatternWood, q),
              std::sqrt(q.x * q.x + q.y * q.y) + 0.5 * Turbulence(moved, 6, 2.0F, 0.5F));
    // Moving the whole point would move the centre of the rings by hundreds of units; this line
    // catches an offset added too early.
    EXPECT_NE(value(TPatternKind::PatternWood, q), Wood(moved, pattern));
    // The patterns without noise ignore the seed.
    EXPECT_EQ(value(TPatternKind::PatternChecker, q), Checker(q));
    EXPECT_EQ(value(TPatternKind::PatternBricks, q), Bricks(q, pattern));
    EXPECT_EQ(value(TPatternKind::PatternGradient, q), Gradient(q, pattern));
}

}  // namespace

}  // namespace pelmar
