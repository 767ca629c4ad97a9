#include "texture/RenderKernels.h"

#include <atomic>
#include <cmath>

#include "platform/Truncate.h"
#include "texture/Noise.h"
#include "texture/NoiseCoefficients.h"
#include "texture/RenderTexture.h"

namespace {

// The same constants as the noise itself; the kernels must not differ in any.
constexpr double kLatticeShift = -10000.0;
constexpr std::uint32_t kPermutationMask = 4095;
constexpr std::uint32_t kCoefficientMask = 255;

static_assert(kNoisePermutationSize == 4096);
static_assert(kNoiseCoefficientCount >= 256 + 3, "corner rows read four coefficients");

[[nodiscard]] TRenderKernel WidestSupportedKernel() noexcept {
    if (IsRenderKernelSupported(TRenderKernel::Avx512)) {
        return TRenderKernel::Avx512;
    }
    if (IsRenderKernelSupported(TRenderKernel::Avx2)) {
        return TRenderKernel::Avx2;
    }
    return TRenderKernel::Portable;
}

// The kernel the renderer uses; chosen once from the processor's features.
std::atomic<TRenderKernel> gKernel{WidestSupportedKernel()};

// One axis of a point's lattice cell, as the noise computes it.
struct TAxis {
    std::int32_t i;  // lower lattice coordinate (truncated toward zero)
    double f;        // distance from the lower corner
    double s;        // blend weight of the upper corner
    double t;        // blend weight of the lower corner
    double g;        // distance from the upper corner, f - 1
};

[[nodiscard]] inline TAxis Axis(double coordinate, double scale) {
    const double shifted = coordinate * scale - kLatticeShift;
    TAxis axis;
    axis.i = TruncateToInt32(shifted);
    axis.f = shifted - static_cast<double>(axis.i);
    axis.s = ((3.0 - (axis.f + axis.f)) * axis.f) * axis.f;
    axis.t = 1.0 - axis.s;
    axis.g = axis.f - 1.0;
    return axis;
}

[[nodiscard]] inline std::uint32_t LowBits(std::int32_t c) {
    return static_cast<std::uint32_t>(c) & kPermutationMask;
}

// The eight corner rows of a lattice cell, in the order the noise adds them:
// lower z first, x fastest.
void CellCorners(const TNoiseBatchTables& tables, std::int32_t ix, std::int32_t iy, std::int32_t iz,
                 const double* corners[8]) {
    const auto& p = tables.permutation;
    const std::uint32_t x0 = LowBits(ix);
    const std::uint32_t x1 = (x0 + 1U) & kPermutationMask;
    const std::uint32_t y0 = LowBits(iy);
    const std::uint32_t y1 = (y0 + 1U) & kPermutationMask;
    const std::uint32_t z0 = LowBits(iz);
    const std::uint32_t z1 = (z0 + 1U) & kPermutationMask;
    const auto hx0 = static_cast<std::uint32_t>(p[x0]);
    const auto hx1 = static_cast<std::uint32_t>(p[x1]);
    const auto h00 = static_cast<std::uint32_t>(p[y0 ^ hx0]);
    const auto h10 = static_cast<std::uint32_t>(p[y0 ^ hx1]);
    const auto h01 = static_cast<std::uint32_t>(p[y1 ^ hx0]);
    const auto h11 = static_cast<std::uint32_t>(p[y1 ^ hx1]);
    const std::uint32_t hy[4] = {h00, h10, h01, h11};
    for (int c = 0; c < 8; ++c) {
        const std::uint32_t z = c < 4 ? z0 : z1;
        const auto m = static_cast<std::uint32_t>(p[z ^ hy[c & 3]]) & kCoefficientMask;
        corners[c] = tables.corners[m].data();
    }
}

[[nodiscard]] inline double CornerValue(const double* k, double dx, double dy, double dz) {
    return k[0] + k[1] * dx + k[2] * dy + k[3] * dz;
}

}  // namespace

void FillNoiseBatchTables(TNoiseBatchTables& tables) noexcept {
    const TNoisePermutation& permutation = GetNoisePermutation();
    for (std::size_t i = 0; i < kNoisePermutationSize; ++i) {
        tables.permutation[i] = permutation[i];
    }
    for (std::size_t m = 0; m < tables.corners.size(); ++m) {
        for (std::size_t k = 0; k < 4; ++k) {
            tables.corners[m][k] = NoiseCoefficients[m + k];
        }
        // The noise only ever uses the first coefficient halved.
        tables.corners[m][0] = NoiseCoefficients[m] * 0.5;
    }
}

bool IsRenderKernelSupported(TRenderKernel kernel) noexcept {
#if defined(__x86_64__) || defined(__i386__)
    // The feature bits may be read before the run-time library's own
    // initialisation when called from a static initialiser.
    __builtin_cpu_init();
    switch (kernel) {
        case TRenderKernel::Portable:
            return true;
        case TRenderKernel::Avx2:
            return __builtin_cpu_supports("avx2") != 0;
        case TRenderKernel::Avx512:
            return __builtin_cpu_supports("avx512f") != 0 &&
                   __builtin_cpu_supports("avx512vl") != 0 &&
                   __builtin_cpu_supports("avx512dq") != 0 && __builtin_cpu_supports("avx2") != 0;
    }
    return false;
#else
    return kernel == TRenderKernel::Portable;
#endif
}

TRenderKernel GetRenderKernel() noexcept {
    return gKernel.load(std::memory_order_relaxed);
}

bool SetRenderKernel(TRenderKernel kernel) noexcept {
    if (!IsRenderKernelSupported(kernel)) {
        return false;
    }
    gKernel.store(kernel, std::memory_order_relaxed);
    return true;
}

const TKernelOperations& KernelOperations(TRenderKernel kernel) noexcept {
    switch (kernel) {
        case TRenderKernel::Avx512:
            return kAvx512Operations;
        case TRenderKernel::Avx2:
            return kAvx2Operations;
        case TRenderKernel::Portable:
            break;
    }
    return kPortableOperations;
}

TFastColorMap MakeFastColorMap(const TPreparedColorMap& map) {
    TFastColorMap fast;
    const std::vector<double>& p = map.positions;
    const std::vector<TRenderColor>& c = map.colors;
    const std::size_t n = p.size();
    if (n < 2 || c.size() != 2 * n - 2) {
        return fast;
    }
    fast.black = false;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const TRenderColor& a = c[2 * k];
        const TRenderColor& b = c[2 * k + 1];
        fast.intervals.push_back(TFastInterval{
            p[k], p[k + 1], p[k + 1] - p[k], a,
            TRenderColor{b.red - a.red, b.green - a.green, b.blue - a.blue, b.filter - a.filter}});
    }
    fast.firstPosition = p.front();
    fast.lastPosition = p.back();
    fast.firstColor = c.front();
    fast.lastColor = c.back();
    return fast;
}

namespace {

[[nodiscard]] inline TRenderColor Blend(const TFastInterval& interval, double v) {
    const double t = (v - interval.start) / interval.span;
    return TRenderColor{interval.from.red + interval.change.red * t,
                        interval.from.green + interval.change.green * t,
                        interval.from.blue + interval.change.blue * t,
                        interval.from.filter + interval.change.filter * t};
}

[[nodiscard]] inline bool Holds(const TFastInterval& interval, double v) {
    return interval.start <= v && v < interval.end;
}

}  // namespace

TRenderColor MapColor(const TFastColorMap& map, double v) noexcept {
    if (map.black || !std::isfinite(v)) {
        return TRenderColor{};
    }
    if (v > 1.0 || v < 0.0) {
        // Outside 0..1 only the first interval is tried before the value
        // wraps (above 1) or is mirrored at 0 (below 0); the remainder lies
        // in 0..1, so there is no second wrap.
        if (Holds(map.intervals.front(), v)) {
            return Blend(map.intervals.front(), v);
        }
        v = std::fmod(v > 1.0 ? v : -v, 1.0);
    }
    for (const TFastInterval& interval : map.intervals) {
        if (Holds(interval, v)) {
            return Blend(interval, v);
        }
    }
    if (v < map.firstPosition) {
        return map.firstColor;
    }
    if (v > map.lastPosition) {
        return map.lastColor;
    }
    return TRenderColor{};
}

namespace {

void ColorMapPortable(const TFastColorMap& map, const double* values, const TColorArrays& acc,
                      bool first, std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        const TRenderColor c = MapColor(map, values[i]);
        if (first) {
            acc.red[i] = c.red;
            acc.green[i] = c.green;
            acc.blue[i] = c.blue;
        } else {
            const double see = c.filter;
            const double cover = 1.0 - c.filter;
            acc.red[i] = acc.red[i] * see + c.red * cover;
            acc.green[i] = acc.green[i] * see + c.green * cover;
            acc.blue[i] = acc.blue[i] * see + c.blue * cover;
        }
    }
}

void PackPortable(const TColorArrays& acc, std::uint32_t* out, std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = (PackComponent(acc.red[i]) << 16) | (PackComponent(acc.green[i]) << 8) |
                 PackComponent(acc.blue[i]);
    }
}

void NoiseBatchPortable(const TNoiseBatchTables& tables, const double* x, const double* y,
                        const double* z, double scale, TNoiseUse use, double factor, double* out,
                        std::size_t count) noexcept;

}  // namespace

const TKernelOperations kPortableOperations{&NoiseBatchPortable, &ColorMapPortable, &PackPortable};

namespace {

// The pattern's step on one noise value, as Granite and Turbulence do it.
inline void UseNoise(double noise, TNoiseUse use, double factor, double& out) {
    switch (use) {
        case TNoiseUse::Store:
            out = noise;
            return;
        case TNoiseUse::AddWeighted:
            out += factor * noise;
            return;
        case TNoiseUse::AddGraniteOctave: {
            double t = 0.5 - noise;
            if (t < 0.0) {
                t = -t;
            }
            out += t * factor;
            return;
        }
    }
}

void NoiseBatchPortable(const TNoiseBatchTables& tables, const double* x, const double* y,
                        const double* z, double scale, TNoiseUse use, double factor, double* out,
                        std::size_t count) noexcept {
    // Neighbouring points usually share their cell at the lower octaves: the
    // table walk is done again only when the cell changes.
    const double* corners[8] = {};
    bool haveCell = false;
    std::int32_t cellX = 0;
    std::int32_t cellY = 0;
    std::int32_t cellZ = 0;
    for (std::size_t n = 0; n < count; ++n) {
        const TAxis ax = Axis(x[n], scale);
        const TAxis ay = Axis(y[n], scale);
        const TAxis az = Axis(z[n], scale);
        if (!haveCell || ax.i != cellX || ay.i != cellY || az.i != cellZ) {
            CellCorners(tables, ax.i, ay.i, az.i, corners);
            haveCell = true;
            cellX = ax.i;
            cellY = ay.i;
            cellZ = az.i;
        }
        const double wtt = ax.t * ay.t;
        const double wst = ax.s * ay.t;
        const double wts = ax.t * ay.s;
        const double wss = ax.s * ay.s;
        double sum = CornerValue(corners[0], ax.f, ay.f, az.f) * (wtt * az.t);
        sum += CornerValue(corners[1], ax.g, ay.f, az.f) * (wst * az.t);
        sum += CornerValue(corners[2], ax.f, ay.g, az.f) * (wts * az.t);
        sum += CornerValue(corners[3], ax.g, ay.g, az.f) * (wss * az.t);
        sum += CornerValue(corners[4], ax.f, ay.f, az.g) * (wtt * az.s);
        sum += CornerValue(corners[5], ax.g, ay.f, az.g) * (wst * az.s);
        sum += CornerValue(corners[6], ax.f, ay.g, az.g) * (wts * az.s);
        sum += CornerValue(corners[7], ax.g, ay.g, az.g) * (wss * az.s);
        sum += 0.5;
        UseNoise(!(sum >= 0.0) ? 0.0 : (sum > 1.0 ? 1.0 : sum), use, factor, out[n]);
    }
}

}  // namespace
