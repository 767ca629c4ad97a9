#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "texture/TVector3.h"

// Lattice noise and turbulence, the source of every pattern.
//
// The noise reads two tables: the fixed coefficients (NoiseCoefficients.h)
// and a permutation of 0..4095 that InitNoise shuffles with the program's own
// generator, always from the same seed, so the same point gives the same
// value in every run. Once the permutation is built, Noise and Turbulence
// only read shared tables: they may be called from several threads at once,
// as long as no thread calls InitNoise or ReleaseNoise meanwhile.

inline constexpr std::size_t kNoisePermutationSize = 4096;
using TNoisePermutation = std::array<std::uint16_t, kNoisePermutationSize>;

// Seeds the generator with 0 and builds the permutation. Calling it again
// builds the same permutation anew.
void InitNoise();

// Frees the permutation; does nothing when there is none.
void ReleaseNoise();

// The permutation, or null before InitNoise and after ReleaseNoise.
[[nodiscard]] const TNoisePermutation* GetNoisePermutation() noexcept;

// Smooth noise in [0, 1] at p. A coordinate that is not a number gives 0;
// infinite or huge coordinates give some value in [0, 1]. Without the
// permutation (before InitNoise) the noise is 0 everywhere.
[[nodiscard]] double Noise(const TVector3& p) noexcept;

// Noise(p) plus the octaves 2..octaves of noise at p scaled by lambda^(i-1),
// weighted by omega^(i-1). Not clamped. With octaves below 2 it is Noise(p).
[[nodiscard]] double Turbulence(const TVector3& p, std::int32_t octaves, float lambda,
                                float omega) noexcept;

// The program's own pseudo-random generator, used by InitNoise only. Its
// state is process-wide and 1 at program start.
void SeedRandom(std::uint32_t seed) noexcept;

// Advances the generator and returns a number in 0..32767.
[[nodiscard]] int NextRandom() noexcept;
