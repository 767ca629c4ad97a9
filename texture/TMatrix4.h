#pragma once

#include <array>
#include <cstddef>

#include "texture/TVector3.h"

namespace pelmar {

// A 4 x 4 matrix of doubles stored row by row: element (r, c) is number 4r + c.
//
// A layer's matrix holds the inverse of the transform a script asked for: the
// renderer multiplies the rendered point, as a row vector, by it to find the
// point in texture space. Only the upper-left 3 x 3 block takes part in that
// product; a layer keeps its translation beside the matrix (TTextureLayer).
struct TMatrix4 {
    std::array<double, 16> elements{};  // row-major; all 0 when default-made

    [[nodiscard]] constexpr double& operator()(std::size_t row, std::size_t column) {
        return elements[row * 4 + column];
    }
    [[nodiscard]] constexpr double operator()(std::size_t row, std::size_t column) const {
        return elements[row * 4 + column];
    }

    friend bool operator==(const TMatrix4&, const TMatrix4&) = default;
};

// The matrix helpers fill their first argument; angles are in radians.

// 1 on the diagonal, 0 elsewhere.
void MatrixIdentity(TMatrix4& m);

// result = a x b. Computed into a temporary first, so result may be a or b.
void MatrixMultiply(TMatrix4& result, const TMatrix4& a, const TMatrix4& b);

// Identity with (0,0) = sx, (1,1) = sy, (2,2) = sz.
void MatrixScale(TMatrix4& m, double sx, double sy, double sz);

// Identity except (1,1) = cos, (1,2) = sin, (2,1) = -sin, (2,2) = cos.
void MatrixRotateX(TMatrix4& m, double angle);

// Identity except (0,0) = cos, (0,2) = -sin, (2,0) = sin, (2,2) = cos.
void MatrixRotateY(TMatrix4& m, double angle);

// Identity except (0,0) = cos, (0,1) = sin, (1,0) = -sin, (1,1) = cos.
void MatrixRotateZ(TMatrix4& m, double angle);

// The identity as a value, for initialisers.
[[nodiscard]] constexpr TMatrix4 IdentityMatrix() {
    TMatrix4 m;
    for (std::size_t i = 0; i < 4; ++i) {
        m(i, i) = 1.0;
    }
    return m;
}

// The point p as a row vector times the upper-left 3 x 3 block of m, each
// coordinate summed from z to x: the renderers' transform of a rendered
// point, and how a pending translation follows the steps after it.
[[nodiscard]] inline TVector3 MatrixTransformPoint(const TMatrix4& m, const TVector3& p) {
    return TVector3{(m(2, 0) * p.z + m(1, 0) * p.y) + m(0, 0) * p.x,
                    (m(2, 1) * p.z + m(1, 1) * p.y) + m(0, 1) * p.x,
                    (m(2, 2) * p.z + m(1, 2) * p.y) + m(0, 2) * p.x};
}

}  // namespace pelmar
