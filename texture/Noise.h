#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "texture/TVector3.h"

// Lattice noise and turbulence, the source of every pattern.
//
// The noise reads two tables: the fixed coefficients (NoiseCoefficients.h)
// and a permutation of 0..4095 shuffled with the program's own generator
// from seed 0, so the same point gives the same value in every run. Both
// tables are made by the compiler and never change: Noise and Turbulence
// only read them and their arguments, so any number of threads may call
// them at once.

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

// The permutation every noise evaluation reads, built at compile time.
[[nodiscard]] const TNoisePermutation& GetNoisePermutation() noexcept;

// Smooth noise in [0, 1] at p. A coordinate that is not a number gives 0;
// infinite or huge coordinates give some value in [0, 1].
[[nodiscard]] double Noise(const TVector3& p) noexcept;

// Noise(p) plus the octaves 2..octaves of noise at p scaled by lambda^(i-1),
// weighted by omega^(i-1). Not clamped. With octaves below 2 it is Noise(p).
[[nodiscard]] double Turbulence(const TVector3& p, std::int32_t octaves, float lambda,
                                float omega) noexcept;
