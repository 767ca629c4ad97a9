#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "texture/TPigment.h"
#include "texture/TPreparedColorMap.h"

namespace pelmar {

// The inner loops of the renderer's fast path, over many pixels at once:
// lattice noise, colour-map lookup with layer combination, and pixel packing.
// Every result is bit for bit what the straightforward functions give for the
// same pixel (Noise, EvaluateColorMap, the reference renderer's combination
// and PackPixel): the kernels only change how the work is arranged (tables
// read once per lattice cell or line of cells where neighbouring points share
// them, several pixels per vector instruction, the same operations in the
// same order, no fused multiply-add, no reassociation).
//
// The kernels are written once (RenderKernelsSimd.cpp) and compiled for each
// instruction set; the widest one the processor supports is chosen at run
// time. The portable one is the same source compiled for the instructions
// every processor of the architecture has.

// Pixels are processed in groups of this many; callers pad their arrays to a
// multiple of it (the padding values are computed and ignored).
inline constexpr std::size_t kKernelGroup = 8;

// The noise coefficients rearranged for the kernels, filled at the start of
// a frame and only read afterwards. (The permutation is read where it is,
// lattice::kPermutation.)
struct alignas(64) TNoiseBatchTables {
    // corners[m] holds coefficients m .. m + 3, the first one times 0.5 (the
    // only way the noise uses it): everything a lattice corner with
    // coefficient index m needs, in one aligned 32-byte row.
    std::array<std::array<double, 4>, 256> corners{};
};

// Copies the coefficients into tables.
void FillNoiseBatchTables(TNoiseBatchTables& tables) noexcept;

// One interval of a colour map with what its blend needs, computed once per
// frame. The differences are the very ones the lookup would compute.
struct TFastInterval {
    double start;         // position where the interval starts
    double end;           // position of the next interval (or the end mark)
    double span;          // end - start, the divisor of the blend
    TRenderColor from;    // colour at the start
    TRenderColor change;  // colour towards the end minus the colour at the start
};

// A prepared colour map with its consistency checks done once per frame.
struct TFastColorMap {
    bool black = true;                     // malformed or without colours: always (0, 0, 0, 0)
    std::vector<TFastInterval> intervals;  // in map order; not empty unless black
    double firstPosition = 0.0;            // positions[0]
    double lastPosition = 0.0;             // the end mark
    TRenderColor firstColor;               // for values in 0..1 below the first position
    TRenderColor lastColor;                // for values above the end mark
};

[[nodiscard]] TFastColorMap MakeFastColorMap(const TPreparedColorMap& map);

// EvaluateColorMap(v, the map the fast map was made from), one value.
[[nodiscard]] TRenderColor MapColor(const TFastColorMap& map, double v) noexcept;

// The accumulated colour of a run of pixels (filter is never needed: only
// the filter of the layer laid over it counts).
struct TColorArrays {
    double* red;
    double* green;
    double* blue;
};

// The instruction sets the kernels are written for.
enum class TRenderKernel {
    Portable,  // the baseline instructions of the architecture (on x86-64 one pixel at a time)
    Avx2,      // four pixels per vector
    Avx512,    // eight pixels per vector
};

// Every kernel, narrowest first, supported or not.
inline constexpr TRenderKernel kAllRenderKernels[] = {TRenderKernel::Portable, TRenderKernel::Avx2,
                                                      TRenderKernel::Avx512};

// Whether this processor (and its operating system) can run the kernel.
[[nodiscard]] bool IsRenderKernelSupported(TRenderKernel kernel) noexcept;

// The kernel the renderer uses: the widest supported one unless a test or a
// benchmark chose another with SetRenderKernel.
[[nodiscard]] TRenderKernel GetRenderKernel() noexcept;

// Makes the renderer use the kernel from the next frame on. Returns false and
// changes nothing when the processor does not support it. Meant for tests and
// benchmarks that compare the kernels.
bool SetRenderKernel(TRenderKernel kernel) noexcept;

// What a noise batch does with the noise n of each point, so that the
// pattern's own arithmetic needs no further pass over the points.
enum class TNoiseUse {
    Store,        // out = n
    AddWeighted,  // out = out + factor x n (an octave of turbulence)
    // t = 0.5 - n, made positive; out = out + t x factor. The factor is the
    // reciprocal of the octave's frequency, a power of two, so that the
    // product is exactly the quotient t / frequency of the granite.
    AddGraniteOctave,
    // s = (n + n) - 1, the signed noise; out = out + factor x s (an octave
    // of fbm, factor its weight).
    AddWeightedSigned,
    // out = out + factor x |s| (an octave of billow).
    AddWeightedMagnitude,
};

// The operations every kernel provides. A kernel must be supported to be
// called. count is a multiple of kKernelGroup unless said otherwise; outputs
// do not overlap inputs.
struct TKernelOperations {
    // n = Noise((x[i] * scale, y[i] * scale, z[i] * scale)), used on out[i].
    void (*noise)(const TNoiseBatchTables& tables, const double* x, const double* y,
                  const double* z, double scale, TNoiseUse use, double factor, double* out,
                  std::size_t count) noexcept;
    // The colour of values[i] through map (MapColor), set as acc[i] when
    // first, else laid over acc[i] through its filter.
    void (*colorMap)(const TFastColorMap& map, const double* values, const TColorArrays& acc,
                     bool first, std::size_t count) noexcept;
    // out[i] = PackPixel(acc[i]); any count.
    void (*pack)(const TColorArrays& acc, std::uint32_t* out, std::size_t count) noexcept;
    // One octave of the ridged noise at the points times scale, with weight:
    // from the signed noise s, r = ((1 - |s|)^2) gain[i]; then gain[i] =
    // min(2r, 1) and sum[i] = sum[i] + weight x r.
    void (*ridgedOctave)(const TNoiseBatchTables& tables, const double* x, const double* y,
                         const double* z, double scale, double weight, double* sum, double* gain,
                         std::size_t count) noexcept;
    // out[i] = the cellular noise of mode at (x[i], y[i], z[i]) (Cells).
    void (*cells)(const double* x, const double* y, const double* z, TCellsMode mode, double* out,
                  std::size_t count) noexcept;
    // The pattern's last step at each point, in place on values: for fbm,
    // ridged and billow the octave sum becomes the value (norm the sum of
    // the weights' magnitudes); for wood and waves the turbulence becomes it
    // with the point (x, y, z), the unseeded point; checker, bricks and
    // gradient ignore values and take the point. Other kinds leave values.
    void (*finish)(const TPatternState& pattern, double norm, const double* x, const double* y,
                   const double* z, double* values, std::size_t count) noexcept;
    // The points times a layer's matrix, m[3r + c] its element (r, c), as
    // the reference transforms a point: q.x = (m[6] z + m[3] y) + m[0] x,
    // and likewise q.y with m[7], m[4], m[1] and q.z with m[8], m[5], m[2].
    void (*transform)(const double* m, const double* x, const double* y, const double* z,
                      double* qx, double* qy, double* qz, std::size_t count) noexcept;
};

// The operations of the kernel; a kernel this build has no code for (Avx2
// and Avx512 away from x86-64) gives the portable one's.
[[nodiscard]] const TKernelOperations& KernelOperations(TRenderKernel kernel) noexcept;

}  // namespace pelmar
