// The eight-pixels-per-vector kernels: noise, colour map, packing.
//
// Only the functions between the target pragmas use the wider instruction
// set; every header is included before them, so no shared inline function is
// ever compiled for it. The renderer calls this kernel only after the
// processor reported support (IsRenderKernelSupported).

#include "texture/RenderKernels.h"

#include "texture/RenderTexture.h"

#if defined(__x86_64__)

// The wide intrinsics start their results from a deliberately undefined
// vector, which gcc takes for an uninitialised read.
#if defined(__clang__)
#include <immintrin.h>
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

#include <algorithm>
#include <climits>

// No "fma": multiplications and additions stay separate instructions, as in
// the scalar noise (and -ffp-contract=off keeps the compiler from fusing).
#if defined(__clang__)
// clang, which builds the fuzz targets, spells the same request its own way.
#pragma clang attribute push(__attribute__((target("avx2,avx512f,avx512vl,avx512dq"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512vl,avx512dq")
#endif

namespace {

constexpr double kLatticeShift = -10000.0;

// One axis of the lattice cells of eight points.
struct TAxis8 {
    __m256i i;  // lower lattice coordinates (truncated; INT_MIN when out of range)
    __m512d f;  // distances from the lower corners
    __m512d s;  // blend weights of the upper corners
    __m512d t;  // blend weights of the lower corners
    __m512d g;  // distances from the upper corners, f - 1
};

inline TAxis8 Axis8(const double* coordinates, __m512d scale) {
    const __m512d shifted = _mm512_loadu_pd(coordinates) * scale - _mm512_set1_pd(kLatticeShift);
    TAxis8 axis;
    // Truncation that yields INT_MIN for NaN and for values outside the int
    // range: exactly TruncateToInt32.
    axis.i = _mm512_cvttpd_epi32(shifted);
    axis.f = shifted - _mm512_cvtepi32_pd(axis.i);
    axis.s = ((_mm512_set1_pd(3.0) - (axis.f + axis.f)) * axis.f) * axis.f;
    axis.t = _mm512_set1_pd(1.0) - axis.s;
    axis.g = axis.f - _mm512_set1_pd(1.0);
    return axis;
}

// The four coefficients of one corner for each of the eight points.
struct TCorner8 {
    __m512d k0;
    __m512d k1;
    __m512d k2;
    __m512d k3;
};

// Loads each point's 32-byte coefficient row and transposes the 8 x 4 block
// into four vectors. rowOf(l) is the row index (0..255) of point l.
template <class TRowOf>
inline TCorner8 TransposeRows(const TNoiseBatchTables& tables, const TRowOf& rowOf) {
    const double* base = tables.corners[0].data();
    auto row = [&](int lane) { return base + 4 * rowOf(lane); };
    const __m512d a = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_load_pd(row(0))),
                                         _mm256_load_pd(row(2)), 1);
    const __m512d b = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_load_pd(row(1))),
                                         _mm256_load_pd(row(3)), 1);
    const __m512d c = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_load_pd(row(4))),
                                         _mm256_load_pd(row(6)), 1);
    const __m512d d = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_load_pd(row(5))),
                                         _mm256_load_pd(row(7)), 1);
    // abLow pairs points (0,1) and (2,3) for coefficients 0 and 2, abHigh
    // for 1 and 3; cd likewise for points 4..7.
    const __m512d abLow = _mm512_unpacklo_pd(a, b);
    const __m512d abHigh = _mm512_unpackhi_pd(a, b);
    const __m512d cdLow = _mm512_unpacklo_pd(c, d);
    const __m512d cdHigh = _mm512_unpackhi_pd(c, d);
    TCorner8 corner;
    corner.k0 = _mm512_shuffle_f64x2(abLow, cdLow, 0x88);
    corner.k2 = _mm512_shuffle_f64x2(abLow, cdLow, 0xDD);
    corner.k1 = _mm512_shuffle_f64x2(abHigh, cdHigh, 0x88);
    corner.k3 = _mm512_shuffle_f64x2(abHigh, cdHigh, 0xDD);
    return corner;
}

inline TCorner8 BroadcastRow(const TNoiseBatchTables& tables, std::int32_t row) {
    const double* k = tables.corners[static_cast<std::size_t>(row)].data();
    return TCorner8{_mm512_set1_pd(k[0]), _mm512_set1_pd(k[1]), _mm512_set1_pd(k[2]),
                    _mm512_set1_pd(k[3])};
}

// The corner's linear function; k0 already holds the first coefficient
// times 0.5, the very product the noise computes.
inline __m512d CornerValue(const TCorner8& k, __m512d dx, __m512d dy, __m512d dz) {
    return k.k0 + k.k1 * dx + k.k2 * dy + k.k3 * dz;
}

// Entries of the permutation, eight at a time.
inline __m256i Gather(const TNoiseBatchTables& tables, __m256i index) {
    return _mm256_mmask_i32gather_epi32(_mm256_setzero_si256(), 0xFF, index,
                                        tables.permutation.data(), 4);
}

// The coefficient rows of the eight corners of every point's cell, corner c
// of point l at rows[c * 8 + l], in the order the noise adds the corners.
inline void CornerRows(const TNoiseBatchTables& tables, const TAxis8& ax, const TAxis8& ay,
                       const TAxis8& az, std::int32_t* rows) {
    // Integer vector additions wrap; only the low twelve bits are used.
    const __m256i mask = _mm256_set1_epi32(4095);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i rowMask = _mm256_set1_epi32(255);
    const __m256i x0 = _mm256_and_si256(ax.i, mask);
    const __m256i x1 = _mm256_and_si256(_mm256_add_epi32(ax.i, one), mask);
    const __m256i y0 = _mm256_and_si256(ay.i, mask);
    const __m256i y1 = _mm256_and_si256(_mm256_add_epi32(ay.i, one), mask);
    const __m256i z0 = _mm256_and_si256(az.i, mask);
    const __m256i z1 = _mm256_and_si256(_mm256_add_epi32(az.i, one), mask);
    const __m256i hx0 = Gather(tables, x0);
    const __m256i hx1 = Gather(tables, x1);
    const __m256i hy[4] = {
        Gather(tables, _mm256_xor_si256(y0, hx0)),
        Gather(tables, _mm256_xor_si256(y0, hx1)),
        Gather(tables, _mm256_xor_si256(y1, hx0)),
        Gather(tables, _mm256_xor_si256(y1, hx1)),
    };
    for (int c = 0; c < 8; ++c) {
        const __m256i z = c < 4 ? z0 : z1;
        const __m256i m = _mm256_and_si256(Gather(tables, _mm256_xor_si256(z, hy[c & 3])), rowMask);
        _mm256_store_si256(reinterpret_cast<__m256i*>(rows + 8 * c), m);
    }
}

// The rows of the cell of one point (lane 0..7).
inline void LaneCellRows(const TNoiseBatchTables& tables, const TAxis8& ax, const TAxis8& ay,
                         const TAxis8& az, int lane, std::int32_t* rows) {
    alignas(32) std::int32_t cx[8];
    alignas(32) std::int32_t cy[8];
    alignas(32) std::int32_t cz[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(cx), ax.i);
    _mm256_store_si256(reinterpret_cast<__m256i*>(cy), ay.i);
    _mm256_store_si256(reinterpret_cast<__m256i*>(cz), az.i);
    const auto& p = tables.permutation;
    const std::uint32_t x0 = static_cast<std::uint32_t>(cx[lane]) & 4095U;
    const std::uint32_t x1 = (x0 + 1U) & 4095U;
    const std::uint32_t y0 = static_cast<std::uint32_t>(cy[lane]) & 4095U;
    const std::uint32_t y1 = (y0 + 1U) & 4095U;
    const std::uint32_t z0 = static_cast<std::uint32_t>(cz[lane]) & 4095U;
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

// The points whose cell is that of point lane.
inline __mmask8 SameCellAs(const TAxis8& ax, const TAxis8& ay, const TAxis8& az, int lane) {
    const __m256i index = _mm256_set1_epi32(lane);
    return _mm256_cmpeq_epi32_mask(ax.i, _mm256_permutexvar_epi32(index, ax.i)) &
           _mm256_cmpeq_epi32_mask(ay.i, _mm256_permutexvar_epi32(index, ay.i)) &
           _mm256_cmpeq_epi32_mask(az.i, _mm256_permutexvar_epi32(index, az.i));
}

// The weighted corner values added in the noise's order (lower z first, x
// fastest), each weight the product of the x and y weights times the z
// weight. corner(c) gives the coefficients of corner c.
template <class TCornerSource>
inline __m512d CornerSum(const TCornerSource& corner, const TAxis8& ax, const TAxis8& ay,
                         const TAxis8& az) {
    const __m512d wxy[4] = {ax.t * ay.t, ax.s * ay.t, ax.t * ay.s, ax.s * ay.s};
    __m512d sum{};
#pragma GCC unroll 8
    for (int c = 0; c < 8; ++c) {
        const TCorner8 k = corner(c);
        const __m512d dx = (c & 1) != 0 ? ax.g : ax.f;
        const __m512d dy = (c & 2) != 0 ? ay.g : ay.f;
        const __m512d dz = (c & 4) != 0 ? az.g : az.f;
        const __m512d wz = (c & 4) != 0 ? az.s : az.t;
        const __m512d term = CornerValue(k, dx, dy, dz) * (wxy[c & 3] * wz);
        sum = c == 0 ? term : sum + term;
    }
    return sum;
}

// The pattern's step on eight noise values, as Granite and Turbulence do it.
inline void UseNoise(__m512d noise, TNoiseUse use, __m512d factor, double* out) {
    switch (use) {
        case TNoiseUse::Store:
            _mm512_storeu_pd(out, noise);
            return;
        case TNoiseUse::AddWeighted:
            _mm512_storeu_pd(out, _mm512_loadu_pd(out) + factor * noise);
            return;
        case TNoiseUse::AddGraniteOctave: {
            __m512d t = _mm512_set1_pd(0.5) - noise;
            // 0 - t is -t exactly where t < 0.
            const __mmask8 negative = _mm512_cmp_pd_mask(t, _mm512_setzero_pd(), _CMP_LT_OQ);
            t = _mm512_mask_sub_pd(t, negative, _mm512_setzero_pd(), t);
            _mm512_storeu_pd(out, _mm512_loadu_pd(out) + t * factor);
            return;
        }
    }
}

// What to do with the noise of every group.
struct TNoiseTarget {
    TNoiseUse use;
    __m512d factor;
};

// Adds 0.5 to the corner sums, clamps them to 0..1 (not a number or below 0
// gives 0, the ordered comparison being false for NaN; above 1 gives 1) and
// uses the noise on out.
inline void StoreNoise(__m512d sum, const TNoiseTarget& target, double* out) {
    sum = sum + _mm512_set1_pd(0.5);
    const __mmask8 nonNegative = _mm512_cmp_pd_mask(sum, _mm512_setzero_pd(), _CMP_GE_OQ);
    __m512d result = _mm512_maskz_mov_pd(nonNegative, sum);
    const __mmask8 above = _mm512_cmp_pd_mask(result, _mm512_set1_pd(1.0), _CMP_GT_OQ);
    result = _mm512_mask_mov_pd(result, above, _mm512_set1_pd(1.0));
    UseNoise(result, target.use, target.factor, out);
}

// The cell part of Axis8 alone, by the same operations.
inline __m256i Cell8(const double* coordinates, __m512d scale) {
    return _mm512_cvttpd_epi32(_mm512_loadu_pd(coordinates) * scale -
                               _mm512_set1_pd(kLatticeShift));
}

// Any points: every group's cells are found on their own.
void ScatteredKernel(const TNoiseBatchTables& tables, const TNoiseTarget& target, const double* x,
                     const double* y, const double* z, double scale, double* out,
                     std::size_t count) {
    const __m512d scaleVector = _mm512_set1_pd(scale);
    alignas(64) std::int32_t rows[64];
    for (std::size_t n = 0; n + 8 <= count; n += 8) {
        const TAxis8 ax = Axis8(x + n, scaleVector);
        const TAxis8 ay = Axis8(y + n, scaleVector);
        const TAxis8 az = Axis8(z + n, scaleVector);

        // Most groups lie in one cell or two at the lower octaves: their
        // coefficients are broadcast from one or two rows instead of being
        // loaded and transposed point by point.
        __m512d sum;
        const __mmask8 firstCell = SameCellAs(ax, ay, az, 0);
        if (firstCell == 0xFF) {
            LaneCellRows(tables, ax, ay, az, 0, rows);
            sum = CornerSum([&](int c) { return BroadcastRow(tables, rows[c]); }, ax, ay, az);
        } else if ((firstCell | SameCellAs(ax, ay, az, 7)) == 0xFF) {
            LaneCellRows(tables, ax, ay, az, 0, rows);
            LaneCellRows(tables, ax, ay, az, 7, rows + 8);
            const auto secondCell = static_cast<__mmask8>(~firstCell);
            sum = CornerSum(
                [&](int c) {
                    const TCorner8 a = BroadcastRow(tables, rows[c]);
                    const TCorner8 b = BroadcastRow(tables, rows[8 + c]);
                    return TCorner8{_mm512_mask_blend_pd(secondCell, a.k0, b.k0),
                                    _mm512_mask_blend_pd(secondCell, a.k1, b.k1),
                                    _mm512_mask_blend_pd(secondCell, a.k2, b.k2),
                                    _mm512_mask_blend_pd(secondCell, a.k3, b.k3)};
                },
                ax, ay, az);
        } else {
            CornerRows(tables, ax, ay, az, rows);
            sum = CornerSum(
                [&](int c) {
                    return TransposeRows(tables, [&](int lane) { return rows[8 * c + lane]; });
                },
                ax, ay, az);
        }
        StoreNoise(sum, target, out + n);
    }
}

// Points examined together for a shared line of cells.
constexpr std::size_t kChunk = 256;
// Lattice x positions a line may span. Beyond one position per point the
// line would cost more than walking the permutation point by point.
constexpr std::int64_t kMaxLineLength = static_cast<std::int64_t>(kChunk) + 2;

// The coefficient rows along one line of cells, for points that all share
// their y and z cell: entry e holds the rows of the four corners at lattice
// x = first + e, in the order (y, z), (y + 1, z), (y, z + 1), (y + 1, z + 1),
// at rows[4e] .. rows[4e + 3]. Corner c of a point in cell x then has the row
// at 4 (x - first) + Place(c): entries follow each other, so the upper x
// corners are the next entry's.
struct TCellLine {
    std::int32_t first;
    std::int32_t rows[4 * kMaxLineLength];
};

// Where corner c of a point lies from the start of its entry.
constexpr int Place(int c) {
    return 4 * (c & 1) + (c >> 1);
}

inline std::int32_t Lane0(__m256i v) {
    return _mm_cvtsi128_si32(_mm256_castsi256_si128(v));
}

// Fills the line for x cells first .. first + length - 1 at cells y and z:
// one walk of the permutation per lattice x instead of one per point.
void FillCellLine(const TNoiseBatchTables& tables, std::int32_t first, std::int64_t length,
                  std::int32_t cellY, std::int32_t cellZ, TCellLine& line) {
    const auto& p = tables.permutation;
    const std::uint32_t y0 = static_cast<std::uint32_t>(cellY) & 4095U;
    const std::uint32_t y1 = (y0 + 1U) & 4095U;
    const std::uint32_t z0 = static_cast<std::uint32_t>(cellZ) & 4095U;
    const std::uint32_t z1 = (z0 + 1U) & 4095U;
    line.first = first;
    for (std::int64_t e = 0; e < length; ++e) {
        // The unsigned sum wraps like the noise's x + 1.
        const std::uint32_t lx =
            (static_cast<std::uint32_t>(first) + static_cast<std::uint32_t>(e)) & 4095U;
        const auto hx = static_cast<std::uint32_t>(p[lx]);
        const auto h0 = static_cast<std::uint32_t>(p[y0 ^ hx]);
        const auto h1 = static_cast<std::uint32_t>(p[y1 ^ hx]);
        std::int32_t* rows = line.rows + 4 * e;
        rows[0] = p[z0 ^ h0] & 255;
        rows[1] = p[z0 ^ h1] & 255;
        rows[2] = p[z1 ^ h0] & 255;
        rows[3] = p[z1 ^ h1] & 255;
    }
}

// Points whose y and z cells are all the same (the line's), count a multiple
// of 8.
void LineKernel(const TNoiseBatchTables& tables, const TNoiseTarget& target, const TCellLine& line,
                const double* x, const double* y, const double* z, double scale, double* out,
                std::size_t count) {
    const __m512d scaleVector = _mm512_set1_pd(scale);
    const __m256i first = _mm256_set1_epi32(line.first);
    for (std::size_t n = 0; n < count; n += 8) {
        const TAxis8 ax = Axis8(x + n, scaleVector);
        const TAxis8 ay = Axis8(y + n, scaleVector);
        const TAxis8 az = Axis8(z + n, scaleVector);
        // Entry of each point's cell; wrapping subtraction, the result lies
        // within the line.
        const __m256i entry = _mm256_sub_epi32(ax.i, first);
        const __mmask8 firstCell =
            _mm256_cmpeq_epi32_mask(entry, _mm256_permutexvar_epi32(_mm256_setzero_si256(), entry));
        __m512d sum;
        if (firstCell == 0xFF) {
            const std::int32_t* lower = line.rows + 4 * Lane0(entry);
            sum =
                CornerSum([&](int c) { return BroadcastRow(tables, lower[Place(c)]); }, ax, ay, az);
        } else {
            alignas(32) std::int32_t entries[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(entries), entry);
            const __mmask8 lastCell = _mm256_cmpeq_epi32_mask(
                entry, _mm256_permutexvar_epi32(_mm256_set1_epi32(7), entry));
            if ((firstCell | lastCell) == 0xFF) {
                const std::int32_t* a = line.rows + 4 * entries[0];
                const std::int32_t* b = line.rows + 4 * entries[7];
                const auto second = static_cast<__mmask8>(~firstCell);
                sum = CornerSum(
                    [&](int c) {
                        const TCorner8 ka = BroadcastRow(tables, a[Place(c)]);
                        const TCorner8 kb = BroadcastRow(tables, b[Place(c)]);
                        return TCorner8{_mm512_mask_blend_pd(second, ka.k0, kb.k0),
                                        _mm512_mask_blend_pd(second, ka.k1, kb.k1),
                                        _mm512_mask_blend_pd(second, ka.k2, kb.k2),
                                        _mm512_mask_blend_pd(second, ka.k3, kb.k3)};
                    },
                    ax, ay, az);
            } else {
                const std::int32_t* lanes[8];
                for (int l = 0; l < 8; ++l) {
                    lanes[l] = line.rows + 4 * entries[l];
                }
                sum = CornerSum(
                    [&](int c) {
                        return TransposeRows(tables, [&](int l) { return lanes[l][Place(c)]; });
                    },
                    ax, ay, az);
            }
        }
        StoreNoise(sum, target, out + n);
    }
}

// Splits the points into chunks; a chunk whose points share their y and z
// cells and span few x cells (a row of an unturned layer) goes through its
// line, any other one point group by point group.
void Kernel(const TNoiseBatchTables& tables, const TNoiseTarget& target, const double* x,
            const double* y, const double* z, double scale, double* out, std::size_t count) {
    const __m512d scaleVector = _mm512_set1_pd(scale);
    TCellLine line;
    for (std::size_t begin = 0; begin < count; begin += kChunk) {
        const std::size_t n = std::min(kChunk, count - begin);
        const __m256i cellY = _mm256_set1_epi32(Lane0(Cell8(y + begin, scaleVector)));
        const __m256i cellZ = _mm256_set1_epi32(Lane0(Cell8(z + begin, scaleVector)));
        __m256i low = _mm256_set1_epi32(INT32_MAX);
        __m256i high = _mm256_set1_epi32(INT32_MIN);
        __mmask8 shared = 0xFF;
        for (std::size_t g = begin; g < begin + n; g += 8) {
            const __m256i cellX = Cell8(x + g, scaleVector);
            low = _mm256_min_epi32(low, cellX);
            high = _mm256_max_epi32(high, cellX);
            shared &= _mm256_cmpeq_epi32_mask(Cell8(y + g, scaleVector), cellY) &
                      _mm256_cmpeq_epi32_mask(Cell8(z + g, scaleVector), cellZ);
        }
        alignas(32) std::int32_t lows[8];
        alignas(32) std::int32_t highs[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lows), low);
        _mm256_store_si256(reinterpret_cast<__m256i*>(highs), high);
        const std::int32_t first = *std::min_element(lows, lows + 8);
        const std::int32_t last = *std::max_element(highs, highs + 8);
        const std::int64_t length = static_cast<std::int64_t>(last) - first + 2;
        if (shared == 0xFF && length <= static_cast<std::int64_t>(n) + 2) {
            FillCellLine(tables, first, length, Lane0(cellY), Lane0(cellZ), line);
            LineKernel(tables, target, line, x + begin, y + begin, z + begin, scale, out + begin,
                       n);
        } else {
            ScatteredKernel(tables, target, x + begin, y + begin, z + begin, scale, out + begin, n);
        }
    }
}

void NoiseKernel(const TNoiseBatchTables& tables, const double* x, const double* y, const double* z,
                 double scale, TNoiseUse use, double factor, double* out,
                 std::size_t count) noexcept {
    const TNoiseTarget target{use, _mm512_set1_pd(factor)};
    Kernel(tables, target, x, y, z, scale, out, count);
}

inline void Components(const TRenderColor& c, __m512d (&out)[4]) {
    out[0] = _mm512_set1_pd(c.red);
    out[1] = _mm512_set1_pd(c.green);
    out[2] = _mm512_set1_pd(c.blue);
    out[3] = _mm512_set1_pd(c.filter);
}

// MapColor for eight values: the wrap or mirror first (only where the first
// interval does not hold the value), then the first interval in map order
// that holds it, else the colours beside the map.
inline void MapColor8(const TFastColorMap& map, __m512d v, __m512d (&color)[4]) {
    const __m512d zero = _mm512_setzero_pd();
    const __m512d one = _mm512_set1_pd(1.0);
    // v - v is 0 exactly for finite v, NaN for infinite or NaN.
    const __mmask8 finite = _mm512_cmp_pd_mask(v - v, zero, _CMP_EQ_OQ);
    const __mmask8 above = _mm512_cmp_pd_mask(v, one, _CMP_GT_OQ);
    const __mmask8 below = _mm512_cmp_pd_mask(v, zero, _CMP_LT_OQ);
    const TFastInterval& first = map.intervals.front();
    const __mmask8 heldFirst = _mm512_cmp_pd_mask(_mm512_set1_pd(first.start), v, _CMP_LE_OQ) &
                               _mm512_cmp_pd_mask(v, _mm512_set1_pd(first.end), _CMP_LT_OQ);
    const auto wrap = static_cast<__mmask8>((above | below) & ~heldFirst & finite);
    // The remainder of a finite positive value by 1 is value - trunc(value),
    // exactly (the difference is representable).
    const __m512d magnitude = _mm512_mask_blend_pd(below, v, zero - v);
    const __m512d remainder =
        magnitude - _mm512_roundscale_pd(magnitude, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m512d w = _mm512_mask_blend_pd(wrap, v, remainder);

    // The fields of the interval each value falls in.
    __m512d start = zero;
    __m512d span = zero;
    __m512d from[4] = {zero, zero, zero, zero};
    __m512d change[4] = {zero, zero, zero, zero};
    __mmask8 pending = finite;
    for (const TFastInterval& interval : map.intervals) {
        const __mmask8 holds = pending &
                               _mm512_cmp_pd_mask(_mm512_set1_pd(interval.start), w, _CMP_LE_OQ) &
                               _mm512_cmp_pd_mask(w, _mm512_set1_pd(interval.end), _CMP_LT_OQ);
        if (holds != 0) {
            start = _mm512_mask_blend_pd(holds, start, _mm512_set1_pd(interval.start));
            span = _mm512_mask_blend_pd(holds, span, _mm512_set1_pd(interval.span));
            __m512d intervalFrom[4];
            __m512d intervalChange[4];
            Components(interval.from, intervalFrom);
            Components(interval.change, intervalChange);
            for (int k = 0; k < 4; ++k) {
                from[k] = _mm512_mask_blend_pd(holds, from[k], intervalFrom[k]);
                change[k] = _mm512_mask_blend_pd(holds, change[k], intervalChange[k]);
            }
            pending = static_cast<__mmask8>(pending & ~holds);
            if (pending == 0) {
                break;
            }
        }
    }
    const auto found = static_cast<__mmask8>(finite & ~pending);
    const __m512d t = (w - start) / span;
    for (int k = 0; k < 4; ++k) {
        // Lanes without an interval computed 0 / 0: masked out here.
        color[k] = _mm512_maskz_mov_pd(found, from[k] + change[k] * t);
    }
    if (pending != 0) {
        const __mmask8 low =
            pending & _mm512_cmp_pd_mask(w, _mm512_set1_pd(map.firstPosition), _CMP_LT_OQ);
        const __mmask8 high =
            pending & ~low & _mm512_cmp_pd_mask(w, _mm512_set1_pd(map.lastPosition), _CMP_GT_OQ);
        __m512d firstColor[4];
        __m512d lastColor[4];
        Components(map.firstColor, firstColor);
        Components(map.lastColor, lastColor);
        for (int k = 0; k < 4; ++k) {
            color[k] = _mm512_mask_blend_pd(low, color[k], firstColor[k]);
            color[k] = _mm512_mask_blend_pd(static_cast<__mmask8>(high), color[k], lastColor[k]);
        }
    }
}

void ColorMapKernel(const TFastColorMap& map, const double* values, const TColorArrays& acc,
                    bool first, std::size_t count) noexcept {
    double* const channels[3] = {acc.red, acc.green, acc.blue};
    for (std::size_t n = 0; n < count; n += 8) {
        __m512d color[4];
        if (map.black) {
            for (__m512d& c : color) {
                c = _mm512_setzero_pd();
            }
        } else {
            MapColor8(map, _mm512_loadu_pd(values + n), color);
        }
        const __m512d see = color[3];
        const __m512d cover = _mm512_set1_pd(1.0) - color[3];
        for (int k = 0; k < 3; ++k) {
            __m512d c = color[k];
            if (!first) {
                c = _mm512_loadu_pd(channels[k] + n) * see + c * cover;
            }
            _mm512_storeu_pd(channels[k] + n, c);
        }
    }
}

// (x * 255 truncated) AND 255; the truncation gives INT_MIN (low byte 0) for
// NaN and out-of-range values, exactly as TruncateToInt32.
inline __m256i Byte8(const double* x) {
    const __m256i truncated = _mm512_cvttpd_epi32(_mm512_loadu_pd(x) * _mm512_set1_pd(255.0));
    return _mm256_and_si256(truncated, _mm256_set1_epi32(255));
}

void PackKernel(const TColorArrays& acc, std::uint32_t* out, std::size_t count) noexcept {
    std::size_t n = 0;
    for (; n + 8 <= count; n += 8) {
        const __m256i pixel =
            _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(Byte8(acc.red + n), 16),
                                            _mm256_slli_epi32(Byte8(acc.green + n), 8)),
                            Byte8(acc.blue + n));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n), pixel);
    }
    for (; n < count; ++n) {
        out[n] = (PackComponent(acc.red[n]) << 16) | (PackComponent(acc.green[n]) << 8) |
                 PackComponent(acc.blue[n]);
    }
}

}  // namespace

const TKernelOperations kAvx512Operations{&NoiseKernel, &ColorMapKernel, &PackKernel};

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else  // not x86-64: never selected, but the table must exist

const TKernelOperations kAvx512Operations = kPortableOperations;

#endif
