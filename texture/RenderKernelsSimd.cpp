// The kernels of the fast path — noise, colour map, packing — written once
// over vectors of any width and compiled for each instruction set: this file
// includes itself once per instruction set (the vector library's
// foreach_target), each time inside that set's namespace, and the table at
// the end hands the renderer the operations of the set it chose.
//
// The arithmetic is the scalar noise's, operation for operation (see
// RenderKernels.h): separate multiplications and additions (no fused
// multiply-add: -ffp-contract=off keeps the compiler from fusing, and no
// MulAdd is written here), the same association, the same clamps.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "texture/RenderKernelsSimd.cpp"
// The kernels need no carry-less multiplication, AES or half-precision
// conversions; not requiring them lets the wide kernels run on every
// processor with the vector instructions (and keeps the check below to
// features every compiler can ask about).
#ifndef HWY_DISABLE_PCLMUL_AES
#define HWY_DISABLE_PCLMUL_AES
#endif
#ifndef HWY_DISABLE_F16C
#define HWY_DISABLE_F16C
#endif
// Between the portable kernel and the 256-bit one the narrower x86 sets add
// compile time but little speed: not built. Nor are the sets whose vector
// size is known only at run time (SVE, RVV): their vectors cannot be
// members of the kernels' structures. On ARM the 128-bit set, which every
// 64-bit ARM processor has, is then the portable kernel.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS \
    (HWY_SSSE3 | HWY_SSE4 | HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128 | HWY_RVV)
#endif
// The library's checks of its own use call into its run-time library, which
// the kernels do not need otherwise and nothing links; they stay off in
// every build (the kernels' results are checked bit for bit by the tests).
#ifndef HWY_IS_DEBUG_BUILD
#define HWY_IS_DEBUG_BUILD 0
#endif
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Truncate.h"
#include "texture/Lattice.h"
#include "texture/Patterns.h"
#include "texture/RenderKernels.h"
#include "texture/RenderTexture.h"

HWY_BEFORE_NAMESPACE();
namespace pelmar {
namespace render_kernels {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

// The lattice's S-curve, compiled for this instruction set.
#include "texture/LatticeCurve-inl.h"

using D = hn::ScalableTag<double>;
using DI = hn::Rebind<std::int32_t, D>;   // one 32-bit integer per double lane
using DU = hn::Rebind<std::uint32_t, D>;  // the same, unsigned, for pixels
using DL = hn::RebindToSigned<D>;         // one 64-bit index per double lane
using V = hn::Vec<D>;
using VI = hn::Vec<DI>;
using VL = hn::Vec<DL>;
using M = hn::Mask<D>;

// The most lanes a vector of doubles has on any instruction set: the size of
// the arrays that hold one number per lane.
constexpr std::size_t kMaxLanes = HWY_MAX_BYTES / sizeof(double);

// TruncateToInt32 on every lane: the truncated value when it lies in the int
// range, INT_MIN otherwise (NaN and the infinities included). The library's
// own conversion saturates instead, so the one instruction that already
// answers INT_MIN is used where there is one; elsewhere the lanes out of
// range are replaced by -2^31 before converting, which truncates to INT_MIN.
HWY_INLINE VI Truncate(V v) {
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    return VI{_mm512_cvttpd_epi32(v.raw)};
#elif HWY_TARGET == HWY_AVX2
    return VI{_mm256_cvttpd_epi32(v.raw)};
#else
    const D d;
    const M inRange = hn::And(v > hn::Set(d, -2147483649.0), v < hn::Set(d, 2147483648.0));
    return hn::DemoteTo(DI(), hn::IfThenElse(inRange, v, hn::Set(d, -2147483648.0)));
#endif
}

// One axis of the lattice cells of a vector of points, as the noise computes it.
struct TAxis {
    VI i;  // lower lattice coordinates (truncated; INT_MIN when out of range)
    V f;   // distances from the lower corners
    V s;   // blend weights of the upper corners
    V t;   // blend weights of the lower corners
    V g;   // distances from the upper corners, f - 1
};

HWY_INLINE V Shifted(V coordinate, V scale) {
    return coordinate * scale - hn::Set(D(), lattice::kShift);
}

HWY_INLINE TAxis MakeAxis(V coordinate, V scale) {
    const D d;
    const V shifted = Shifted(coordinate, scale);
    TAxis axis;
    axis.i = Truncate(shifted);
    axis.f = shifted - hn::PromoteTo(d, axis.i);
    axis.s = SCurve(axis.f, hn::Set(d, 3.0));
    axis.t = hn::Set(d, 1.0) - axis.s;
    axis.g = axis.f - hn::Set(d, 1.0);
    return axis;
}

// The same axis for one coordinate shared by every point: the lattice's
// own, by the same operations on scalars.
using TScalarAxis = lattice::TAxis;

HWY_INLINE TScalarAxis MakeScalarAxis(double coordinate, double scale) {
    return lattice::Axis(coordinate * scale - lattice::kShift);
}

// The four coefficients of one corner for each point; k0 already holds the
// first coefficient times 0.5, the very product the noise computes. In a
// line of cells k2 and k3 arrive multiplied by the shared dy and dz.
struct TCorner {
    V k0;
    V k1;
    V k2;
    V k3;
};

// The noise's order of the corners: c = x + 2y + 4z for the upper (1) or
// lower (0) corner on each axis, added lower z first, x fastest. Each
// corner's term is its linear function times the product of the x and y
// weights times the z weight.
// With kScaled, corner(c) gives k2 and k3 already multiplied by dy and dz.
template <bool kScaled = false, class TCornerSource>
HWY_INLINE V CornerSum(const TCornerSource& corner, const TAxis& ax, const TAxis& ay,
                       const TAxis& az) {
    const V wxy[4] = {ax.t * ay.t, ax.s * ay.t, ax.t * ay.s, ax.s * ay.s};
    V sum = hn::Zero(D());
    HWY_UNROLL(8)
    for (int c = 0; c < 8; ++c) {
        const TCorner k = corner(c);
        const V dx = (c & 1) != 0 ? ax.g : ax.f;
        const V dy = (c & 2) != 0 ? ay.g : ay.f;
        const V dz = (c & 4) != 0 ? az.g : az.f;
        const V wz = (c & 4) != 0 ? az.s : az.t;
        const V value = kScaled ? ((k.k0 + k.k1 * dx) + k.k2) + k.k3
                                : ((k.k0 + k.k1 * dx) + k.k2 * dy) + k.k3 * dz;
        const V term = value * (wxy[c & 3] * wz);
        sum = c == 0 ? term : sum + term;
    }
    return sum;
}

// Adds 0.5 to the corner sums and clamps them to 0..1: not a number or
// below 0 gives 0 (the ordered comparison being false for NaN), above 1
// gives 1. The noise of the points.
HWY_INLINE V ClampNoise(V sum) {
    const D d;
    sum = sum + hn::Set(d, 0.5);
    const V noise = hn::IfThenElseZero(sum >= hn::Zero(d), sum);
    return hn::IfThenElse(noise > hn::Set(d, 1.0), hn::Set(d, 1.0), noise);
}

// The signed noise of the fractal noises, (n + n) - 1, in -1..1.
HWY_INLINE V SignedNoise(V noise) {
    return (noise + noise) - hn::Set(D(), 1.0);
}

// What a noise batch does with the noise of points n .. n + lanes - 1
// (TNoiseUse), as Granite, Turbulence, Fbm and Billow do it. At(begin) is
// the same target for the points from begin on.
struct TUseTarget {
    TNoiseUse use;
    double factor;
    double* out;

    [[nodiscard]] TUseTarget At(std::size_t begin) const { return {use, factor, out + begin}; }

    HWY_INLINE void operator()(V noise, std::size_t n) const {
        const D d;
        double* at = out + n;
        switch (use) {
            case TNoiseUse::Store:
                hn::StoreU(noise, d, at);
                return;
            case TNoiseUse::AddWeighted:
                hn::StoreU(hn::LoadU(d, at) + hn::Set(d, factor) * noise, d, at);
                return;
            case TNoiseUse::AddGraniteOctave: {
                V t = hn::Set(d, 0.5) - noise;
                // 0 - t is -t exactly where t < 0.
                t = hn::IfThenElse(t < hn::Zero(d), hn::Zero(d) - t, t);
                hn::StoreU(hn::LoadU(d, at) + t * hn::Set(d, factor), d, at);
                return;
            }
            case TNoiseUse::AddWeightedSigned:
                hn::StoreU(hn::LoadU(d, at) + hn::Set(d, factor) * SignedNoise(noise), d, at);
                return;
            case TNoiseUse::AddWeightedMagnitude:
                hn::StoreU(hn::LoadU(d, at) + hn::Set(d, factor) * hn::Abs(SignedNoise(noise)), d,
                           at);
                return;
        }
    }
};

// One octave of the ridged noise: r = ((1 - |s|)^2) g with the gain g the
// octave before left, the next gain min(2r, 1), the sum sum + w r.
struct TRidgedTarget {
    double weight;
    double* sum;
    double* gain;

    [[nodiscard]] TRidgedTarget At(std::size_t begin) const {
        return {weight, sum + begin, gain + begin};
    }

    HWY_INLINE void operator()(V noise, std::size_t n) const {
        const D d;
        V r = hn::Set(d, 1.0) - hn::Abs(SignedNoise(noise));
        r = (r * r) * hn::LoadU(d, gain + n);
        const V next = r * hn::Set(d, kRidgedGain);
        hn::StoreU(hn::IfThenElse(next > hn::Set(d, 1.0), hn::Set(d, 1.0), next), d, gain + n);
        hn::StoreU(hn::LoadU(d, sum + n) + hn::Set(d, weight) * r, d, sum + n);
    }
};

// The coefficient row (0..255) of each corner of the cell (cx, cy, cz), in
// the order of CornerSum: one walk of the permutation, the x and y steps
// shared by the corners that share them.
HWY_INLINE void CellRows(std::int32_t cx, std::int32_t cy, std::int32_t cz, std::int32_t rows[8]) {
    const std::uint32_t hx0 = lattice::HashStep(0, cx);
    const std::uint32_t hx1 = lattice::HashStep(0, lattice::Neighbour(cx, 1));
    // The walks after the y step, in corner order (x fastest).
    const std::uint32_t hy[4] = {lattice::HashStep(hx0, cy), lattice::HashStep(hx1, cy),
                                 lattice::HashStep(hx0, lattice::Neighbour(cy, 1)),
                                 lattice::HashStep(hx1, lattice::Neighbour(cy, 1))};
    const std::int32_t z[2] = {cz, lattice::Neighbour(cz, 1)};
    for (int c = 0; c < 8; ++c) {
        rows[c] = static_cast<std::int32_t>(lattice::HashStep(hy[c & 3], z[c >> 2]) &
                                            lattice::kCoefficientMask);
    }
}

HWY_INLINE TCorner BroadcastRow(const TNoiseBatchTables& tables, std::int32_t row) {
    const D d;
    const double* k = tables.corners[static_cast<std::size_t>(row)].data();
    return TCorner{hn::Set(d, k[0]), hn::Set(d, k[1]), hn::Set(d, k[2]), hn::Set(d, k[3])};
}

// Rows of four doubles (32-byte aligned, one per lane) turned into one
// vector per column: lane l of column k is rows[l][k]. Plain loads and
// shuffles; gathers are slow on some processors.
HWY_INLINE TCorner TransposeRows(const double* const* rows) {
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    const auto pair = [&](int low, int high) {
        return _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_load_pd(rows[low])),
                                  _mm256_load_pd(rows[high]), 1);
    };
    const __m512d a = pair(0, 2);
    const __m512d b = pair(1, 3);
    const __m512d c = pair(4, 6);
    const __m512d e = pair(5, 7);
    // abLow pairs lanes (0,1) and (2,3) for columns 0 and 2, abHigh for 1
    // and 3; ce likewise for lanes 4..7.
    const __m512d abLow = _mm512_unpacklo_pd(a, b);
    const __m512d abHigh = _mm512_unpackhi_pd(a, b);
    const __m512d ceLow = _mm512_unpacklo_pd(c, e);
    const __m512d ceHigh = _mm512_unpackhi_pd(c, e);
    return TCorner{
        V{_mm512_shuffle_f64x2(abLow, ceLow, 0x88)}, V{_mm512_shuffle_f64x2(abHigh, ceHigh, 0x88)},
        V{_mm512_shuffle_f64x2(abLow, ceLow, 0xDD)}, V{_mm512_shuffle_f64x2(abHigh, ceHigh, 0xDD)}};
#elif HWY_TARGET == HWY_AVX2
    const auto pair = [&](int low, int high, int column) {
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(rows[low] + column)),
                                    _mm_load_pd(rows[high] + column), 1);
    };
    // Columns 0 and 1 of lanes 0 and 2, of lanes 1 and 3; then 2 and 3.
    const __m256d low02 = pair(0, 2, 0);
    const __m256d low13 = pair(1, 3, 0);
    const __m256d high02 = pair(0, 2, 2);
    const __m256d high13 = pair(1, 3, 2);
    return TCorner{V{_mm256_unpacklo_pd(low02, low13)}, V{_mm256_unpackhi_pd(low02, low13)},
                   V{_mm256_unpacklo_pd(high02, high13)}, V{_mm256_unpackhi_pd(high02, high13)}};
#else
    const D d;
    HWY_ALIGN double columns[4][kMaxLanes];
    for (std::size_t l = 0; l < hn::Lanes(d); ++l) {
        for (std::size_t k = 0; k < 4; ++k) {
            columns[k][l] = rows[l][k];
        }
    }
    return TCorner{hn::Load(d, columns[0]), hn::Load(d, columns[1]), hn::Load(d, columns[2]),
                   hn::Load(d, columns[3])};
#endif
}

// The cells of a vector of points: each lane's, and whether the vector
// holds one cell, or two (the first lane's and the last lane's).
struct TLaneCells {
    HWY_ALIGN std::int32_t x[kMaxLanes];
    HWY_ALIGN std::int32_t y[kMaxLanes];
    HWY_ALIGN std::int32_t z[kMaxLanes];
    bool one = false;
    bool two = false;
};

// Fills cells from the lanes' lattice coordinates; returns the lanes in the
// first lane's cell.
HWY_INLINE hn::Mask<DI> FindLaneCells(VI ix, VI iy, VI iz, TLaneCells& cells) {
    const DI di;
    const std::size_t last = hn::Lanes(di) - 1;
    hn::Store(ix, di, cells.x);
    hn::Store(iy, di, cells.y);
    hn::Store(iz, di, cells.z);
    const auto sameCellAs = [&](std::size_t lane) {
        return hn::And(hn::And(ix == hn::Set(di, cells.x[lane]), iy == hn::Set(di, cells.y[lane])),
                       iz == hn::Set(di, cells.z[lane]));
    };
    const auto inFirst = sameCellAs(0);
    cells.one = hn::AllTrue(di, inFirst);
    cells.two = !cells.one && hn::AllTrue(di, hn::Or(inFirst, sameCellAs(last)));
    return inFirst;
}

// A mask of the 32-bit lanes as a mask of the double lanes they stand for.
HWY_INLINE M AsDoubleMask(hn::Mask<DI> mask) {
    return hn::RebindMask(D(), hn::PromoteTo(DL(), hn::VecFromMask(DI(), mask)) != hn::Zero(DL()));
}

// Any points: every vector's cells are found on their own. A vector whose
// points share one cell (most of them at the lower octaves) broadcasts that
// cell's coefficients, one with two cells broadcasts both; the others walk
// the permutation point by point and transpose each corner's rows.
template <class TTarget>
void ScatteredNoise(const TNoiseBatchTables& tables, const TTarget& target, const double* x,
                    const double* y, const double* z, double scale, std::size_t count) {
    const D d;
    const std::size_t lanes = hn::Lanes(d);
    const V scaleVector = hn::Set(d, scale);
    TLaneCells cells;
    const double* rows[8][kMaxLanes];
    for (std::size_t n = 0; n < count; n += lanes) {
        const TAxis ax = MakeAxis(hn::LoadU(d, x + n), scaleVector);
        const TAxis ay = MakeAxis(hn::LoadU(d, y + n), scaleVector);
        const TAxis az = MakeAxis(hn::LoadU(d, z + n), scaleVector);
        const auto firstCell = FindLaneCells(ax.i, ay.i, az.i, cells);
        const std::int32_t* cx = cells.x;
        const std::int32_t* cy = cells.y;
        const std::int32_t* cz = cells.z;
        V sum;
        if (cells.one) {
            std::int32_t cell[8];
            CellRows(cx[0], cy[0], cz[0], cell);
            sum = CornerSum([&](int c) { return BroadcastRow(tables, cell[c]); }, ax, ay, az);
        } else if (cells.two) {
            // Two cells, as at the lower octaves where a cell border
            // crosses the vector: both broadcast, each lane takes its own.
            std::int32_t cellA[8];
            std::int32_t cellB[8];
            CellRows(cx[0], cy[0], cz[0], cellA);
            CellRows(cx[lanes - 1], cy[lanes - 1], cz[lanes - 1], cellB);
            const M inA = AsDoubleMask(firstCell);
            sum = CornerSum(
                [&](int c) {
                    const TCorner a = BroadcastRow(tables, cellA[c]);
                    const TCorner b = BroadcastRow(tables, cellB[c]);
                    return TCorner{hn::IfThenElse(inA, a.k0, b.k0), hn::IfThenElse(inA, a.k1, b.k1),
                                   hn::IfThenElse(inA, a.k2, b.k2),
                                   hn::IfThenElse(inA, a.k3, b.k3)};
                },
                ax, ay, az);
        } else {
            for (std::size_t l = 0; l < lanes; ++l) {
                // Neighbouring points often share a cell: walk once.
                if (l > 0 && cx[l] == cx[l - 1] && cy[l] == cy[l - 1] && cz[l] == cz[l - 1]) {
                    for (int c = 0; c < 8; ++c) {
                        rows[c][l] = rows[c][l - 1];
                    }
                    continue;
                }
                std::int32_t cell[8];
                CellRows(cx[l], cy[l], cz[l], cell);
                for (int c = 0; c < 8; ++c) {
                    rows[c][l] = tables.corners[static_cast<std::size_t>(cell[c])].data();
                }
            }
            sum = CornerSum([&](int c) { return TransposeRows(rows[c]); }, ax, ay, az);
        }
        target(ClampNoise(sum), n);
    }
}

// Points examined together for a shared line of cells.
constexpr std::size_t kChunk = 256;
// Lattice x positions a line may span. Beyond two positions per point the
// line would cost more than walking the permutation point by point.
constexpr std::size_t kMaxLineLength = 2 * kChunk + 2;
// Entries after the line that a window of four vectors may read.
constexpr std::size_t kLinePadding = 4 * kMaxLanes;
// Room for an array of the line, a whole number of the widest vectors so
// that every array starts aligned.
constexpr std::size_t kLineCapacity =
    (kMaxLineLength + kLinePadding + kMaxLanes - 1) / kMaxLanes * kMaxLanes;

// The corners along one line of cells, for points that all have the same y
// and z coordinates (a row of a layer that is not turned): entry e holds the
// corners at lattice x = first + e. For each of the four (y, z) corners q
// (q = y + 2z, upper 1, lower 0) and each entry, the four numbers a corner
// contributes to the linear function: k0, k1, and k2 and k3 already
// multiplied by the points' shared dy and dz — the very products the noise
// computes, so that the sum is unchanged. Corner c of a point in cell x is
// then entry x - first + (c & 1) of q = c >> 1.
struct TCellLine {
    std::int32_t first;
    HWY_ALIGN double k[4][4][kLineCapacity];  // [q][coefficient][entry]
    const double* rows[4][kLineCapacity];     // [q][entry]: the corner's row
};

// Fills the line for x cells first .. first + length - 1: one walk of the
// permutation per lattice x instead of one per point.
void FillLineRows(const TNoiseBatchTables& tables, std::int32_t first, std::size_t length,
                  const TScalarAxis& ay, const TScalarAxis& az, TCellLine& line) {
    const std::size_t lanes = hn::Lanes(D());
    const std::int32_t y[2] = {ay.i, lattice::Neighbour(ay.i, 1)};
    const std::int32_t z[2] = {az.i, lattice::Neighbour(az.i, 1)};
    line.first = first;
    // The rows of every entry, a whole number of vectors of them. Entries
    // past the line get rows too, harmless and never used.
    const std::size_t filled = (length + lanes - 1) / lanes * lanes;
    for (std::size_t e = 0; e < filled; ++e) {
        // The unsigned sum wraps like the noise's x + 1.
        const std::int32_t lx = lattice::Neighbour(first, static_cast<std::int32_t>(e));
        const std::uint32_t hx = lattice::HashStep(0, lx);
        for (int q = 0; q < 4; ++q) {
            const std::uint32_t hy = lattice::HashStep(hx, y[q & 1]);
            const std::uint32_t row = lattice::HashStep(hy, z[q >> 1]) & lattice::kCoefficientMask;
            line.rows[q][e] = tables.corners[row].data();
        }
    }
}

// The entries' rows transposed into the four arrays of each (y, z) corner,
// a vector of entries at a time, with k2 and k3 multiplied by dy and dz.
void FillLineNumbers(std::size_t length, const TScalarAxis& ay, const TScalarAxis& az,
                     TCellLine& line) {
    const D d;
    const std::size_t lanes = hn::Lanes(d);
    const std::size_t filled = (length + lanes - 1) / lanes * lanes;
    const V dy[2] = {hn::Set(d, ay.f), hn::Set(d, ay.g)};
    const V dz[2] = {hn::Set(d, az.f), hn::Set(d, az.g)};
    for (int q = 0; q < 4; ++q) {
        for (std::size_t e = 0; e < filled; e += lanes) {
            const TCorner k = TransposeRows(line.rows[q] + e);
            hn::Store(k.k0, d, line.k[q][0] + e);
            hn::Store(k.k1, d, line.k[q][1] + e);
            hn::Store(k.k2 * dy[q & 1], d, line.k[q][2] + e);
            hn::Store(k.k3 * dz[q >> 1], d, line.k[q][3] + e);
        }
    }
}

// Lane l of the result is lane index[l] of the 2 x lanes entries low, high.
HWY_INLINE V TwoTableLookup(V low, V high, VL index) {
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    return V{_mm512_permutex2var_pd(low.raw, index.raw, high.raw)};
#else
    const D d;
    const DL dl;
    const auto lanes = static_cast<std::int64_t>(hn::Lanes(d));
    const VL inner = hn::And(index, hn::Set(dl, lanes - 1));
    const auto indices = hn::IndicesFromVec(d, inner);
    const M fromLow = hn::RebindMask(d, index < hn::Set(dl, lanes));
    return hn::IfThenElse(fromLow, hn::TableLookupLanes(low, indices),
                          hn::TableLookupLanes(high, indices));
#endif
}

// The same from 4 x lanes entries, at four vectors from `from` on.
HWY_INLINE V FourTableLookup(const double* from, VL index) {
    const D d;
    const DL dl;
    const auto lanes = static_cast<std::int64_t>(hn::Lanes(d));
    const VL inner = hn::And(index, hn::Set(dl, 2 * lanes - 1));
    const V low = TwoTableLookup(hn::LoadU(d, from), hn::LoadU(d, from + lanes), inner);
    const V high =
        TwoTableLookup(hn::LoadU(d, from + 2 * lanes), hn::LoadU(d, from + 3 * lanes), inner);
    return hn::IfThenElse(hn::RebindMask(d, index < hn::Set(dl, 2 * lanes)), low, high);
}

// The axis of a coordinate shared by every point, in every lane.
HWY_INLINE TAxis Broadcast(const TScalarAxis& a) {
    const D d;
    return TAxis{hn::Set(DI(), a.i), hn::Set(d, a.f), hn::Set(d, a.s), hn::Set(d, a.t),
                 hn::Set(d, a.g)};
}

// Points whose y and z coordinates all equal the line's, count a multiple of
// the lanes.
template <class TTarget>
void LineNoise(const TTarget& target, const TCellLine& line, const TScalarAxis& shareY,
               const TScalarAxis& shareZ, const double* x, double scale, std::size_t count) {
    const D d;
    const DI di;
    const DL dl;
    const std::size_t lanes = hn::Lanes(d);
    const V scaleVector = hn::Set(d, scale);
    // The products k2 dy and k3 dz are in the line.
    const TAxis ay = Broadcast(shareY);
    const TAxis az = Broadcast(shareZ);
    const VI first = hn::Set(di, line.first);
    const auto window = static_cast<std::int64_t>(2 * lanes);
    for (std::size_t n = 0; n < count; n += lanes) {
        const TAxis ax = MakeAxis(hn::LoadU(d, x + n), scaleVector);
        // Entry of each point's cell; the points lie within the line.
        const VI entry = hn::Sub(ax.i, first);
        const std::int32_t lane0 = hn::GetLane(entry);
        const bool oneEntry = hn::AllTrue(di, entry == hn::Set(di, lane0));
        const std::int32_t low = oneEntry ? lane0 : hn::GetLane(hn::MinOfLanes(di, entry));
        const std::int32_t high = oneEntry ? lane0 : hn::GetLane(hn::MaxOfLanes(di, entry));
        const auto base = static_cast<std::size_t>(low);
        V sum;
        if (oneEntry) {
            sum = CornerSum<true>(
                [&](int c) {
                    const std::size_t e = base + static_cast<std::size_t>(c & 1);
                    const auto& k = line.k[c >> 1];
                    return TCorner{hn::Set(d, k[0][e]), hn::Set(d, k[1][e]), hn::Set(d, k[2][e]),
                                   hn::Set(d, k[3][e])};
                },
                ax, ay, az);
        } else if (static_cast<std::int64_t>(high) - low + 1 < window) {
            // Every point's corners lie in a window of two vectors from the
            // lowest entry on.
            const VL relative = hn::PromoteTo(dl, hn::Sub(entry, hn::Set(di, low)));
            const VL upper = hn::Add(relative, hn::Set(dl, 1));
            sum = CornerSum<true>(
                [&](int c) {
                    const auto& k = line.k[c >> 1];
                    const VL index = (c & 1) != 0 ? upper : relative;
                    const auto lookup = [&](int coefficient) {
                        const double* from = k[coefficient] + base;
                        return TwoTableLookup(hn::LoadU(d, from), hn::LoadU(d, from + lanes),
                                              index);
                    };
                    return TCorner{lookup(0), lookup(1), lookup(2), lookup(3)};
                },
                ax, ay, az);
        } else if (static_cast<std::int64_t>(high) - low + 1 < 2 * window) {
            const VL relative = hn::PromoteTo(dl, hn::Sub(entry, hn::Set(di, low)));
            const VL upper = hn::Add(relative, hn::Set(dl, 1));
            sum = CornerSum<true>(
                [&](int c) {
                    const auto& k = line.k[c >> 1];
                    const VL index = (c & 1) != 0 ? upper : relative;
                    return TCorner{
                        FourTableLookup(k[0] + base, index), FourTableLookup(k[1] + base, index),
                        FourTableLookup(k[2] + base, index), FourTableLookup(k[3] + base, index)};
                },
                ax, ay, az);
        } else {
            // Points far apart within the line (not a row of the viewer):
            // each lane's numbers copied one by one.
            HWY_ALIGN std::int32_t entries[kMaxLanes];
            hn::Store(entry, di, entries);
            sum = CornerSum<true>(
                [&](int c) {
                    const auto& k = line.k[c >> 1];
                    HWY_ALIGN double columns[4][kMaxLanes];
                    for (std::size_t l = 0; l < lanes; ++l) {
                        const auto e =
                            static_cast<std::size_t>(entries[l]) + static_cast<std::size_t>(c & 1);
                        for (std::size_t column = 0; column < 4; ++column) {
                            columns[column][l] = k[column][e];
                        }
                    }
                    return TCorner{hn::Load(d, columns[0]), hn::Load(d, columns[1]),
                                   hn::Load(d, columns[2]), hn::Load(d, columns[3])};
                },
                ax, ay, az);
        }
        target(ClampNoise(sum), n);
    }
}

// Points as for LineNoise, in a line whose rows alone were filled: where
// cells are about as many as points, each lane's rows are loaded and
// transposed, cheaper than filling the line's arrays first.
template <class TTarget>
void LineNoiseByRows(const TTarget& target, const TCellLine& line, const TScalarAxis& shareY,
                     const TScalarAxis& shareZ, const double* x, double scale, std::size_t count) {
    const D d;
    const DI di;
    const std::size_t lanes = hn::Lanes(d);
    const V scaleVector = hn::Set(d, scale);
    const TAxis ay = Broadcast(shareY);
    const TAxis az = Broadcast(shareZ);
    const VI first = hn::Set(di, line.first);
    HWY_ALIGN std::int32_t entries[kMaxLanes];
    const double* rows[8][kMaxLanes];
    for (std::size_t n = 0; n < count; n += lanes) {
        const TAxis ax = MakeAxis(hn::LoadU(d, x + n), scaleVector);
        hn::Store(hn::Sub(ax.i, first), di, entries);
        for (std::size_t l = 0; l < lanes; ++l) {
            const auto e = static_cast<std::size_t>(entries[l]);
            for (int c = 0; c < 8; ++c) {
                rows[c][l] = line.rows[c >> 1][e + static_cast<std::size_t>(c & 1)];
            }
        }
        const V sum = CornerSum([&](int c) { return TransposeRows(rows[c]); }, ax, ay, az);
        target(ClampNoise(sum), n);
    }
}

// Whether every value of v[0 .. count) is v[0] (and a number).
bool AllEqual(const double* v, std::size_t count) {
    const D d;
    const V first = hn::Set(d, v[0]);
    auto same = hn::FirstN(d, hn::Lanes(d));
    for (std::size_t n = 0; n < count; n += hn::Lanes(d)) {
        same = hn::And(same, hn::LoadU(d, v + n) == first);
    }
    return hn::AllTrue(d, same);
}

// The noise of every point, handed to target. Splits the points into
// chunks; a chunk whose points share their y and z coordinates and span few
// x cells (a row of an unturned layer) goes through its line: with few cells
// per point their numbers are filled into the line and looked up in
// registers, with about one cell per point each point's rows are transposed.
// Any other chunk goes vector by vector.
template <class TTarget>
void NoiseBatch(const TNoiseBatchTables& tables, const double* x, const double* y, const double* z,
                double scale, const TTarget& whole, std::size_t count) {
    const D d;
    const DI di;
    const V scaleVector = hn::Set(d, scale);
    // Windows near the end of a line read past it: every number there was
    // written before (zero at first, or an earlier line's), and never used.
    // One line per thread, kept, so that no call pays for clearing it; made
    // on the thread's first noise, not with every thread's storage (a line
    // is over a hundred kilobytes, which every thread made, the script
    // runner's too, would otherwise clear when it starts).
    static thread_local std::unique_ptr<TCellLine> owned;
    if (owned == nullptr) {
        owned = std::make_unique<TCellLine>();
    }
    TCellLine& line = *owned;
    for (std::size_t begin = 0; begin < count; begin += kChunk) {
        const std::size_t n = std::min(kChunk, count - begin);
        const TTarget target = whole.At(begin);
        if (AllEqual(y + begin, n) && AllEqual(z + begin, n)) {
            VI low = hn::Set(di, INT32_MAX);
            VI high = hn::Set(di, INT32_MIN);
            for (std::size_t g = begin; g < begin + n; g += hn::Lanes(d)) {
                const VI cell = Truncate(Shifted(hn::LoadU(d, x + g), scaleVector));
                low = hn::Min(low, cell);
                high = hn::Max(high, cell);
            }
            const std::int32_t first = hn::GetLane(hn::MinOfLanes(di, low));
            const std::int32_t last = hn::GetLane(hn::MaxOfLanes(di, high));
            const std::int64_t length = static_cast<std::int64_t>(last) - first + 2;
            if (length <= static_cast<std::int64_t>(std::min(2 * n + 2, kMaxLineLength))) {
                const TScalarAxis ay = MakeScalarAxis(y[begin], scale);
                const TScalarAxis az = MakeScalarAxis(z[begin], scale);
                const auto cells = static_cast<std::size_t>(length);
                FillLineRows(tables, first, cells, ay, az, line);
                if (4 * cells <= 3 * n) {
                    FillLineNumbers(cells, ay, az, line);
                    LineNoise(target, line, ay, az, x + begin, scale, n);
                } else {
                    LineNoiseByRows(target, line, ay, az, x + begin, scale, n);
                }
                continue;
            }
        }
        ScatteredNoise(tables, target, x + begin, y + begin, z + begin, scale, n);
    }
}

void NoiseKernel(const TNoiseBatchTables& tables, const double* x, const double* y, const double* z,
                 double scale, TNoiseUse use, double factor, double* out,
                 std::size_t count) noexcept {
    NoiseBatch(tables, x, y, z, scale, TUseTarget{use, factor, out}, count);
}

void RidgedOctaveKernel(const TNoiseBatchTables& tables, const double* x, const double* y,
                        const double* z, double scale, double weight, double* sum, double* gain,
                        std::size_t count) noexcept {
    NoiseBatch(tables, x, y, z, scale, TRidgedTarget{weight, sum, gain}, count);
}

// The 27 feature points around one cell, in the reference's order (dz, then
// dy, then dx from -1 to 1), as CellFeature gives them.
struct TCellNeighbourhood {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    std::int32_t cz = 0;
    bool known = false;
    double feature[27][3] = {};
};

// The neighbourhoods of the last two cells asked for: neighbouring vectors
// of points mostly lie in the same cell or the one beside it.
class TNeighbourhoodCache final {
public:
    const TCellNeighbourhood& Of(std::int32_t cx, std::int32_t cy, std::int32_t cz) {
        for (TCellNeighbourhood& kept : kept_) {
            if (kept.known && kept.cx == cx && kept.cy == cy && kept.cz == cz) {
                return kept;
            }
        }
        TCellNeighbourhood& made = kept_[next_];
        next_ = 1 - next_;
        made.cx = cx;
        made.cy = cy;
        made.cz = cz;
        made.known = true;
        int k = 0;
        for (std::int32_t dz = -1; dz <= 1; ++dz) {
            for (std::int32_t dy = -1; dy <= 1; ++dy) {
                for (std::int32_t dx = -1; dx <= 1; ++dx) {
                    const TVector3 f = CellFeature(cx, cy, cz, dx, dy, dz);
                    made.feature[k][0] = f.x;
                    made.feature[k][1] = f.y;
                    made.feature[k][2] = f.z;
                    ++k;
                }
            }
        }
        return made;
    }

private:
    TCellNeighbourhood kept_[2];
    int next_ = 0;
};

// Cellular noise (Cells in Patterns.cpp) for a vector of points at a time.
// A vector whose points share their cell (most of them: a cell is many
// pixels wide at the usual scales) takes the 27 feature points of its
// neighbourhood once, broadcast; one with two cells takes both, each lane
// its own; any other walks them point by point.
void CellsKernel(const double* x, const double* y, const double* z, TCellsMode mode, double* out,
                 std::size_t count) noexcept {
    const D d;
    const std::size_t lanes = hn::Lanes(d);
    const V shift = hn::Set(d, lattice::kShift);
    TLaneCells cells;
    HWY_ALIGN double feature[3][kMaxLanes];
    TNeighbourhoodCache cache;
    for (std::size_t n = 0; n < count; n += lanes) {
        // 1. The cell of each point and its place in it, as the noise finds them.
        const V sx = hn::LoadU(d, x + n) - shift;
        const V sy = hn::LoadU(d, y + n) - shift;
        const V sz = hn::LoadU(d, z + n) - shift;
        const VI ix = Truncate(sx);
        const VI iy = Truncate(sy);
        const VI iz = Truncate(sz);
        const V fx = sx - hn::PromoteTo(d, ix);
        const V fy = sy - hn::PromoteTo(d, iy);
        const V fz = sz - hn::PromoteTo(d, iz);
        const auto inFirst = FindLaneCells(ix, iy, iz, cells);
        const std::int32_t* cx = cells.x;
        const std::int32_t* cy = cells.y;
        const std::int32_t* cz = cells.z;
        const bool oneCell = cells.one;
        const bool twoCells = cells.two;
        const M inA = AsDoubleMask(inFirst);

        // 2. The two smallest squared distances, from 1, in the order of
        //    the reference.
        const TCellNeighbourhood* a = nullptr;
        const TCellNeighbourhood* b = nullptr;
        if (oneCell || twoCells) {
            a = &cache.Of(cx[0], cy[0], cz[0]);
            if (twoCells) {
                b = &cache.Of(cx[lanes - 1], cy[lanes - 1], cz[lanes - 1]);
            }
        }
        V first = hn::Set(d, 1.0);
        V second = hn::Set(d, 1.0);
        int k = 0;
        for (std::int32_t dz = -1; dz <= 1; ++dz) {
            for (std::int32_t dy = -1; dy <= 1; ++dy) {
                for (std::int32_t dx = -1; dx <= 1; ++dx, ++k) {
                    V px;
                    V py;
                    V pz;
                    if (a != nullptr) {
                        px = hn::Set(d, a->feature[k][0]);
                        py = hn::Set(d, a->feature[k][1]);
                        pz = hn::Set(d, a->feature[k][2]);
                        if (b != nullptr) {
                            px = hn::IfThenElse(inA, px, hn::Set(d, b->feature[k][0]));
                            py = hn::IfThenElse(inA, py, hn::Set(d, b->feature[k][1]));
                            pz = hn::IfThenElse(inA, pz, hn::Set(d, b->feature[k][2]));
                        }
                    } else {
                        for (std::size_t l = 0; l < lanes; ++l) {
                            const TVector3 f = CellFeature(cx[l], cy[l], cz[l], dx, dy, dz);
                            feature[0][l] = f.x;
                            feature[1][l] = f.y;
                            feature[2][l] = f.z;
                        }
                        px = hn::Load(d, feature[0]);
                        py = hn::Load(d, feature[1]);
                        pz = hn::Load(d, feature[2]);
                    }
                    px = px - fx;
                    py = py - fy;
                    pz = pz - fz;
                    const V d2 = (px * px + py * py) + pz * pz;
                    // Not a number changes neither, as in the reference.
                    const M belowFirst = d2 < first;
                    const M belowSecond = d2 < second;
                    second =
                        hn::IfThenElse(belowFirst, first, hn::IfThenElse(belowSecond, d2, second));
                    first = hn::IfThenElse(belowFirst, d2, first);
                }
            }
        }

        // 3. The distances the mode asks for.
        V value;
        switch (mode) {
            case TCellsMode::Second:
                value = hn::Sqrt(second);
                break;
            case TCellsMode::Difference:
                value = hn::Sqrt(second) - hn::Sqrt(first);
                break;
            default:  // Nearest
                value = hn::Sqrt(first);
                break;
        }
        hn::StoreU(value, d, out + n);
    }
}

// std::floor on every lane. The library's portable (scalar) target floors
// -0 to +0; a zero is its own floor, so zeros are passed through as they are.
HWY_INLINE V FloorOf(V v) {
    return hn::IfThenElse(v == hn::Zero(D()), v, hn::Floor(v));
}

// Whether each whole number (as a double) is odd; NaN counts as odd, as in
// the reference (half != floor(half) holds for NaN: the vector comparison
// for equality is false there, so its negation is used).
HWY_INLINE M IsOdd(V whole) {
    const V half = whole * hn::Set(D(), 0.5);
    return hn::Not(half == FloorOf(half));
}

HWY_INLINE V Fraction(V v) {
    return v - FloorOf(v);
}

// The last step of the patterns after their noise (PatternValue in
// Patterns.cpp), in place on values; see RenderKernels.h.
void FinishKernel(const TPatternState& pattern, double norm, const double* x, const double* y,
                  const double* z, double* values, std::size_t count) noexcept {
    const D d;
    const V one = hn::Set(d, 1.0);
    const V half = hn::Set(d, 0.5);
    const V normVector = hn::Set(d, norm);
    const V strength = hn::Set(d, pattern.turbulence.x);
    const V first = hn::Set(d, kFirstTileValue);
    const V second = hn::Set(d, kSecondTileValue);
    const V brickEnd = hn::Set(d, kBrickLength - pattern.mortar);
    const V rowEnd = hn::Set(d, kBrickHeight - pattern.mortar);
    const TVector3& direction = pattern.direction;
    for (std::size_t n = 0; n < count; n += hn::Lanes(d)) {
        const V v = hn::LoadU(d, values + n);
        const V qx = hn::LoadU(d, x + n);
        const V qy = hn::LoadU(d, y + n);
        const V qz = hn::LoadU(d, z + n);
        V result = v;
        switch (pattern.kind) {
            case TPatternKind::PatternFbm:
                result = (v / normVector) * half + half;
                break;
            case TPatternKind::PatternRidged:
            case TPatternKind::PatternBillow:
                result = v / normVector;
                break;
            case TPatternKind::PatternWood:
                result = hn::Sqrt(qx * qx + qy * qy) + strength * v;
                break;
            case TPatternKind::PatternWaves: {
                const V u = Fraction(hn::Sqrt((qx * qx + qy * qy) + qz * qz) + strength * v);
                const V t = one - hn::Abs((u + u) - one);
                result = SCurve(t, hn::Set(d, 3.0));
                break;
            }
            case TPatternKind::PatternChecker:
                result =
                    hn::IfThenElse(IsOdd((FloorOf(qx) + FloorOf(qy)) + FloorOf(qz)), second, first);
                break;
            case TPatternKind::PatternBricks: {
                const V row = FloorOf(qy * hn::Set(d, 2.0));
                const V layer = FloorOf(qz * hn::Set(d, 2.0));
                const V shifted = hn::IfThenElse(IsOdd(row + layer), qx + half, qx);
                const V u = Fraction(shifted);
                const V brickHeight = hn::Set(d, kBrickHeight);
                const V vRow = qy - row * brickHeight;
                const V wLayer = qz - layer * brickHeight;
                const M mortar = hn::Or(hn::Or(u >= brickEnd, vRow >= rowEnd), wLayer >= rowEnd);
                result = hn::IfThenElse(mortar, second, first);
                break;
            }
            case TPatternKind::PatternGradient:
                result = Fraction((qx * hn::Set(d, direction.x) + qy * hn::Set(d, direction.y)) +
                                  qz * hn::Set(d, direction.z));
                break;
            default:
                break;
        }
        hn::StoreU(result, d, values + n);
    }
}

void TransformKernel(const double* m, const double* x, const double* y, const double* z, double* qx,
                     double* qy, double* qz, std::size_t count) noexcept {
    const D d;
    V k[9];
    for (int e = 0; e < 9; ++e) {
        k[e] = hn::Set(d, m[e]);
    }
    for (std::size_t n = 0; n < count; n += hn::Lanes(d)) {
        const V px = hn::LoadU(d, x + n);
        const V py = hn::LoadU(d, y + n);
        const V pz = hn::LoadU(d, z + n);
        hn::StoreU((k[6] * pz + k[3] * py) + k[0] * px, d, qx + n);
        hn::StoreU((k[7] * pz + k[4] * py) + k[1] * px, d, qy + n);
        hn::StoreU((k[8] * pz + k[5] * py) + k[2] * px, d, qz + n);
    }
}

HWY_INLINE void Components(const TRenderColor& c, V (&out)[4]) {
    const D d;
    out[0] = hn::Set(d, c.red);
    out[1] = hn::Set(d, c.green);
    out[2] = hn::Set(d, c.blue);
    out[3] = hn::Set(d, c.filter);
}

// MapColor for a vector of values: the wrap or mirror first (only where the
// first interval does not hold the value), then the first interval in map
// order that holds it, else the colours beside the map.
HWY_INLINE void MapColors(const TFastColorMap& map, V v, V (&color)[4]) {
    const D d;
    const V zero = hn::Zero(d);
    const V one = hn::Set(d, 1.0);
    // v - v is 0 exactly for finite v, NaN for infinite or NaN.
    const M finite = (v - v) == zero;
    const M above = v > one;
    const M below = v < zero;
    const TFastInterval& firstInterval = map.intervals.front();
    const M heldFirst =
        hn::And(hn::Set(d, firstInterval.start) <= v, v < hn::Set(d, firstInterval.end));
    const M wrap = hn::And(hn::AndNot(heldFirst, hn::Or(above, below)), finite);
    // The remainder of a finite positive value by 1 is value - trunc(value),
    // exactly (the difference is representable).
    const V magnitude = hn::IfThenElse(below, zero - v, v);
    const V remainder = magnitude - hn::Trunc(magnitude);
    const V w = hn::IfThenElse(wrap, remainder, v);

    // The fields of the interval each value falls in.
    V start = zero;
    V span = zero;
    V from[4] = {zero, zero, zero, zero};
    V change[4] = {zero, zero, zero, zero};
    M pending = finite;
    for (const TFastInterval& interval : map.intervals) {
        const M holds = hn::And(
            pending, hn::And(hn::Set(d, interval.start) <= w, w < hn::Set(d, interval.end)));
        if (!hn::AllFalse(d, holds)) {
            start = hn::IfThenElse(holds, hn::Set(d, interval.start), start);
            span = hn::IfThenElse(holds, hn::Set(d, interval.span), span);
            V intervalFrom[4];
            V intervalChange[4];
            Components(interval.from, intervalFrom);
            Components(interval.change, intervalChange);
            for (int k = 0; k < 4; ++k) {
                from[k] = hn::IfThenElse(holds, intervalFrom[k], from[k]);
                change[k] = hn::IfThenElse(holds, intervalChange[k], change[k]);
            }
            pending = hn::AndNot(holds, pending);
            if (hn::AllFalse(d, pending)) {
                break;
            }
        }
    }
    const M found = hn::AndNot(pending, finite);
    const V t = (w - start) / span;
    for (int k = 0; k < 4; ++k) {
        // Lanes without an interval computed 0 / 0: masked out here.
        color[k] = hn::IfThenElseZero(found, from[k] + change[k] * t);
    }
    if (!hn::AllFalse(d, pending)) {
        const M lowSide = hn::And(pending, w < hn::Set(d, map.firstPosition));
        const M highSide = hn::And(hn::AndNot(lowSide, pending), w > hn::Set(d, map.lastPosition));
        V firstColor[4];
        V lastColor[4];
        Components(map.firstColor, firstColor);
        Components(map.lastColor, lastColor);
        for (int k = 0; k < 4; ++k) {
            color[k] = hn::IfThenElse(lowSide, firstColor[k], color[k]);
            color[k] = hn::IfThenElse(highSide, lastColor[k], color[k]);
        }
    }
}

void ColorMapKernel(const TFastColorMap& map, const double* values, const TColorArrays& acc,
                    bool first, std::size_t count) noexcept {
    const D d;
    double* const channels[3] = {acc.red, acc.green, acc.blue};
    for (std::size_t n = 0; n < count; n += hn::Lanes(d)) {
        V color[4];
        if (map.black) {
            for (V& c : color) {
                c = hn::Zero(d);
            }
        } else {
            MapColors(map, hn::LoadU(d, values + n), color);
        }
        const V see = color[3];
        const V cover = hn::Set(d, 1.0) - color[3];
        for (int k = 0; k < 3; ++k) {
            V c = color[k];
            if (!first) {
                c = hn::LoadU(d, channels[k] + n) * see + c * cover;
            }
            hn::StoreU(c, d, channels[k] + n);
        }
    }
}

// (x * 255 truncated) AND 255; the truncation gives INT_MIN (low byte 0) for
// NaN and out-of-range values, exactly as PackComponent.
HWY_INLINE hn::Vec<DU> Byte(const double* x) {
    const D d;
    const DU du;
    return hn::And(hn::BitCast(du, Truncate(hn::LoadU(d, x) * hn::Set(d, 255.0))),
                   hn::Set(du, 255U));
}

void PackKernel(const TColorArrays& acc, std::uint32_t* out, std::size_t count) noexcept {
    const D d;
    const DU du;
    const std::size_t lanes = hn::Lanes(d);
    std::size_t n = 0;
    for (; n + lanes <= count; n += lanes) {
        const auto pixel = hn::Or(
            hn::Or(hn::ShiftLeft<16>(Byte(acc.red + n)), hn::ShiftLeft<8>(Byte(acc.green + n))),
            Byte(acc.blue + n));
        hn::StoreU(pixel, du, out + n);
    }
    for (; n < count; ++n) {
        out[n] = (PackComponent(acc.red[n]) << 16) | (PackComponent(acc.green[n]) << 8) |
                 PackComponent(acc.blue[n]);
    }
}

}  // namespace

// This instruction set's operations.
extern const TKernelOperations kOperations;
const TKernelOperations kOperations{&NoiseKernel,        &ColorMapKernel, &PackKernel,
                                    &RidgedOctaveKernel, &CellsKernel,    &FinishKernel,
                                    &TransformKernel};

}  // namespace HWY_NAMESPACE
}  // namespace render_kernels
}  // namespace pelmar
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace pelmar {

namespace {

// The operations compiled for an instruction set, or null when this build
// has none for it.
[[nodiscard]] const TKernelOperations* CompiledOperations(TRenderKernel kernel) noexcept {
    switch (kernel) {
        case TRenderKernel::Avx512:
#if (HWY_TARGETS & HWY_AVX3) != 0
            return &render_kernels::N_AVX3::kOperations;
#else
            return nullptr;
#endif
        case TRenderKernel::Avx2:
#if (HWY_TARGETS & HWY_AVX2) != 0
            return &render_kernels::N_AVX2::kOperations;
#else
            return nullptr;
#endif
        case TRenderKernel::Portable:
            break;
    }
    // The instructions the compiler may assume everywhere.
    return &render_kernels::HWY_NAMESPACE::kOperations;
}

}  // namespace

bool IsRenderKernelSupported(TRenderKernel kernel) noexcept {
    if (CompiledOperations(kernel) == nullptr) {
        return false;
    }
#if HWY_ARCH_X86
    // The feature bits may be read before the run-time library's own
    // initialisation when called from a static initialiser. The wide kernels
    // are compiled for every feature their instruction set brings along, so
    // each one must be there.
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0 &&
                      __builtin_cpu_supports("bmi") != 0 && __builtin_cpu_supports("bmi2") != 0 &&
                      __builtin_cpu_supports("sse4.2") != 0;
    switch (kernel) {
        case TRenderKernel::Portable:
            return true;
        case TRenderKernel::Avx2:
            return avx2;
        case TRenderKernel::Avx512:
            return avx2 && __builtin_cpu_supports("avx512f") != 0 &&
                   __builtin_cpu_supports("avx512vl") != 0 &&
                   __builtin_cpu_supports("avx512dq") != 0 &&
                   __builtin_cpu_supports("avx512bw") != 0;
    }
    return false;
#else
    return kernel == TRenderKernel::Portable;
#endif
}

const TKernelOperations& KernelOperations(TRenderKernel kernel) noexcept {
    const TKernelOperations* operations = CompiledOperations(kernel);
    return operations != nullptr ? *operations : *CompiledOperations(TRenderKernel::Portable);
}

}  // namespace pelmar

#endif  // HWY_ONCE
