#include "texture/Patterns.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "texture/Noise.h"

namespace {

TEST(PatternsTest, GraniteLiesBetweenZeroAndSixtyThreeSixtyFourths) {
    double low = 1.0;
    double high = 0.0;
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
    for (const TVector3& q : {TVector3{0.3, 0.7, 1.1}, TVector3{-2.5, 9.0, -0.25}}) {
        EXPECT_EQ(Marble(q, pattern), q.x);
    }

    pattern.turbulence = TVector3{0.5, 0.0, 0.0};
    EXPECT_EQ(Marble(TVector3{0.3, 0.7, 1.1}, pattern), 0.9221694985518591);
    const TVector3 q{-2.5, 9.0, -0.25};
    EXPECT_EQ(Marble(q, pattern), q.x + 0.5 * Turbulence(q, 6, 2.0F, 0.5F));
}

}  // namespace
