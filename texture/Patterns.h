#pragma once

#include <cstdint>

#include "texture/Lattice.h"
#include "texture/TPigment.h"
#include "texture/TVector3.h"

namespace pelmar {

// The pattern functions: a number for a point of texture space, which a
// colour map then turns into a colour. Like Noise, they only read shared
// tables and may run on several threads at once.
//
// Every pattern is written with + - * /, sqrt, floor, truncation,
// comparisons and table look-ups only: no library function whose last bit
// may differ from one build to another, so that a vector kernel can give the
// very same value. Any point gives a number (possibly not a number, which
// the colour map turns into black); nothing here can fail.

// The value of a plain pattern at every point: inside the first interval
// (0 to 1.01) of the map that a plain pigment gets.
inline constexpr double kPlainPatternValue = 0.01;

// The most octaves the fractal noises (fbm, ridged, billow) sum; a larger
// count is taken as this one. The scripts allow no more either, and no
// octave past it can change the value visibly.
inline constexpr std::int32_t kMaxFractalOctaves = 1024;

// The two values of checker and bricks: a map with the intervals 0..0.5 and
// 0.5..1 gives each its own colour.
inline constexpr double kFirstTileValue = 0.25;   // even cubes; bricks
inline constexpr double kSecondTileValue = 0.75;  // odd cubes; mortar

// Granite: six octaves of noise from four times the point (its grains are a
// quarter of a noise cell).
inline constexpr double kGraniteScale = 4.0;
inline constexpr int kGraniteOctaves = 6;

// A crest of one ridged octave lets the next octave show through this much
// more: twice its height, at most fully.
inline constexpr double kRidgedGain = 2.0;

// The size of a brick: 1 long, 0.5 high and deep.
inline constexpr double kBrickLength = 1.0;
inline constexpr double kBrickHeight = 0.5;

// Feature points sit at (h + 0.5) / 4096 of their cell: never on its border.
inline constexpr double kFeatureStep = 1.0 / static_cast<double>(kNoisePermutationSize);

// The octaves of a fractal noise (fbm, ridged, billow): the frequency and
// weight of each, in the order they are summed, and the sum of the weights'
// magnitudes. Both renderers step through them with this one class.
class TFractalOctaves final {
public:
    explicit TFractalOctaves(const TPatternState& pattern) noexcept;

    // Whether the current octave is to be summed: it exists, and its weight
    // is not 0 for good (the first octave's weight is 1).
    [[nodiscard]] bool More() const noexcept {
        return index_ < count_ && !(weight_ == 0.0 && omegaFinite_);
    }
    [[nodiscard]] double Frequency() const noexcept { return frequency_; }
    [[nodiscard]] double Weight() const noexcept { return weight_; }

    // Adds the current weight to the normaliser and moves to the next octave.
    void Next() noexcept;

    // |w_0| + ... over the octaves summed so far.
    [[nodiscard]] double Norm() const noexcept { return norm_; }

private:
    double lambda_;
    double omega_;
    bool omegaFinite_;
    std::int32_t count_;  // 1..kMaxFractalOctaves
    std::int32_t index_ = 0;
    double frequency_ = 1.0;
    double weight_ = 1.0;
    double norm_ = 0.0;
};

// The feature point of cellular noise in the neighbour (dx, dy, dz) of cell
// (cx, cy, cz), as its distance from the lower corner of cell (cx, cy, cz):
// with h = Hash(neighbour), hy = P[h], hz = P[hy] (P the lattice
// permutation), (dx + (h + 0.5) / 4096, dy + (hy + 0.5) / 4096,
// dz + (hz + 0.5) / 4096). Neighbour coordinates wrap at the end of the int
// range; only their low bits are hashed.
[[nodiscard]] TVector3 CellFeature(std::int32_t cx, std::int32_t cy, std::int32_t cz,
                                   std::int32_t dx, std::int32_t dy, std::int32_t dz) noexcept;

// The value of a pattern of any kind at q: what the renderers look up in the
// layer's colour map. The noise-based patterns (granite, marble, fbm,
// ridged, billow, cells, and the turbulence of wood and waves) sample the
// noise at q + pattern.seedOffset; a zero offset is not added at all, so the
// pictures without a seed are exactly those made before seeds existed.
// Plain gives kPlainPatternValue; a kind that is not a pattern (none, or a
// number no script makes) gives a NaN, and so does a script pattern, whose
// value only a caller of its function gives (TPatternFunction).
[[nodiscard]] double PatternValue(const TVector3& q, const TPatternState& pattern) noexcept;

// Whether the noise-based patterns of this state move their points.
[[nodiscard]] bool HasSeedOffset(const TPatternState& pattern) noexcept;

// The offset that seed(n) gives the noise-based patterns, from the lattice
// hash of n's three parts: with a = n AND 4095, b = (n >> 12) AND 4095 and
// c = n >> 24 (of n as an unsigned 32-bit number),
//   x = Hash(a, b, c) / 4 - 512, y = Hash(b, c, a) / 4 - 512,
//   z = Hash(c, a, b) / 4 - 512   (integer division),
// whole lattice units between -512 and 511. Seed 0 gives (0, 0, 0). Whole
// units keep every pattern's fine structure and move it to other lattice
// cells, whose noise is unrelated.
[[nodiscard]] TVector3 SeedOffset(std::int32_t seed) noexcept;

// Six octaves of noise folded at 0.5, at four times the point's frequency:
// a speckled stone. The result lies in [0, 63/64].
[[nodiscard]] double Granite(const TVector3& q) noexcept;

// Bands along x: q.x displaced by turbulence.x times the turbulence at q.
// The y and z strengths are not used. The turbulence is evaluated even when
// the strength is 0.
[[nodiscard]] double Marble(const TVector3& q, const TPatternState& pattern) noexcept;

// The fractal noises sum octaves i = 0, 1, ..., N - 1, where N is
// pattern.octaves (at least 1, at most kMaxFractalOctaves). Octave i samples
// the signed noise s_i = 2 Noise(l_i q) - 1, in -1..1, with l_0 = 1,
// l_(i+1) = l_i x lambda, and has the weight w_0 = 1, w_(i+1) = w_i x omega,
// as the octaves of Turbulence. The sum is divided by W = |w_0| + ... +
// |w_(N-1)|. Once a weight is 0 (omega finite) the octaves after it are not
// computed: they would add 0. An infinite or undefined omega makes the value
// NaN or 0; a lambda that overflows the coordinates gives some noise value.

// fbm: 0.5 + 0.5 x (w_0 s_0 + ... + w_(N-1) s_(N-1)) / W; in 0..1, mean 0.5,
// a soft cloud.
[[nodiscard]] double Fbm(const TVector3& q, const TPatternState& pattern) noexcept;

// ridged: per octave r_i = (1 - |s_i|)^2 x g_i, where g_0 = 1 and g_(i+1) =
// min(2 r_i, 1) (the gain: a crest of one octave lets the next show); the
// value is (w_0 r_0 + ... + w_(N-1) r_(N-1)) / W, in 0..1 for omega >= 0,
// near 1 on the crests: mountain ridges, veins, lightning.
[[nodiscard]] double Ridged(const TVector3& q, const TPatternState& pattern) noexcept;

// billow: (w_0 |s_0| + ... + w_(N-1) |s_(N-1)|) / W, in 0..1 for
// omega >= 0: round lumps with sharp creases between them, like cumulus.
[[nodiscard]] double Billow(const TVector3& q, const TPatternState& pattern) noexcept;

// cells: cellular noise. Each unit cell of the lattice (the cell of q is
// found as the noise finds its cell, so for points above -10000) holds one
// feature point: with h = Hash(cell), hy = P[h], hz = P[hy] (P the lattice
// permutation), at (h + 0.5) / 4096, (hy + 0.5) / 4096, (hz + 0.5) / 4096
// within the cell. F1 and F2 are the Euclidean distances from q to the
// nearest and second nearest of the points of the 27 cells around q, each
// clamped to at most 1: mode 1 gives F1, mode 2 F2, mode 3 F2 - F1 (any
// other mode counts as 1). Every value lies in 0..1. A point farther than 1
// lies outside those 27 cells, but it would count as 1 anyway, so the
// clamped distances are exact.
[[nodiscard]] double Cells(const TVector3& q, const TPatternState& pattern) noexcept;

// The octaves the turbulence of wood and waves sums: the pattern's, at most
// kMaxFractalOctaves (marble's turbulence is not bounded).
[[nodiscard]] constexpr std::int32_t TurbulentOctaves(const TPatternState& pattern) noexcept {
    return pattern.octaves > kMaxFractalOctaves ? kMaxFractalOctaves : pattern.octaves;
}

// wood and waves take their turbulence at q + pattern.seedOffset (and
// their rings at q itself): a seed changes the grain, not the centre. Their
// turbulence sums at most kMaxFractalOctaves octaves.

// wood: sqrt(q.x^2 + q.y^2) + turbulence.x x Turbulence(q): the distance from
// the z axis, displaced by the turbulence as marble displaces x. Rings one
// unit apart, since the colour map repeats above 1.
[[nodiscard]] double Wood(const TVector3& q, const TPatternState& pattern) noexcept;

// waves: with d = |q| + turbulence.x x Turbulence(q) and u = d - floor(d),
// the triangle t = 1 - |2u - 1| smoothed by the lattice S-curve:
// 3t^2 - 2t^3. Waves about the origin, one unit apart: 0 on the spheres of
// whole radius, 1 half way between, with flat crests and troughs. In 0..1.
[[nodiscard]] double Waves(const TVector3& q, const TPatternState& pattern) noexcept;

// checker: unit cubes, kFirstTileValue where floor(x) + floor(y) + floor(z)
// is even, kSecondTileValue where it is odd (and where it is not a number).
[[nodiscard]] double Checker(const TVector3& q) noexcept;

// bricks: bricks of 1 x 0.5 x 0.5 units. Row r = floor(2y) and layer
// k = floor(2z); where r + k is odd the row is shifted by half a brick along
// x (running bond). In each brick's cell, u, v and w are the distances from
// the cell's lower corner along x, y and z (u in 0..1, v and w in 0..0.5);
// the joint takes the last m = pattern.mortar units of each: the value is
// kSecondTileValue (mortar) where u >= 1 - m or v >= 0.5 - m or w >= 0.5 - m,
// else kFirstTileValue (brick). m <= 0 gives bricks only, m >= 0.5 mortar
// only.
[[nodiscard]] double Bricks(const TVector3& q, const TPatternState& pattern) noexcept;

// gradient: t - floor(t) for t = (q.x dx + q.y dy) + q.z dz, (dx, dy, dz) =
// pattern.direction: a ramp from 0 to 1 along the direction, repeating every
// 1 / |direction| units. The direction (0, 0, 0) gives 0 everywhere.
[[nodiscard]] double Gradient(const TVector3& q, const TPatternState& pattern) noexcept;

}  // namespace pelmar
