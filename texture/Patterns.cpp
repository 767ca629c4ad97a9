/*
 * Computes the value of a procedural pattern at a point. PatternValue chooses the function by kind
 * and moves the point by the seed offset for the kinds sampled wholly from noise; wood and waves
 * get the point unmoved, because Turbulent applies the offset to their noise alone. The fractal
 * sums share one loop over TFractalOctaves: use Weight and Frequency, call Next, and read Norm
 * only once the loop has ended. Nothing here keeps state between calls.
 */
#include "texture/Patterns.h"

#include <cmath>
#include <limits>

#include "platform/Truncate.h"
#include "texture/Lattice.h"
#include "texture/Noise.h"

namespace pelmar {

namespace {

// Seed offsets are whole units in -512..511: a hash of 0..4095, divided by 4.
constexpr std::uint32_t kSeedHashDivisor = 4;
constexpr std::int32_t kSeedCentre = 512;

// The signed noise of the fractal noises: Noise stretched to -1..1.
[[nodiscard]] inline double SignedNoise(const TVector3& p) noexcept {
    const double n = Noise(p);
    return (n + n) - 1.0;
}

// x - floor(x): in [0, 1) for finite x, NaN otherwise.
[[nodiscard]] inline double Fraction(double x) noexcept {
    return x - std::floor(x);
}

// Whether a whole number (as a double) is odd; NaN counts as odd.
[[nodiscard]] inline bool IsOdd(double whole) noexcept {
    // Half of an odd number has a fraction: -3 gives -1.5, whose floor is -2. NaN is unequal to
    // itself, hence odd.
    const double half = whole * 0.5;
    return half != std::floor(half);
}

// The point the noise of a seeded pattern samples.
[[nodiscard]] inline TVector3 Seeded(const TVector3& q, const TPatternState& pattern) noexcept {
    return HasSeedOffset(pattern) ? q + pattern.seedOffset : q;
}

// The displacement of wood and waves. Their octaves are bounded as those of
// the fractal noises, so that no count makes a pixel take minutes.
[[nodiscard]] inline double Turbulent(const TVector3& q, const TPatternState& pattern) noexcept {
    return pattern.turbulence.x *
           Turbulence(Seeded(q, pattern), TurbulentOctaves(pattern), pattern.lambda, pattern.omega);
}

}  // namespace

// The comparison is exact. A non-zero seed counts as unseeded too if its three hashes all fall in
// 2048..2051, which SeedOffset turns into 0.
bool HasSeedOffset(const TPatternState& pattern) noexcept {
    return !(pattern.seedOffset == TVector3{});
}

TFractalOctaves::TFractalOctaves(const TPatternState& pattern) noexcept
    : lambda_(pattern.lambda),
      omega_(pattern.omega),
      omegaFinite_(std::isfinite(pattern.omega)),
      count_(pattern.octaves < 1                    ? 1
             : pattern.octaves > kMaxFractalOctaves ? kMaxFractalOctaves
                                                    : pattern.octaves) {}

// Norm gathers the magnitude of the weight just used, so this must run after the octave is summed.
// Magnitudes keep a negative omega from cancelling the norm: weights 1 and -0.5 give 1.5, not 0.5.
void TFractalOctaves::Next() noexcept {
    norm_ += std::fabs(weight_);
    ++index_;
    // After the last octave the factors stay put, so a power that no octave uses cannot overflow.
    if (index_ < count_) {
        frequency_ *= lambda_;
        weight_ *= omega_;
    }
}

// The result is relative to the lower corner of cell (cx, cy, cz), but the hash depends on the
// neighbour's own coordinates alone. Cell 7 with dx = 1 and cell 8 with dx = 0 therefore find the
// same point, which keeps the pattern continuous across cells.
TVector3 CellFeature(std::int32_t cx, std::int32_t cy, std::int32_t cz, std::int32_t dx,
                     std::int32_t dy, std::int32_t dz) noexcept {
    // A coordinate out of the int range truncates to INT_MIN, where adding -1 would overflow;
    // Neighbour wraps.
    const std::uint32_t h = lattice::Hash(lattice::Neighbour(cx, dx), lattice::Neighbour(cy, dy),
                                          lattice::Neighbour(cz, dz));
    const std::uint32_t hy = lattice::HashStep(h, 0);
    const std::uint32_t hz = lattice::HashStep(hy, 0);
    return TVector3{dx + (h + 0.5) * kFeatureStep, dy + (hy + 0.5) * kFeatureStep,
                    dz + (hz + 0.5) * kFeatureStep};
}

TVector3 SeedOffset(std::int32_t seed) noexcept {
    if (seed == 0) {
        return TVector3{};
    }
    // Unsigned, so that the shifts bring in zeros: seed -1 splits into 4095, 4095 and 255.
    const auto n = static_cast<std::uint32_t>(seed);
    const auto a = static_cast<std::int32_t>(n & lattice::kPermutationMask);
    const auto b = static_cast<std::int32_t>((n >> 12) & lattice::kPermutationMask);
    const auto c = static_cast<std::int32_t>(n >> 24);
    const auto unit = [](std::uint32_t h) {
        // The cast comes before the subtraction, as unsigned arithmetic would wrap for hashes
        // below 2048. A hash of 2291 gives 572 - 512 = 60.
        return static_cast<double>(static_cast<std::int32_t>(h / kSeedHashDivisor) - kSeedCentre);
    };
    return TVector3{unit(lattice::Hash(a, b, c)), unit(lattice::Hash(b, c, a)),
                    unit(lattice::Hash(c, a, b))};
}

// Folds the noise about 0.5, which leaves creases where it crosses that value. Each term is at
// most 0.5 / freq, so the sum cannot exceed 1.
double Granite(const TVector3& q) noexcept {
    const TVector3 b = q * kGraniteScale;
    double freq = 1.0;
    double sum = 0.0;
    for (int octave = 0; octave < kGraniteOctaves; ++octave) {
        double t = 0.5 - Noise(b * freq);
        if (t < 0.0) {
            t = -t;
        }
        sum += t / freq;
        freq *= 2.0;
    }
    return sum;
}

// The point arrives already seeded, so Turbulence is called directly; Turbulent would add the
// offset twice. The result is not wrapped to 0..1.
double Marble(const TVector3& q, const TPatternState& pattern) noexcept {
    return q.x +
           pattern.turbulence.x * Turbulence(q, pattern.octaves, pattern.lambda, pattern.omega);
}

double Fbm(const TVector3& q, const TPatternState& pattern) noexcept {
    double sum = 0.0;
    TFractalOctaves octaves(pattern);
    for (; octaves.More(); octaves.Next()) {
        sum += octaves.Weight() * SignedNoise(q * octaves.Frequency());
    }
    // Dividing by the norm brings the sum back to -1..1, then to 0..1. Weights 1 and 0.5 with
    // signed noise 0.6 and -0.2 give 0.5 / 1.5, hence about 0.667.
    return (sum / octaves.Norm()) * 0.5 + 0.5;
}

double Ridged(const TVector3& q, const TPatternState& pattern) noexcept {
    double sum = 0.0;
    double gain = 1.0;
    TFractalOctaves octaves(pattern);
    for (; octaves.More(); octaves.Next()) {
        // Highest where the signed noise crosses 0; squaring narrows the ridge. Signed noise 0.2
        // gives 0.8, then 0.64 in the first octave.
        double r = 1.0 - std::fabs(SignedNoise(q * octaves.Frequency()));
        r = (r * r) * gain;
        // Each octave scales the next, so fine detail fades where this one is low. The cap at 1
        // keeps r from exceeding 1.
        gain = r * kRidgedGain;
        if (gain > 1.0) {
            gain = 1.0;
        }
        sum += octaves.Weight() * r;
    }
    return sum / octaves.Norm();
}

// The fold is the reverse of Ridged: valleys lie where the signed noise crosses 0.
double Billow(const TVector3& q, const TPatternState& pattern) noexcept {
    double sum = 0.0;
    TFractalOctaves octaves(pattern);
    for (; octaves.More(); octaves.Next()) {
        sum += octaves.Weight() * std::fabs(SignedNoise(q * octaves.Frequency()));
    }
    return sum / octaves.Norm();
}

double Cells(const TVector3& q, const TPatternState& pattern) noexcept {
    // 1. The cell of q and q's place in it, as the noise finds them.
    const double sx = q.x - lattice::kShift;
    const double sy = q.y - lattice::kShift;
    const double sz = q.z - lattice::kShift;
    const std::int32_t ix = TruncateToInt32(sx);
    const std::int32_t iy = TruncateToInt32(sy);
    const std::int32_t iz = TruncateToInt32(sz);
    // The shift cancels out here: q.x = -0.25 gives sx = 9999.75, cell 9999 and fx = 0.75.
    const double fx = sx - static_cast<double>(ix);
    const double fy = sy - static_cast<double>(iy);
    const double fz = sz - static_cast<double>(iz);

    // 2. The two smallest squared distances to the feature points of the 27
    //    cells, starting from 1: a farther point counts as 1 anyway. A
    //    distance that is not a number changes neither.
    double first = 1.0;
    double second = 1.0;
    for (std::int32_t dz = -1; dz <= 1; ++dz) {
        for (std::int32_t dy = -1; dy <= 1; ++dy) {
            for (std::int32_t dx = -1; dx <= 1; ++dx) {
                const TVector3 feature = CellFeature(ix, iy, iz, dx, dy, dz);
                const double px = feature.x - fx;
                const double py = feature.y - fy;
                const double pz = feature.z - fz;
                const double d2 = (px * px + py * py) + pz * pz;
                if (d2 < first) {
                    // The old nearest must move down before it is overwritten. Squared distances
                    // 0.3, 0.1, 0.2 leave first = 0.1 and second = 0.2.
                    second = first;
                    first = d2;
                } else if (d2 < second) {
                    second = d2;
                }
            }
        }
    }

    // 3. The distances the mode asks for.
    switch (pattern.cellsMode) {
        case TCellsMode::Second:
            return std::sqrt(second);
        case TCellsMode::Difference:
            // Zero where the two nearest points are equally far, which marks the borders between
            // cells.
            return std::sqrt(second) - std::sqrt(first);
        default:  // Nearest
            return std::sqrt(first);
    }
}

// Rings around the z axis; the seed changes their wobble, not their centre.
double Wood(const TVector3& q, const TPatternState& pattern) noexcept {
    return std::sqrt(q.x * q.x + q.y * q.y) + Turbulent(q, pattern);
}

double Waves(const TVector3& q, const TPatternState& pattern) noexcept {
    const double d = std::sqrt((q.x * q.x + q.y * q.y) + q.z * q.z) + Turbulent(q, pattern);
    const double u = Fraction(d);
    // A triangle wave, 0 at both ends of the period and 1 in the middle, so the wrap of u leaves
    // no jump. u = 0.125 gives t = 0.25, which the curve turns into 0.15625.
    const double t = 1.0 - std::fabs((u + u) - 1.0);
    return lattice::SCurve(t, 3.0);
}

double Checker(const TVector3& q) noexcept {
    const double sum = (std::floor(q.x) + std::floor(q.y)) + std::floor(q.z);
    return IsOdd(sum) ? kSecondTileValue : kFirstTileValue;
}

double Bricks(const TVector3& q, const TPatternState& pattern) noexcept {
    // Rows and layers are half a unit thick, so kBrickHeight has to agree with this factor of 2.
    // For q = (0.2, 0.7, 0.1), row 1 and layer 0 sum to odd, so u = 0.7, v = 0.2 and w = 0.1.
    const double row = std::floor(q.y * 2.0);
    const double layer = std::floor(q.z * 2.0);
    const double shifted = IsOdd(row + layer) ? q.x + 0.5 : q.x;
    const double u = Fraction(shifted);
    const double v = q.y - row * kBrickHeight;
    const double w = q.z - layer * kBrickHeight;
    const double m = pattern.mortar;
    // Mortar lies only at the upper end of each axis, so a joint between two bricks is m wide, not
    // 2m.
    const bool mortar = u >= kBrickLength - m || v >= kBrickHeight - m || w >= kBrickHeight - m;
    return mortar ? kSecondTileValue : kFirstTileValue;
}

double Gradient(const TVector3& q, const TPatternState& pattern) noexcept {
    const TVector3& d = pattern.direction;
    // The direction is not normalised here, so its length sets the repeats per unit: (2, 0, 0) at
    // q.x = 0.75 gives 0.5.
    return Fraction((q.x * d.x + q.y * d.y) + q.z * d.z);
}

double PatternValue(const TVector3& q, const TPatternState& pattern) noexcept {
    switch (pattern.kind) {
        case TPatternKind::PatternPlain:
            return kPlainPatternValue;
        case TPatternKind::PatternGranite:
            return Granite(Seeded(q, pattern));
        case TPatternKind::PatternMarble:
            return Marble(Seeded(q, pattern), pattern);
        case TPatternKind::PatternFbm:
            return Fbm(Seeded(q, pattern), pattern);
        case TPatternKind::PatternRidged:
            return Ridged(Seeded(q, pattern), pattern);
        case TPatternKind::PatternBillow:
            return Billow(Seeded(q, pattern), pattern);
        case TPatternKind::PatternCells:
            return Cells(Seeded(q, pattern), pattern);
        case TPatternKind::PatternWood:
            return Wood(q, pattern);
        case TPatternKind::PatternWaves:
            return Waves(q, pattern);
        case TPatternKind::PatternChecker:
            return Checker(q);
        case TPatternKind::PatternBricks:
            return Bricks(q, pattern);
        case TPatternKind::PatternGradient:
            return Gradient(q, pattern);
        case TPatternKind::PatternScript:  // needs a caller of its function: the renderers'
        case TPatternKind::PatternNone:
            break;
    }
    // NaN marks a kind without a value here, and also catches a kind outside the enumeration.
    return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace pelmar
