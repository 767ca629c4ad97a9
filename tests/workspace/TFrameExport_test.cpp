#include "workspace/TFrameExport.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

namespace pelmar {

namespace {

// The normal of a slope, as stored: flat is straight out of the surface; a
// slope tilts the normal against it; slopes too steep for doubles lie in the
// surface instead of giving nonsense.
TEST(PutNormal, TiltsAgainstTheSlopeAndStaysInRange) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct {
        double sx, sy;
        std::array<unsigned char, 3> stored;
    } cases[] = {
        {0.0, 0.0, {128, 128, 255}}, {1.0, 0.0, {37, 128, 218}},     {-1.0, 0.0, {218, 128, 218}},
        {0.0, 1.0, {128, 37, 218}},  {1e200, 0.0, {0, 128, 128}},    {inf, 0.0, {0, 128, 128}},
        {-inf, inf, {218, 37, 128}}, {1e-300, 0.0, {128, 128, 255}},
    };
    for (const auto& c : cases) {
        std::array<unsigned char, 3> out{};
        PutNormal(c.sx, c.sy, out.data());
        EXPECT_EQ(out, c.stored) << c.sx << ", " << c.sy;
    }
}

}  // namespace

}  // namespace pelmar
