#pragma once

#include <array>
#include <cstddef>

namespace pelmar {

// The fixed coefficients of the lattice noise: 267 values in -1..1, six
// significant digits each. Noise reads four consecutive values from an index
// in 0..255, so values 0 to 258 are used; the rest pad the table.
//
// The first eight are chosen; the others come from a linear congruential
// generator (state 20261215, s = s * 1664525 + 1013904223 mod 2^32,
// u = (s >> 8) / 2^24, value 2u - 1 rounded to six significant digits).
// GenerateNoiseCoefficients.cpp beside this file prints the table.
inline constexpr std::size_t kNoiseCoefficientCount = 267;

extern const std::array<double, kNoiseCoefficientCount> NoiseCoefficients;

}  // namespace pelmar
