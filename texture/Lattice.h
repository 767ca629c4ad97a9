#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/Truncate.h"

namespace pelmar {

// The integer lattice under every noise-based pattern: the permutation that
// hashes a lattice point, the S-curve that blends neighbouring points, and the
// constants both use. The scalar noise, the vector kernels and the patterns
// that place things per cell all take them from here, so that no copy can
// drift from another.

inline constexpr std::size_t kNoisePermutationSize = 4096;
using TNoisePermutation = std::array<std::uint16_t, kNoisePermutationSize>;

// The program's own pseudo-random generator: a linear congruential
// generator whose numbers are bits 16..30 of its state. A value: each
// shuffle owns one, so no two users share a state.
class TNoiseRandom final {
public:
    explicit constexpr TNoiseRandom(std::uint32_t seed) noexcept : state_(seed) {}

    // Advances the state and returns a number in 0..32767.
    [[nodiscard]] constexpr int Next() noexcept {
        state_ = state_ * 1812433253U + 12345U;
        return static_cast<int>((state_ >> 16) & 32767U);
    }

private:
    std::uint32_t state_;  // wraps modulo 2^32 on purpose
};

// The permutation: 0..4095 shuffled from the top down, each place swapped
// with the place the generator (seeded with 0) names in its low 12 bits.
[[nodiscard]] constexpr TNoisePermutation MakeNoisePermutation() noexcept {
    TNoisePermutation p{};
    for (std::size_t i = 0; i < kNoisePermutationSize; ++i) {
        p[i] = static_cast<std::uint16_t>(i);
    }
    TNoiseRandom random(0);
    for (std::size_t i = kNoisePermutationSize; i-- > 0;) {
        const auto j = static_cast<std::size_t>(random.Next()) & (kNoisePermutationSize - 1);
        const std::uint16_t swapped = p[i];
        p[i] = p[j];
        p[j] = swapped;
    }
    return p;
}

namespace lattice {

// Made by the compiler: fixed for the life of the process, shared by every
// thread without a lock.
inline constexpr TNoisePermutation kPermutation = MakeNoisePermutation();
static_assert(kPermutation[0] == 2291 && kPermutation[4095] == 3088);

// Shifts points into the positive range before the lattice cell is found,
// so that truncation toward zero is the floor for every point above -10000.
// Subtracted: shifted = coordinate - kShift.
inline constexpr double kShift = -10000.0;

// The low 12 bits of a lattice coordinate index the permutation.
inline constexpr std::uint32_t kPermutationMask = kNoisePermutationSize - 1;

// A lattice corner's noise starts at one of 256 coefficients.
inline constexpr std::uint32_t kCoefficientMask = 255;

[[nodiscard]] constexpr std::uint32_t LowBits(std::int32_t c) noexcept {
    return static_cast<std::uint32_t>(c) & kPermutationMask;
}

// The hash of lattice point (cx, cy, cz): the permutation walked through the
// low bits of x, then y, then z. A value in 0..4095.
[[nodiscard]] constexpr std::uint32_t Hash(std::int32_t cx, std::int32_t cy,
                                           std::int32_t cz) noexcept {
    const std::uint32_t hx = kPermutation[LowBits(cx)];
    const std::uint32_t hy = kPermutation[LowBits(cy) ^ hx];
    return kPermutation[LowBits(cz) ^ hy];
}

// The same walk one step at a time, for callers that share the first steps
// between neighbouring points: HashStep(h, c) continues a walk that has
// reached h with coordinate c. Hash(x, y, z) is
// HashStep(HashStep(HashStep(0, x), y), z) as kPermutation[low ^ 0] is the
// first step.
[[nodiscard]] constexpr std::uint32_t HashStep(std::uint32_t h, std::int32_t c) noexcept {
    return kPermutation[LowBits(c) ^ h];
}

// Index of the first of the four noise coefficients of a lattice corner.
[[nodiscard]] constexpr std::uint32_t CornerIndex(std::int32_t cx, std::int32_t cy,
                                                  std::int32_t cz) noexcept {
    return Hash(cx, cy, cz) & kCoefficientMask;
}

#include "texture/LatticeCurve-inl.h"  // SCurve

// c + d with wrapping instead of overflow: the hash reads only the low bits
// of a lattice coordinate, and a cell's upper corner is Neighbour(i, 1).
[[nodiscard]] constexpr std::int32_t Neighbour(std::int32_t c, std::int32_t d) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(c) + static_cast<std::uint32_t>(d));
}

// One axis of the lattice cell around a coordinate.
struct TAxis {
    std::int32_t i;  // lower lattice coordinate (truncated; INT_MIN out of the int range)
    double f;        // distance from the lower corner
    double s;        // blend weight of the upper corner, 3f^2 - 2f^3
    double t;        // blend weight of the lower corner, 1 - s
    double g;        // distance from the upper corner, f - 1
};

// The axis of a shifted coordinate (coordinate - kShift), so that
// truncation is the floor for every coordinate above -10000.
[[nodiscard]] constexpr TAxis Axis(double shifted) noexcept {
    TAxis axis{};
    axis.i = TruncateToInt32(shifted);
    axis.f = shifted - static_cast<double>(axis.i);
    axis.s = SCurve(axis.f, 3.0);
    axis.t = 1.0 - axis.s;
    axis.g = axis.f - 1.0;
    return axis;
}

}  // namespace lattice

}  // namespace pelmar
