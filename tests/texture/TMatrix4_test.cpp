/*
 * Pins how 4 x 4 matrices are stored, built and multiplied. Elements lie row after row, and a
 * point is a row vector to the left of the matrix, which fixes the signs of the sines in the
 * rotations. Results are compared exactly, except where the cosine of a rounded right angle misses
 * zero slightly.
 */
#include "texture/TMatrix4.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pelmar {

namespace {

TMatrix4 FromRows(const double (&values)[16]) {
    TMatrix4 m;
    for (std::size_t i = 0; i < 16; ++i) {
        m.elements[i] = values[i];
    }
    return m;
}

TEST(TMatrix4, ElementRowColumnIsNumberFourRowPlusColumn) {
    TMatrix4 m;
    m(1, 2) = 7.0;
    m(3, 0) = -1.0;
    EXPECT_EQ(m.elements[6], 7.0);
    EXPECT_EQ(m.elements[12], -1.0);
}

TEST(TMatrix4, IdentityAndScale) {
    // Filled with nines first, so an element that MatrixIdentity failed to write would show.
    TMatrix4 m = FromRows({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    MatrixIdentity(m);
    EXPECT_EQ(m, FromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(IdentityMatrix(), m);

    MatrixScale(m, 0.5, 2.0, -3.0);
    EXPECT_EQ(m, FromRows({0.5, 0, 0, 0, 0, 2, 0, 0, 0, 0, -3, 0, 0, 0, 0, 1}));
}

TEST(TMatrix4, RotationsPlaceSineAndCosine) {
    const double a = 0.7;
    const double c = std::cos(a);
    const double s = std::sin(a);
    TMatrix4 m;
    MatrixRotateX(m, a);
    EXPECT_EQ(m, FromRows({1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1}));
    // m still holds the X rotation, so its sines at elements 6 and 9 have to be overwritten with
    // zeros.
    MatrixRotateY(m, a);
    EXPECT_EQ(m, FromRows({c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1}));
    MatrixRotateZ(m, a);
    EXPECT_EQ(m, FromRows({c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
}

TEST(TMatrix4, MultiplyRowsByColumnsEvenInPlace) {
    const TMatrix4 a = FromRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    const TMatrix4 b = FromRows({2, 0, 0, 1, 0, 3, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1});
    const TMatrix4 ab = FromRows({5, 6, 3, 5, 17, 18, 7, 13, 29, 30, 11, 21, 41, 42, 15, 29});
    TMatrix4 result;
    MatrixMultiply(result, a, b);
    EXPECT_EQ(result, ab);

    // The destination may be one of the factors. Writing straight into left would replace its
    // first 1 by 5, and element (0, 3) would then become 5 x 1 + 4 x 1 = 9 instead of 5.
    TMatrix4 left = a;
    MatrixMultiply(left, left, b);
    EXPECT_EQ(left, ab);
    TMatrix4 right = b;
    MatrixMultiply(right, a, right);
    EXPECT_EQ(right, ab);
    TMatrix4 both = a;
    MatrixMultiply(both, both, both);
    MatrixMultiply(result, a, a);
    EXPECT_EQ(both, result);
}

TEST(TMatrix4, RotateZTurnsTheXAxisTowardY) {
    // As a row vector, (1, 0, 0) x RotateZ(a) is (cos a, sin a, 0).
    TMatrix4 m;
    MatrixRotateZ(m, std::acos(-1.0) / 2.0);
    EXPECT_NEAR(m(0, 0), 0.0, 1e-15);
    EXPECT_NEAR(m(0, 1), 1.0, 1e-15);
    EXPECT_EQ(m(0, 2), 0.0);
}

}  // namespace

}  // namespace pelmar
