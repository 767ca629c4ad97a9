#pragma once

#include <cstdint>

#include "texture/Lattice.h"
#include "texture/TVector3.h"

namespace pelmar {

// Lattice noise and turbulence, the source of every pattern.
//
// The noise reads two tables: the fixed coefficients (NoiseCoefficients.h)
// and a permutation of 0..4095 shuffled with the program's own generator
// from seed 0, so the same point gives the same value in every run. Both
// tables are made by the compiler and never change: Noise and Turbulence
// only read them and their arguments, so any number of threads may call
// them at once.

// The permutation every noise evaluation reads, built at compile time.
[[nodiscard]] const TNoisePermutation& GetNoisePermutation() noexcept;

// Smooth noise in [0, 1] at p. A coordinate that is not a number gives 0;
// infinite or huge coordinates give some value in [0, 1].
[[nodiscard]] double Noise(const TVector3& p) noexcept;

// Noise(p) plus the octaves 2..octaves of noise at p scaled by lambda^(i-1),
// weighted by omega^(i-1). Not clamped. With octaves below 2 it is Noise(p).
[[nodiscard]] double Turbulence(const TVector3& p, std::int32_t octaves, float lambda,
                                float omega) noexcept;

}  // namespace pelmar
