#include "texture/TPreparedColorMap.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace pelmar {

namespace {

[[nodiscard]] TRenderColor Widen(const TColor& c) {
    return TRenderColor{c.red, c.green, c.blue, c.filter};
}

[[nodiscard]] inline double Lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

// The lookup for a finite v on a map that has colours and is well-formed.
// wrapped is true on the one recursive call, whose value lies in [0, 1).
TRenderColor Scan(double v, const TPreparedColorMap& map, bool wrapped) {
    const std::vector<double>& p = map.positions;
    const std::vector<TRenderColor>& c = map.colors;
    const std::size_t n = p.size();

    TRenderColor result{};
    for (std::size_t idx = 0; idx < n; ++idx) {
        if (idx + 1 < n && p[idx] <= v && v < p[idx + 1]) {
            const TRenderColor& a = c[2 * idx];
            const TRenderColor& b = c[2 * idx + 1];
            const double t = (v - p[idx]) / (p[idx + 1] - p[idx]);
            return TRenderColor{Lerp(a.red, b.red, t), Lerp(a.green, b.green, t),
                                Lerp(a.blue, b.blue, t), Lerp(a.filter, b.filter, t)};
        }
        // The wrap is applied at the first interval that does not hold v, so
        // a value between 1 and 1.01 can still match the first interval.
        if (v > 1.0) {
            return wrapped ? TRenderColor{} : Scan(std::fmod(v, 1.0), map, true);
        }
        if (v < 0.0) {
            return wrapped ? TRenderColor{} : Scan(std::fmod(-v, 1.0), map, true);
        }
        if (v < p[0]) {
            result = c.front();
        } else if (v > p[n - 1]) {
            result = c.back();
        }
    }
    return result;
}

}  // namespace

TPreparedColorMap PrepareColorMap(const TPigment& pigment) {
    TPreparedColorMap map;
    for (const TColorMapGroup& group : pigment.colorMap) {
        for (std::size_t k = 0; k < group.entries.size(); ++k) {
            const TColorMapEntry& entry = group.entries[k];
            map.colors.push_back(Widen(entry.color));
            if (k % 2 == 0) {
                map.positions.push_back(entry.position);
            }
        }
    }
    map.positions.push_back(kColorMapEndMark);
    map.pattern = pigment.pattern;
    return map;
}

TRenderColor EvaluateColorMap(double v, const TPreparedColorMap& map) noexcept {
    const std::size_t n = map.positions.size();
    const bool wellFormed = n >= 1 && map.colors.size() == 2 * n - 2;
    if (!wellFormed || map.colors.empty() || !std::isfinite(v)) {
        return TRenderColor{};
    }
    return Scan(v, map, false);
}

double ColorMapPosition(double v) noexcept {
    if (!std::isfinite(v)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return v > 1.0 ? std::fmod(v, 1.0) : v < 0.0 ? std::fmod(-v, 1.0) : v;
}

}  // namespace pelmar
