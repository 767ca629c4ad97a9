/*
 * Builds scales and rotations for points taken as row vectors; each builder overwrites its target,
 * so transforms accumulate only through MatrixMultiply.
 */
#include "texture/TMatrix4.h"

#include <cmath>

namespace pelmar {

void MatrixIdentity(TMatrix4& m) {
    m = IdentityMatrix();
}

// With row vectors the product applies a first, then b.
void MatrixMultiply(TMatrix4& result, const TMatrix4& a, const TMatrix4& b) {
    TMatrix4 product;
    for (std::size_t r = 0; r < 4; ++r) {
        for (std::size_t c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (std::size_t k = 0; k < 4; ++k) {
                sum += a(r, k) * b(k, c);
            }
            product(r, c) = sum;
        }
    }
    result = product;
}

void MatrixScale(TMatrix4& m, double sx, double sy, double sz) {
    MatrixIdentity(m);
    m(0, 0) = sx;
    m(1, 1) = sy;
    m(2, 2) = sz;
}

// A positive angle turns y towards z: (0, 1, 0) becomes (0, c, s).
void MatrixRotateX(TMatrix4& m, double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    MatrixIdentity(m);
    m(1, 1) = c;
    m(1, 2) = s;
    m(2, 1) = -s;
    m(2, 2) = c;
}

void MatrixRotateY(TMatrix4& m, double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    MatrixIdentity(m);
    // The minus sits above the diagonal here, so a positive angle turns z towards x: (0, 0, 1)
    // becomes (s, 0, c).
    m(0, 0) = c;
    m(0, 2) = -s;
    m(2, 0) = s;
    m(2, 2) = c;
}

// A positive angle turns x towards y: (1, 0, 0) becomes (c, s, 0).
void MatrixRotateZ(TMatrix4& m, double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    MatrixIdentity(m);
    m(0, 0) = c;
    m(0, 1) = s;
    m(1, 0) = -s;
    m(1, 1) = c;
}

}  // namespace pelmar
