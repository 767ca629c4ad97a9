#include "texture/Noise.h"

#include <cmath>

#include "texture/NoiseCoefficients.h"

namespace pelmar {

namespace {

using lattice::CornerIndex;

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
    const lattice::TAxis ax = lattice::Axis(point.x - lattice::kShift);
    const lattice::TAxis ay = lattice::Axis(point.y - lattice::kShift);
    const lattice::TAxis az = lattice::Axis(point.z - lattice::kShift);

    // 2. The upper corners (wrapping at the end of the int range) and the
    //    distances from them (x - jx is fx - 1).
    const std::int32_t jx = lattice::Neighbour(ax.i, 1);
    const std::int32_t jy = lattice::Neighbour(ay.i, 1);
    const std::int32_t jz = lattice::Neighbour(az.i, 1);
    const double gx = ax.g;
    const double gy = ay.g;
    const double gz = az.g;

    // 3. Blend the eight corners, lower z first; x and y weights are
    //    multiplied before the z weight.
    double sum =
        CornerValue(CornerIndex(ax.i, ay.i, az.i), ax.f, ay.f, az.f) * (ax.t * ay.t * az.t);
    sum += CornerValue(CornerIndex(jx, ay.i, az.i), gx, ay.f, az.f) * (ax.s * ay.t * az.t);
    sum += CornerValue(CornerIndex(ax.i, jy, az.i), ax.f, gy, az.f) * (ax.t * ay.s * az.t);
    sum += CornerValue(CornerIndex(jx, jy, az.i), gx, gy, az.f) * (ax.s * ay.s * az.t);
    sum += CornerValue(CornerIndex(ax.i, ay.i, jz), ax.f, ay.f, gz) * (ax.t * ay.t * az.s);
    sum += CornerValue(CornerIndex(jx, ay.i, jz), gx, ay.f, gz) * (ax.s * ay.t * az.s);
    sum += CornerValue(CornerIndex(ax.i, jy, jz), ax.f, gy, gz) * (ax.t * ay.s * az.s);
    sum += CornerValue(CornerIndex(jx, jy, jz), gx, gy, gz) * (ax.s * ay.s * az.s);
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

}  // namespace pelmar
