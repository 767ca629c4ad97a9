/*
 * Checks a double-to-int32 conversion against a table of inputs near zero, at both range ends and
 * beyond them.
 */
#include "platform/Truncate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pelmar {

namespace {

TEST(TruncateToInt32, TruncatesTowardZeroOrGivesIntMin) {
    const double inf = std::numeric_limits<double>::infinity();
    // INT32_MIN is both a true result and the out-of-range one: -2147483648.9 truncates to it,
    // while 2147483648.0 and NaN have no int32 value. 2147483647.9 still fits, since its fraction
    // is dropped.
    const struct {
        double input;
        std::int32_t expected;
    } cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {2.9, 2},
        {-2.9, -2},
        {0.999999, 0},
        {-0.999999, 0},
        {2147483647.0, 2147483647},
        {2147483647.9, 2147483647},
        {2147483648.0, INT32_MIN},
        {-2147483648.0, INT32_MIN},
        {-2147483648.9, INT32_MIN},
        {-2147483649.0, INT32_MIN},
        {1e20, INT32_MIN},
        {-1e20, INT32_MIN},
        {inf, INT32_MIN},
        {-inf, INT32_MIN},
        {std::nan(""), INT32_MIN},
        {-2147483647.5, -2147483647},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TruncateToInt32(c.input), c.expected) << "input " << c.input;
    }
}

}  // namespace

}  // namespace pelmar
