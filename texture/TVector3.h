#pragma once

namespace pelmar {

// A point or a step in texture space: three doubles, x first.
//
// Points are added component by component and scaled by a number; nothing
// else is needed by the noise, the patterns and the renderer.
struct TVector3 {
    double x = 0.0;  // first coordinate; marble bands run along it
    double y = 0.0;  // second coordinate
    double z = 0.0;  // third coordinate; the viewer's depth

    friend bool operator==(const TVector3&, const TVector3&) = default;
};

[[nodiscard]] constexpr TVector3 operator+(const TVector3& a, const TVector3& b) noexcept {
    return TVector3{a.x + b.x, a.y + b.y, a.z + b.z};
}

// Each coordinate multiplied by s (the coordinate on the left, as in p.x * s).
[[nodiscard]] constexpr TVector3 operator*(const TVector3& p, double s) noexcept {
    return TVector3{p.x * s, p.y * s, p.z * s};
}

}  // namespace pelmar
