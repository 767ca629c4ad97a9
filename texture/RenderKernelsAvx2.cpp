// The four-pixels-per-vector kernels: noise, colour map, packing.
//
// Only the functions between the target pragmas use the wider instruction
// set; every header is included before them, so no shared inline function is
// ever compiled for it. The renderer calls this kernel only after the
// processor reported support (IsRenderKernelSupported).

#include "texture/RenderKernels.h"

#include "texture/RenderTexture.h"

#if defined(__x86_64__)

#include <immintrin.h>

// No "fma": multiplications and additions stay separate instructions, as in
// the scalar noise (and -ffp-contract=off keeps the compiler from fusing).
#if defined(__clang__)
// clang, which builds the fuzz targets, spells the same request its own way.
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

constexpr double kLatticeShift = -10000.0;

// One axis of the lattice cells of four points.
struct TAxis4 {
    __m128i i;  // lower lattice coordinates (truncated; INT_MIN when out of range)
    __m256d f;  // distances from the lower corners
    __m256d s;  // blend weights of the upper corners
    __m256d t;  // blend weights of the lower corners
    __m256d g;  // distances from the upper corners, f - 1
};

inline TAxis4 Axis4(const double* coordinates, __m256d scale) {
    const __m256d shifted = _mm256_loadu_pd(coordinates) * scale - _mm256_set1_pd(kLatticeShift);
    TAxis4 axis;
    // Truncation that yields INT_MIN for NaN and for values outside the int
    // range: exactly TruncateToInt32.
    axis.i = _mm256_cvttpd_epi32(shifted);
    axis.f = shifted - _mm256_cvtepi32_pd(axis.i);
    axis.s = ((_mm256_set1_pd(3.0) - (axis.f + axis.f)) * axis.f) * axis.f;
    axis.t = _mm256_set1_pd(1.0) - axis.s;
    axis.g = axis.f - _mm256_set1_pd(1.0);
    return axis;
}

// The four coefficients of one corner for each of the four points.
struct TCorner4 {
    __m256d k0;
    __m256d k1;
    __m256d k2;
    __m256d k3;
};

// Loads each point's coefficient row in two halves and interleaves them into
// four vectors. rows[l] is the row index (0..255) of point l.
inline TCorner4 TransposeRows(const TNoiseBatchTables& tables, const std::int32_t* rows) {
    const double* base = tables.corners[0].data();
    auto row = [&](int lane) { return base + 4 * rows[lane]; };
    // Coefficients 0 and 1 of points 0 and 2, of points 1 and 3; then 2 and 3.
    const __m256d low02 =
        _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(row(0))), _mm_load_pd(row(2)), 1);
    const __m256d low13 =
        _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(row(1))), _mm_load_pd(row(3)), 1);
    const __m256d high02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(row(0) + 2)),
                                                _mm_load_pd(row(2) + 2), 1);
    const __m256d high13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(row(1) + 2)),
                                                _mm_load_pd(row(3) + 2), 1);
    return TCorner4{_mm256_unpacklo_pd(low02, low13), _mm256_unpackhi_pd(low02, low13),
                    _mm256_unpacklo_pd(high02, high13), _mm256_unpackhi_pd(high02, high13)};
}

inline TCorner4 BroadcastRow(const TNoiseBatchTables& tables, std::int32_t row) {
    const double* k = tables.corners[static_cast<std::size_t>(row)].data();
    return TCorner4{_mm256_set1_pd(k[0]), _mm256_set1_pd(k[1]), _mm256_set1_pd(k[2]),
                    _mm256_set1_pd(k[3])};
}

// The corner's linear function; k0 already holds the first coefficient
// times 0.5, the very product the noise computes.
inline __m256d CornerValue(const TCorner4& k, __m256d dx, __m256d dy, __m256d dz) {
    return k.k0 + k.k1 * dx + k.k2 * dy + k.k3 * dz;
}

// The coefficient rows of the eight corners of every point's cell, corner c
// of point l at rows[c * 4 + l], in the order the noise adds the corners.
// Vector gathers are slow on some processors, so the permutation is walked
// point by point, and only once for points that share a cell with the point
// before them.
inline void CornerRows(const TNoiseBatchTables& tables, const TAxis4& ax, const TAxis4& ay,
                       const TAxis4& az, std::int32_t* rows) {
    alignas(32) std::int32_t cx[4];
    alignas(32) std::int32_t cy[4];
    alignas(32) std::int32_t cz[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(cx), ax.i);
    _mm_store_si128(reinterpret_cast<__m128i*>(cy), ay.i);
    _mm_store_si128(reinterpret_cast<__m128i*>(cz), az.i);
    const auto& p = tables.permutation;
    for (int l = 0; l < 4; ++l) {
        if (l > 0 && cx[l] == cx[l - 1] && cy[l] == cy[l - 1] && cz[l] == cz[l - 1]) {
            for (int c = 0; c < 8; ++c) {
                rows[c * 4 + l] = rows[c * 4 + l - 1];
            }
            continue;
        }
        const std::uint32_t x0 = static_cast<std::uint32_t>(cx[l]) & 4095U;
        const std::uint32_t x1 = (x0 + 1U) & 4095U;
        const std::uint32_t y0 = static_cast<std::uint32_t>(cy[l]) & 4095U;
        const std::uint32_t y1 = (y0 + 1U) & 4095U;
        const std::uint32_t z0 = static_cast<std::uint32_t>(cz[l]) & 4095U;
        const std::uint32_t z1 = (z0 + 1U) & 4095U;
        const auto hx0 = static_cast<std::uint32_t>(p[x0]);
        const auto hx1 = static_cast<std::uint32_t>(p[x1]);
        const auto h00 = static_cast<std::uint32_t>(p[y0 ^ hx0]);
        const auto h10 = static_cast<std::uint32_t>(p[y0 ^ hx1]);
        const auto h01 = static_cast<std::uint32_t>(p[y1 ^ hx0]);
        const auto h11 = static_cast<std::uint32_t>(p[y1 ^ hx1]);
        rows[0 * 4 + l] = p[z0 ^ h00] & 255;
        rows[1 * 4 + l] = p[z0 ^ h10] & 255;
        rows[2 * 4 + l] = p[z0 ^ h01] & 255;
        rows[3 * 4 + l] = p[z0 ^ h11] & 255;
        rows[4 * 4 + l] = p[z1 ^ h00] & 255;
        rows[5 * 4 + l] = p[z1 ^ h10] & 255;
        rows[6 * 4 + l] = p[z1 ^ h01] & 255;
        rows[7 * 4 + l] = p[z1 ^ h11] & 255;
    }
}

// The rows of the one cell that all four points share (that of point 0).
inline void SharedCellRows(const TNoiseBatchTables& tables, const TAxis4& ax, const TAxis4& ay,
                           const TAxis4& az, std::int32_t* rows) {
    const auto& p = tables.permutation;
    const auto lane0 = [](__m128i v) { return static_cast<std::uint32_t>(_mm_cvtsi128_si32(v)); };
    const std::uint32_t x0 = lane0(ax.i) & 4095U;
    const std::uint32_t x1 = (x0 + 1U) & 4095U;
    const std::uint32_t y0 = lane0(ay.i) & 4095U;
    const std::uint32_t y1 = (y0 + 1U) & 4095U;
    const std::uint32_t z0 = lane0(az.i) & 4095U;
    const std::uint32_t z1 = (z0 + 1U) & 4095U;
    const auto hx0 = static_cast<std::uint32_t>(p[x0]);
    const auto hx1 = static_cast<std::uint32_t>(p[x1]);
    const std::uint32_t hy[4] = {
        static_cast<std::uint32_t>(p[y0 ^ hx0]),
        static_cast<std::uint32_t>(p[y0 ^ hx1]),
        static_cast<std::uint32_t>(p[y1 ^ hx0]),
        static_cast<std::uint32_t>(p[y1 ^ hx1]),
    };
    for (int c = 0; c < 8; ++c) {
        const std::uint32_t z = c < 4 ? z0 : z1;
        rows[c] = p[z ^ hy[c & 3]] & 255;
    }
}

inline bool SameCell(const TAxis4& ax, const TAxis4& ay, const TAxis4& az) {
    const __m128i dx = _mm_xor_si128(ax.i, _mm_shuffle_epi32(ax.i, 0));
    const __m128i dy = _mm_xor_si128(ay.i, _mm_shuffle_epi32(ay.i, 0));
    const __m128i dz = _mm_xor_si128(az.i, _mm_shuffle_epi32(az.i, 0));
    const __m128i any = _mm_or_si128(_mm_or_si128(dx, dy), dz);
    return _mm_testz_si128(any, any) != 0;
}

// The weighted corner values added in the noise's order (lower z first, x
// fastest), each weight the product of the x and y weights times the z
// weight. corner(c) gives the coefficients of corner c.
template <class TCornerSource>
inline __m256d CornerSum(const TCornerSource& corner, const TAxis4& ax, const TAxis4& ay,
                         const TAxis4& az) {
    const __m256d wxy[4] = {ax.t * ay.t, ax.s * ay.t, ax.t * ay.s, ax.s * ay.s};
    __m256d sum{};
#pragma GCC unroll 8
    for (int c = 0; c < 8; ++c) {
        const TCorner4 k = corner(c);
        const __m256d dx = (c & 1) != 0 ? ax.g : ax.f;
        const __m256d dy = (c & 2) != 0 ? ay.g : ay.f;
        const __m256d dz = (c & 4) != 0 ? az.g : az.f;
        const __m256d wz = (c & 4) != 0 ? az.s : az.t;
        const __m256d term = CornerValue(k, dx, dy, dz) * (wxy[c & 3] * wz);
        sum = c == 0 ? term : sum + term;
    }
    return sum;
}

// The pattern's step on four noise values, as Granite and Turbulence do it.
inline void UseNoise(__m256d noise, TNoiseUse use, __m256d factor, double* out) {
    switch (use) {
        case TNoiseUse::Store:
            _mm256_storeu_pd(out, noise);
            return;
        case TNoiseUse::AddWeighted:
            _mm256_storeu_pd(out, _mm256_loadu_pd(out) + factor * noise);
            return;
        case TNoiseUse::AddGraniteOctave: {
            __m256d t = _mm256_set1_pd(0.5) - noise;
            // 0 - t is -t exactly where t < 0.
            const __m256d negative = _mm256_cmp_pd(t, _mm256_setzero_pd(), _CMP_LT_OQ);
            t = _mm256_blendv_pd(t, _mm256_setzero_pd() - t, negative);
            _mm256_storeu_pd(out, _mm256_loadu_pd(out) + t * factor);
            return;
        }
    }
}

void Kernel(const TNoiseBatchTables& tables, const double* x, const double* y, const double* z,
            double scale, TNoiseUse use, double factor, double* out, std::size_t count) {
    const __m256d scaleVector = _mm256_set1_pd(scale);
    const __m256d factorVector = _mm256_set1_pd(factor);
    alignas(32) std::int32_t rows[32];
    for (std::size_t n = 0; n + 4 <= count; n += 4) {
        const TAxis4 ax = Axis4(x + n, scaleVector);
        const TAxis4 ay = Axis4(y + n, scaleVector);
        const TAxis4 az = Axis4(z + n, scaleVector);

        __m256d sum;
        if (SameCell(ax, ay, az)) {
            SharedCellRows(tables, ax, ay, az, rows);
            sum = CornerSum([&](int c) { return BroadcastRow(tables, rows[c]); }, ax, ay, az);
        } else {
            CornerRows(tables, ax, ay, az, rows);
            sum = CornerSum([&](int c) { return TransposeRows(tables, rows + 4 * c); }, ax, ay, az);
        }
        sum = sum + _mm256_set1_pd(0.5);

        // Not a number or below 0 gives 0 (the ordered comparison is false
        // for NaN); above 1 gives 1.
        const __m256d nonNegative = _mm256_cmp_pd(sum, _mm256_setzero_pd(), _CMP_GE_OQ);
        __m256d result = _mm256_and_pd(sum, nonNegative);
        const __m256d above = _mm256_cmp_pd(result, _mm256_set1_pd(1.0), _CMP_GT_OQ);
        result = _mm256_blendv_pd(result, _mm256_set1_pd(1.0), above);
        UseNoise(result, use, factorVector, out + n);
    }
}

void NoiseKernel(const TNoiseBatchTables& tables, const double* x, const double* y, const double* z,
                 double scale, TNoiseUse use, double factor, double* out,
                 std::size_t count) noexcept {
    Kernel(tables, x, y, z, scale, use, factor, out, count);
}

inline void Components(const TRenderColor& c, __m256d (&out)[4]) {
    out[0] = _mm256_set1_pd(c.red);
    out[1] = _mm256_set1_pd(c.green);
    out[2] = _mm256_set1_pd(c.blue);
    out[3] = _mm256_set1_pd(c.filter);
}

// MapColor for four values: the wrap or mirror first (only where the first
// interval does not hold the value), then the first interval in map order
// that holds it, else the colours beside the map. Masks are all-ones lanes.
inline void MapColor4(const TFastColorMap& map, __m256d v, __m256d (&color)[4]) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    // v - v is 0 exactly for finite v, NaN for infinite or NaN.
    const __m256d finite = _mm256_cmp_pd(v - v, zero, _CMP_EQ_OQ);
    const __m256d above = _mm256_cmp_pd(v, one, _CMP_GT_OQ);
    const __m256d below = _mm256_cmp_pd(v, zero, _CMP_LT_OQ);
    const TFastInterval& first = map.intervals.front();
    const __m256d heldFirst =
        _mm256_and_pd(_mm256_cmp_pd(_mm256_set1_pd(first.start), v, _CMP_LE_OQ),
                      _mm256_cmp_pd(v, _mm256_set1_pd(first.end), _CMP_LT_OQ));
    const __m256d wrap =
        _mm256_and_pd(_mm256_andnot_pd(heldFirst, _mm256_or_pd(above, below)), finite);
    // The remainder of a finite positive value by 1 is value - trunc(value),
    // exactly (the difference is representable).
    const __m256d magnitude = _mm256_blendv_pd(v, zero - v, below);
    const __m256d remainder =
        magnitude - _mm256_round_pd(magnitude, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d w = _mm256_blendv_pd(v, remainder, wrap);

    __m256d start = zero;
    __m256d span = zero;
    __m256d from[4] = {zero, zero, zero, zero};
    __m256d change[4] = {zero, zero, zero, zero};
    __m256d pending = finite;
    for (const TFastInterval& interval : map.intervals) {
        const __m256d holds = _mm256_and_pd(
            pending, _mm256_and_pd(_mm256_cmp_pd(_mm256_set1_pd(interval.start), w, _CMP_LE_OQ),
                                   _mm256_cmp_pd(w, _mm256_set1_pd(interval.end), _CMP_LT_OQ)));
        if (_mm256_movemask_pd(holds) != 0) {
            start = _mm256_blendv_pd(start, _mm256_set1_pd(interval.start), holds);
            span = _mm256_blendv_pd(span, _mm256_set1_pd(interval.span), holds);
            __m256d intervalFrom[4];
            __m256d intervalChange[4];
            Components(interval.from, intervalFrom);
            Components(interval.change, intervalChange);
            for (int k = 0; k < 4; ++k) {
                from[k] = _mm256_blendv_pd(from[k], intervalFrom[k], holds);
                change[k] = _mm256_blendv_pd(change[k], intervalChange[k], holds);
            }
            pending = _mm256_andnot_pd(holds, pending);
            if (_mm256_movemask_pd(pending) == 0) {
                break;
            }
        }
    }
    const __m256d found = _mm256_andnot_pd(pending, finite);
    const __m256d t = (w - start) / span;
    for (int k = 0; k < 4; ++k) {
        // Lanes without an interval computed 0 / 0: masked out here.
        color[k] = _mm256_and_pd(from[k] + change[k] * t, found);
    }
    if (_mm256_movemask_pd(pending) != 0) {
        const __m256d low =
            _mm256_and_pd(pending, _mm256_cmp_pd(w, _mm256_set1_pd(map.firstPosition), _CMP_LT_OQ));
        const __m256d high =
            _mm256_and_pd(_mm256_andnot_pd(low, pending),
                          _mm256_cmp_pd(w, _mm256_set1_pd(map.lastPosition), _CMP_GT_OQ));
        __m256d firstColor[4];
        __m256d lastColor[4];
        Components(map.firstColor, firstColor);
        Components(map.lastColor, lastColor);
        for (int k = 0; k < 4; ++k) {
            color[k] = _mm256_blendv_pd(color[k], firstColor[k], low);
            color[k] = _mm256_blendv_pd(color[k], lastColor[k], high);
        }
    }
}

void ColorMapKernel(const TFastColorMap& map, const double* values, const TColorArrays& acc,
                    bool first, std::size_t count) noexcept {
    double* const channels[3] = {acc.red, acc.green, acc.blue};
    for (std::size_t n = 0; n < count; n += 4) {
        __m256d color[4];
        if (map.black) {
            for (__m256d& c : color) {
                c = _mm256_setzero_pd();
            }
        } else {
            MapColor4(map, _mm256_loadu_pd(values + n), color);
        }
        const __m256d see = color[3];
        const __m256d cover = _mm256_set1_pd(1.0) - color[3];
        for (int k = 0; k < 3; ++k) {
            __m256d c = color[k];
            if (!first) {
                c = _mm256_loadu_pd(channels[k] + n) * see + c * cover;
            }
            _mm256_storeu_pd(channels[k] + n, c);
        }
    }
}

// (x * 255 truncated) AND 255; the truncation gives INT_MIN (low byte 0) for
// NaN and out-of-range values, exactly as TruncateToInt32.
inline __m128i Byte4(const double* x) {
    const __m128i truncated = _mm256_cvttpd_epi32(_mm256_loadu_pd(x) * _mm256_set1_pd(255.0));
    return _mm_and_si128(truncated, _mm_set1_epi32(255));
}

void PackKernel(const TColorArrays& acc, std::uint32_t* out, std::size_t count) noexcept {
    std::size_t n = 0;
    for (; n + 4 <= count; n += 4) {
        const __m128i pixel = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(Byte4(acc.red + n), 16),
                                                        _mm_slli_epi32(Byte4(acc.green + n), 8)),
                                           Byte4(acc.blue + n));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), pixel);
    }
    for (; n < count; ++n) {
        out[n] = (PackComponent(acc.red[n]) << 16) | (PackComponent(acc.green[n]) << 8) |
                 PackComponent(acc.blue[n]);
    }
}

}  // namespace

const TKernelOperations kAvx2Operations{&NoiseKernel, &ColorMapKernel, &PackKernel};

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else  // not x86-64: never selected, but the table must exist

const TKernelOperations kAvx2Operations = kPortableOperations;

#endif
