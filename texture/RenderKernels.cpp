/*
 * Keeps the process-wide choice of kernel and prepares the data that the kernels read. The choice
 * sits in one atomic, set at start-up from the processor's features and replaced only by a kernel
 * that passes the support test. Colour maps go through two steps: MakeFastColorMap checks a map
 * and precomputes its intervals, then MapColor looks up single values in the result without
 * checking its shape again.
 */
#include "texture/RenderKernels.h"

#include <atomic>
#include <cmath>

#include "texture/Noise.h"
#include "texture/NoiseCoefficients.h"
#include "texture/RenderTexture.h"

namespace pelmar {

namespace {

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

}  // namespace

void FillNoiseBatchTables(TNoiseBatchTables& tables) noexcept {
    // The last row, m = 255, reads coefficients 255 to 258, so the source table must run three
    // entries past the 256 row indices.
    for (std::size_t m = 0; m < tables.corners.size(); ++m) {
        for (std::size_t k = 0; k < 4; ++k) {
            tables.corners[m][k] = NoiseCoefficients[m + k];
        }
        // The noise only ever uses the first coefficient halved.
        tables.corners[m][0] = NoiseCoefficients[m] * 0.5;
    }
}

TRenderKernel GetRenderKernel() noexcept {
    // Relaxed order is enough: the atomic publishes no other data, only its own value.
    return gKernel.load(std::memory_order_relaxed);
}

bool SetRenderKernel(TRenderKernel kernel) noexcept {
    if (!IsRenderKernelSupported(kernel)) {
        return false;
    }
    gKernel.store(kernel, std::memory_order_relaxed);
    return true;
}

TFastColorMap MakeFastColorMap(const TPreparedColorMap& map) {
    TFastColorMap fast;
    const std::vector<double>& p = map.positions;
    const std::vector<TRenderColor>& c = map.colors;
    const std::size_t n = p.size();
    // Each interval owns two colours, so three positions need exactly four. Any other count
    // returns the default map, which is black and has no intervals.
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
    // Callers test Holds first; start <= v < end means the span is above 0.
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
    // Testing black first also protects the front() call below, since a black map has no
    // intervals.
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
        // For example, 2.25 and -0.25 both become 0.25, while exactly 1.0 never gets here.
        v = std::fmod(v > 1.0 ? v : -v, 1.0);
    }
    // The first match wins. An interval of zero length holds nothing, so two equal positions make
    // a sharp colour step.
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
    // Reached by a value equal to the end mark, because intervals exclude their end.
    return TRenderColor{};
}

}  // namespace pelmar
