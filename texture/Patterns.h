#pragma once

#include "texture/TPigment.h"
#include "texture/TVector3.h"

// The pattern functions: a number for a point of texture space, which a
// colour map then turns into a colour. Like Noise, they only read shared
// tables and may run on several threads at once.

// The value of a plain pattern at every point: inside the first interval
// (0 to 1.01) of the map that a plain pigment gets.
inline constexpr double kPlainPatternValue = 0.01;

// Six octaves of noise folded at 0.5, at four times the point's frequency:
// a speckled stone. The result lies in [0, 63/64].
[[nodiscard]] double Granite(const TVector3& q) noexcept;

// Bands along x: q.x displaced by turbulence.x times the turbulence at q.
// The y and z strengths are not used. The turbulence is evaluated even when
// the strength is 0.
[[nodiscard]] double Marble(const TVector3& q, const TPatternState& pattern) noexcept;
