#include "texture/Noise.h"

#include <cmath>

#include "platform/Truncate.h"
#include "texture/NoiseCoefficients.h"

namespace {

using lattice::CornerIndex;

// One axis of the lattice cell around a coordinate.
struct TLatticeAxis {
    std::int32_t i;  // lower lattice coordinate (truncated toward zero)
    std::int32_t j;  // i + 1, wrapping at the end of the int range
    double f;        // coordinate - i: distance from the lower corner
    double s;        // blend weight of the upper corner, 3f^2 - 2f^3
    double t;        // blend weight of the lower corner, 1 - s
};

[[nodiscard]] inline TLatticeAxis LatticeAxis(double shifted) {
    TLatticeAxis axis;
    axis.i = TruncateToInt32(shifted);
    // The unsigned sum wraps instead of overflowing; only the low bits and
    // the distance f - 1 of the upper corner are used below.
    axis.j = static_cast<std::int32_t>(static_cast<std::uint32_t>(axis.i) + 1U);
    axis.f = shifted - static_cast<double>(axis.i);
    axis.s = lattice::SCurve(axis.f, 3.0);
    axis.t = 1.0 - axis.s;
    return axis;
}

// The corner's linear function at distance (dx, dy, dz) from the corner.
[[nodiscard]] inline double CornerValue(std::uint32_t m, double dx, double dy, double dz) {
    const auto& k = NoiseCoefficients;
    return k[m] * 0.5 + k[m + 1] * dx + k[m + 2] * dy + k[m + 3] * dz;
}

}  // namespace

const TNoisePermutation& GetNoisePermutation() noexcept {
    return lattice::kPermutation;
}

double Noise(const TVector3& point) noexcept {
    // 1. Shift, and find the lattice cell and blend weights on each axis.
    const TLatticeAxis ax = LatticeAxis(point.x - lattice::kShift);
    const TLatticeAxis ay = LatticeAxis(point.y - lattice::kShift);
    const TLatticeAxis az = LatticeAxis(point.z - lattice::kShift);

    // 2. Distances from the upper corners (x - jx is fx - 1).
    const double gx = ax.f - 1.0;
    const double gy = ay.f - 1.0;
    const double gz = az.f - 1.0;

    // 3. Blend the eight corners, lower z first; x and y weights are
    //    multiplied before the z weight.
    double sum =
        CornerValue(CornerIndex(ax.i, ay.i, az.i), ax.f, ay.f, az.f) * (ax.t * ay.t * az.t);
    sum += CornerValue(CornerIndex(ax.j, ay.i, az.i), gx, ay.f, az.f) * (ax.s * ay.t * az.t);
    sum += CornerValue(CornerIndex(ax.i, ay.j, az.i), ax.f, gy, az.f) * (ax.t * ay.s * az.t);
    sum += CornerValue(CornerIndex(ax.j, ay.j, az.i), gx, gy, az.f) * (ax.s * ay.s * az.t);
    sum += CornerValue(CornerIndex(ax.i, ay.i, az.j), ax.f, ay.f, gz) * (ax.t * ay.t * az.s);
    sum += CornerValue(CornerIndex(ax.j, ay.i, az.j), gx, ay.f, gz) * (ax.s * ay.t * az.s);
    sum += CornerValue(CornerIndex(ax.i, ay.j, az.j), ax.f, gy, gz) * (ax.t * ay.s * az.s);
    sum += CornerValue(CornerIndex(ax.j, ay.j, az.j), gx, gy, gz) * (ax.s * ay.s * az.s);
    sum += 0.5;

    // 4. Clamp to [0, 1]; a sum that is not a number gives 0.
    if (!(sum >= 0.0)) {
        return 0.0;
    }
    return sum > 1.0 ? 1.0 : sum;
}

double Turbulence(const TVector3& p, std::int32_t octaves, float lambda, float omega) noexcept {
    double value = Noise(p);
    double l = lambda;
    double o = omega;
    // Once the weight is 0 (and stays 0, omega being finite) or the sum is
    // not a number, further octaves cannot change the value: stopping there
    // gives the same result and keeps huge octave counts cheap.
    const bool omegaFinite = std::isfinite(omega);
    // 64-bit counter: octaves may be INT32_MAX.
    for (std::int64_t i = 2; i <= octaves; ++i) {
        if ((o == 0.0 && omegaFinite) || std::isnan(value)) {
            break;
        }
        value += o * Noise(p * l);
        if (i < octaves) {
            l *= lambda;
            o *= omega;
        }
    }
    return value;
}
