#include "texture/RenderTexture.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/TCancelToken.h"
#include "platform/TMessageBox.h"
#include "platform/Truncate.h"
#include "texture/Patterns.h"
#include "texture/RenderKernels.h"
#include "texture/TRenderThreadPool.h"
#include "texture/TTextureWarnings.h"

namespace pelmar {

namespace {

// What a layer without any pigment contributes: black, and fully see-through
// when laid over other layers.
constexpr TRenderColor kNoPigmentColor{0.0, 0.0, 0.0, 1.0};

[[nodiscard]] bool IsRenderable(const TPatternState& pattern) {
    switch (pattern.kind) {
        case TPatternKind::PatternPlain:
        case TPatternKind::PatternGranite:
        case TPatternKind::PatternMarble:
        case TPatternKind::PatternFbm:
        case TPatternKind::PatternRidged:
        case TPatternKind::PatternBillow:
        case TPatternKind::PatternCells:
        case TPatternKind::PatternWood:
        case TPatternKind::PatternWaves:
        case TPatternKind::PatternChecker:
        case TPatternKind::PatternBricks:
        case TPatternKind::PatternGradient:
            return true;
        case TPatternKind::PatternScript:
            return pattern.function != nullptr;
        case TPatternKind::PatternNone:
            break;
    }
    return false;
}

// Which NaN an operation on two NaNs gives depends on the order of its
// operands, which the compiler may choose: a colour component that is not a
// number leaves the renderers as the one quiet NaN, so that the colours of
// the two renderers agree bit for bit.
[[nodiscard]] inline double CanonicalNan(double x) {
    return std::isnan(x) ? std::numeric_limits<double>::quiet_NaN() : x;
}

[[nodiscard]] inline TRenderColor CanonicalNans(const TRenderColor& color) {
    return TRenderColor{CanonicalNan(color.red), CanonicalNan(color.green),
                        CanonicalNan(color.blue), CanonicalNan(color.filter)};
}

// The layer's texture point of rendered point p: p times the matrix, then
// the translation, which is not added when it is zero, so that layers made
// without translate keep their points to the last bit.
[[nodiscard]] inline TVector3 TransformPoint(const TTextureLayer& layer, const TVector3& p) {
    const TVector3 q = MatrixTransformPoint(layer.transform, p);
    return layer.translation == TVector3{} ? q : q + layer.translation;
}

// The callers of the pattern functions of a frame on one thread, by layer:
// null for the layers whose pattern is no script function.
using TCallers = std::vector<std::unique_ptr<TPatternFunction::TCaller>>;

// One layer as the pixel loop sees it, decided once per call.
struct TPreparedLayer {
    const TTextureLayer* layer;         // not owned: the entry's layer
    bool hasPigment;                    // false: the layer contributes kNoPigmentColor
    TPreparedColorMap map;              // owned; the first pigment's map (empty without pigment)
    TPatternFunction::TCaller* caller;  // not owned; for a script pattern, else null
};

// The pattern value of a prepared layer at texture point q: from the
// layer's caller for a script pattern, which may fail (false, failure set).
[[nodiscard]] bool LayerValue(const TPreparedLayer& layer, const TVector3& q, double& value,
                              TPatternFailure& failure) {
    if (layer.caller != nullptr) {
        return layer.caller->Value(q, value, failure);
    }
    value = PatternValue(q, layer.map.pattern);
    return true;
}

}  // namespace

bool HasScriptLayer(const TTextureEntry& entry) noexcept {
    return std::any_of(entry.layers.begin(), entry.layers.end(), [](const TTextureLayer& layer) {
        return !layer.pigments.empty() &&
               layer.pigments.front().pattern.kind == TPatternKind::PatternScript;
    });
}

std::uint32_t PackComponent(double x) noexcept {
    return static_cast<std::uint32_t>(TruncateToInt32(x * 255.0)) & 255U;
}

std::uint32_t PackPixel(const TRenderColor& color) noexcept {
    return (PackComponent(color.red) << 16) | (PackComponent(color.green) << 8) |
           PackComponent(color.blue);
}

namespace {

// The report's line for a layer whose first pigment has no pattern the
// renderer knows. Scripts make only kind 0, a pigment made before any
// pattern was chosen; the others cannot come from a script.
[[nodiscard]] std::string LayerName(const TTextureEntry& entry, std::size_t layer) {
    return "texture \"" + ReportName(entry.name) + "\", layer " + std::to_string(layer + 1) +
           " of " + std::to_string(entry.layers.size());
}

[[nodiscard]] std::string BadKindDetail(const TTextureEntry& entry, std::size_t layer,
                                        TPatternKind kind) {
    std::string detail = "  " + LayerName(entry, layer);
    if (kind == TPatternKind::PatternNone) {
        detail +=
            ": its pigment has no pattern; call granite(), marble() or a named colour "
            "before pigment()\n";
    } else {
        detail += ": its pigment has an unknown pattern kind " +
                  std::to_string(static_cast<unsigned>(kind)) + "\n";
    }
    return detail;
}

// Whether a frame of width x height can be drawn into buffer at all. A bad
// pattern kind in any layer's first pigment is reported here, on the calling
// thread, before anything is written or handed out: it would stop the frame
// at its first pixel anyway.
bool CanRenderFrame(const TTextureEntry& entry, std::size_t bufferSize, int width, int height,
                    TTextureWarnings& warnings) {
    if (width <= 0 || height <= 0) {
        return false;
    }
    const auto columns = static_cast<std::size_t>(width);
    const auto rows = static_cast<std::size_t>(height);
    if (bufferSize / columns < rows) {
        return false;
    }
    for (std::size_t k = 0; k < entry.layers.size(); ++k) {
        const TTextureLayer& layer = entry.layers[k];
        if (!layer.pigments.empty() && !IsRenderable(layer.pigments.front().pattern)) {
            warnings.Show("Typeの指定", "Typeがおかしいです．",
                          BadKindDetail(entry, k, layer.pigments.front().pattern.kind));
            return false;
        }
    }
    return true;
}

// Reports the failure of the pattern function of the entry's layer, at
// texture point q when it was met at a point, with a line saying where.
void ReportFailure(TTextureWarnings& warnings, const TTextureEntry& entry, std::size_t layer,
                   const TVector3* q, TPatternFailure failure) {
    failure.detail += "  drawing " + LayerName(entry, layer);
    if (q != nullptr) {
        char point[96];
        std::snprintf(point, sizeof point, ", at the point (%.9g, %.9g, %.9g)", q->x, q->y, q->z);
        failure.detail += point;
    }
    failure.detail += '\n';
    TPatternFailureSite site{entry.name, layer, entry.layers.size(), q != nullptr, TVector3{}};
    if (q != nullptr) {
        site.point = *q;
    }
    warnings.ReportPatternFailure(failure, site);
}

// A caller of the function of every script layer among the entry's first
// drawn layers, for one thread; false when one cannot be made, with the layer
// and the failure set. Any thread may make its own.
bool MakeCallers(const TTextureEntry& entry, std::size_t drawn, TCallers& callers,
                 std::size_t& failedLayer, TPatternFailure& failure) noexcept {
    try {
        callers.clear();
        for (std::size_t k = 0; k < std::min(drawn, entry.layers.size()); ++k) {
            const TTextureLayer& layer = entry.layers[k];
            callers.emplace_back();
            if (layer.pigments.empty() ||
                layer.pigments.front().pattern.kind != TPatternKind::PatternScript) {
                continue;
            }
            const TPatternState& pattern = layer.pigments.front().pattern;
            callers.back() = pattern.function->NewCaller(pattern, failure);
            if (callers.back() == nullptr) {
                failedLayer = k;
                return false;
            }
        }
        return true;
    } catch (const std::bad_alloc&) {
        failedLayer = 0;
        failure = TPatternFailure{"Out of memory.", {}};
    }
    return false;
}

// Whether the frame's token asks it to stop.
[[nodiscard]] inline bool Cancelled(const TCancelToken* cancel) noexcept {
    return cancel != nullptr && cancel->Requested();
}

// MakeCallers on the calling thread, which reports a failure.
bool MakeCallers(const TTextureEntry& entry, std::size_t drawn, TCallers& callers,
                 TTextureWarnings& warnings) {
    std::size_t failedLayer = 0;
    TPatternFailure failure;
    if (!MakeCallers(entry, drawn, callers, failedLayer, failure)) {
        ReportFailure(warnings, entry, failedLayer, nullptr, std::move(failure));
        return false;
    }
    return true;
}

// The reference renderer over any kind of pixel: store(pixel, colour) keeps
// the colour of each point in the buffer's pixel.
template <typename TPixel, typename TStore>
bool RenderReferenceInto(const TVector3& start, const TVector3& columnStep, const TVector3& rowStep,
                         const TTextureEntry& entry, std::span<TPixel> buffer, int width,
                         int height, TTextureWarnings& warnings, const TCancelToken* cancel,
                         TStore store) {
    // 1. The frame and every layer's first pigment are checked first.
    if (!CanRenderFrame(entry, buffer.size(), width, height, warnings)) {
        return false;
    }
    // The pattern functions called here look at the token at their steps.
    const TCancelToken::TScope cancelScope(cancel);
    const auto columns = static_cast<std::size_t>(width);
    const auto rows = static_cast<std::size_t>(height);

    // 2. Prepare each layer's colour map once for the whole frame, and the
    //    callers of the script patterns.
    TCallers callers;
    if (!MakeCallers(entry, entry.layers.size(), callers, warnings)) {
        return false;
    }
    std::vector<TPreparedLayer> layers;
    layers.reserve(entry.layers.size());
    for (std::size_t k = 0; k < entry.layers.size(); ++k) {
        const TTextureLayer& layer = entry.layers[k];
        const bool hasPigment = !layer.pigments.empty();
        layers.push_back(TPreparedLayer{
            &layer, hasPigment,
            hasPigment ? PrepareColorMap(layer.pigments.front()) : TPreparedColorMap{},
            callers[k].get()});
    }

    // 3. Sample row by row, combining the layers front to back. acc is set
    //    once per call; the first layer overwrites it at every pixel, so an
    //    entry without layers gives black. A pattern function's failure at
    //    a point ends the frame there.
    TRenderColor acc{};
    TPatternFailure failure;
    TVector3 rowStart = start;
    for (std::size_t j = 0; j < rows; ++j) {
        if (Cancelled(cancel)) {
            return false;
        }
        TVector3 p = rowStart;
        rowStart = rowStart + rowStep;
        TPixel* row = buffer.data() + j * columns;
        for (std::size_t i = 0; i < columns; ++i) {
            for (std::size_t k = 0; k < layers.size(); ++k) {
                TRenderColor l = kNoPigmentColor;
                if (layers[k].hasPigment) {
                    const TVector3 q = TransformPoint(*layers[k].layer, p);
                    double value = 0.0;
                    if (!LayerValue(layers[k], q, value, failure)) {
                        // A function stopped by the token has not failed.
                        if (!Cancelled(cancel)) {
                            ReportFailure(warnings, entry, k, &q, std::move(failure));
                        }
                        return false;
                    }
                    l = EvaluateColorMap(value, layers[k].map);
                }
                if (k == 0) {
                    acc = l;
                } else {
                    const double see = l.filter;
                    const double cover = 1.0 - l.filter;
                    acc.red = acc.red * see + l.red * cover;
                    acc.green = acc.green * see + l.green * cover;
                    acc.blue = acc.blue * see + l.blue * cover;
                    acc.filter = 0.0;
                }
            }
            store(row[i], acc);
            p = p + columnStep;
        }
    }
    return true;
}

}  // namespace

bool RenderTextureReference(const TVector3& start, const TVector3& columnStep,
                            const TVector3& rowStep, const TTextureEntry& entry,
                            std::span<std::uint32_t> buffer, int width, int height,
                            TTextureWarnings& warnings, const TCancelToken* cancel) {
    return RenderReferenceInto(
        start, columnStep, rowStep, entry, buffer, width, height, warnings, cancel,
        [](std::uint32_t& pixel, const TRenderColor& color) { pixel = PackPixel(color); });
}

bool RenderTextureColors(const TVector3& start, const TVector3& columnStep, const TVector3& rowStep,
                         const TTextureEntry& entry, std::span<TRenderColor> buffer, int width,
                         int height, TTextureWarnings& warnings, const TCancelToken* cancel) {
    return RenderReferenceInto(
        start, columnStep, rowStep, entry, buffer, width, height, warnings, cancel,
        [](TRenderColor& pixel, const TRenderColor& color) { pixel = CanonicalNans(color); });
}

// The fast path.
//
// The same arithmetic as the reference, in the same order, arranged for
// speed: what the reference decides again at every pixel (pattern kind,
// matrix, colour map checks, the colour of a plain layer) is decided once per
// frame; a row is processed a segment at a time, each step of the pipeline
// over the whole segment, in kernels (RenderKernels.h); the rows may be
// shared out among the threads of a pool.

namespace {

// Pixels of a row processed together; the scratch arrays hold this many.
constexpr std::size_t kSegment = 256;
static_assert(kSegment % kKernelGroup == 0, "segments are whole kernel groups");

// Rows handed to a thread at a time. Their start points are accumulated on
// the calling thread block by block, and within a block by the thread, so
// every row starts at the same point as in the reference.
constexpr std::size_t kRowsPerBlock = 4;

// How a layer gets its colour.
enum class TLayerShape {
    Constant,  // plain pigment or no pigment: one colour for every pixel
    Granite,
    Marble,
    Fractal,    // fbm, ridged, billow: octaves of noise summed
    Turbulent,  // wood, waves: a shape of the point displaced by turbulence
    Cells,
    Direct,  // checker, bricks, gradient: the point alone
    Script,  // a function of the script, point by point
};

// One layer as the fast path sees it, decided once per frame.
struct TFastLayer {
    TLayerShape shape = TLayerShape::Constant;
    TRenderColor constant;       // the colour of every pixel, for Constant
    double constantValue = 0.0;  // the pattern value of every pixel, for Constant
    std::array<double, 9> m{};   // the matrix's element (r, c) at 3r + c, r and c below 3
    TVector3 translation;        // added after the matrix unless it is zero
    TPatternState pattern;       // the first pigment's
    TFastColorMap map;           // the first pigment's, for every shape but Constant
};

[[nodiscard]] TFastLayer MakeFastLayer(const TTextureLayer& layer) {
    TFastLayer fast;
    if (layer.pigments.empty()) {
        fast.constant = kNoPigmentColor;
        return fast;
    }
    const TPreparedColorMap prepared = PrepareColorMap(layer.pigments.front());
    fast.pattern = prepared.pattern;
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) {
            fast.m[3 * r + c] = layer.transform(r, c);
        }
    }
    fast.translation = layer.translation;
    switch (prepared.pattern.kind) {
        case TPatternKind::PatternPlain:  // the pattern value is the same everywhere
            fast.constant = EvaluateColorMap(kPlainPatternValue, prepared);
            fast.constantValue = kPlainPatternValue;
            return fast;
        case TPatternKind::PatternGranite:
            fast.shape = TLayerShape::Granite;
            break;
        case TPatternKind::PatternMarble:
            fast.shape = TLayerShape::Marble;
            break;
        case TPatternKind::PatternFbm:
        case TPatternKind::PatternRidged:
        case TPatternKind::PatternBillow:
            fast.shape = TLayerShape::Fractal;
            break;
        case TPatternKind::PatternWood:
        case TPatternKind::PatternWaves:
            fast.shape = TLayerShape::Turbulent;
            break;
        case TPatternKind::PatternCells:
            fast.shape = TLayerShape::Cells;
            break;
        case TPatternKind::PatternScript:
            fast.shape = TLayerShape::Script;
            break;
        default:  // checker, bricks, gradient (the frame check let no other kind through)
            fast.shape = TLayerShape::Direct;
            break;
    }
    fast.map = MakeFastColorMap(prepared);
    return fast;
}

// Working arrays of one thread for one segment (kSegment pixels, padded to
// whole noise groups).
struct TScratch {
    // The rendered points of the segment in each row of a block.
    alignas(64) std::array<std::array<double, kSegment>, kRowsPerBlock> px;
    alignas(64) std::array<std::array<double, kSegment>, kRowsPerBlock> py;
    alignas(64) std::array<std::array<double, kSegment>, kRowsPerBlock> pz;
    alignas(64) std::array<double, kSegment> qx;  // the layer's texture points (scaled for granite)
    alignas(64) std::array<double, kSegment> qy;
    alignas(64) std::array<double, kSegment> qz;
    alignas(64) std::array<double, kSegment> nx;  // where wood and waves sample their noise
    alignas(64) std::array<double, kSegment> ny;
    alignas(64) std::array<double, kSegment> nz;
    alignas(64) std::array<double, kSegment> value;  // the pattern value (turbulence on the way)
    alignas(64) std::array<double, kSegment> gain;   // the ridged noise's gain
    alignas(64) std::array<double, kSegment> red;    // accumulated colour
    alignas(64) std::array<double, kSegment> green;
    alignas(64) std::array<double, kSegment> blue;
    TCallers callers;  // owned; this thread's callers of the script patterns, by layer
    // The earliest point of the frame (row-major, then the lower layer) at
    // which a pattern function failed on this thread.
    std::size_t failedPixel = kNoPixel;
    std::size_t failedLayer = 0;
    TVector3 failedPoint;
    TPatternFailure failure;
    bool noCaller = false;  // a caller could not be made: failedLayer's, with failure

    static constexpr std::size_t kNoPixel = static_cast<std::size_t>(-1);
};

// What every thread of a frame shares; read only during the frame.
struct TFrameWork {
    TVector3 columnStep;
    TVector3 rowStep;
    const std::vector<TFastLayer>* layers;  // not owned
    const TNoiseBatchTables* tables;        // not owned
    const TKernelOperations* kernel;        // not owned; static
    std::uint32_t* pixels;                  // not owned; rows x columns, or null
    TRenderColor* colors;                   // not owned; rows x columns, when pixels is null
    double* values;  // not owned; rows x columns of the first layer's pattern values, or null
    std::size_t columns;
    std::size_t rows;
    const std::vector<TVector3>* blockStarts;  // not owned; start of rows 0, kRowsPerBlock, ...
    const TTextureEntry* entry;                // not owned
    bool hasScript;  // a layer's pattern is a script function, which may fail
    // The earliest pixel at which a pattern function failed on any thread,
    // TScratch::kNoPixel while none did; only ever lowered.
    std::atomic<std::size_t>* failedPixel;  // not owned
    const TCancelToken* cancel;             // not owned; null: the frame cannot be stopped
    std::atomic<bool>* stopped;  // not owned; set by a thread that left blocks undrawn for it
};

// (ox, oy, oz) := q + offset at every point of the segment (o may be q).
void AddOffset(const TVector3& offset, const TScratch& s, double* ox, double* oy, double* oz,
               std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        ox[i] = s.qx[i] + offset.x;
        oy[i] = s.qy[i] + offset.y;
        oz[i] = s.qz[i] + offset.z;
    }
}

// q := q + offset.
void AddToSegment(const TVector3& offset, TScratch& s, std::size_t count) {
    AddOffset(offset, s, s.qx.data(), s.qy.data(), s.qz.data(), count);
}

// q := the layer's texture points of the rendered points of row r.
void TransformSegment(const TFrameWork& work, const TFastLayer& layer, TScratch& s, std::size_t r,
                      std::size_t count) {
    work.kernel->transform(layer.m.data(), s.px[r].data(), s.py[r].data(), s.pz[r].data(),
                           s.qx.data(), s.qy.data(), s.qz.data(), count);
    // As the reference: a zero translation is not added.
    if (!(layer.translation == TVector3{})) {
        AddToSegment(layer.translation, s, count);
    }
}

// Granite and marble sample their noise at the seeded point; seed 0 adds
// nothing, as in PatternValue.
void SeedSegment(const TPatternState& pattern, TScratch& s, std::size_t count) {
    if (HasSeedOffset(pattern)) {
        AddToSegment(pattern.seedOffset, s, count);
    }
}

void GraniteSegment(const TFrameWork& work, TScratch& s, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        s.qx[i] = s.qx[i] * kGraniteScale;
        s.qy[i] = s.qy[i] * kGraniteScale;
        s.qz[i] = s.qz[i] * kGraniteScale;
        s.value[i] = 0.0;
    }
    // The frequencies are the powers of two 1 .. 32: their reciprocals are
    // exact, and t x (1 / freq) is the very quotient t / freq.
    double freq = 1.0;
    for (int octave = 0; octave < kGraniteOctaves; ++octave) {
        work.kernel->noise(*work.tables, s.qx.data(), s.qy.data(), s.qz.data(), freq,
                           TNoiseUse::AddGraniteOctave, 1.0 / freq, s.value.data(), count);
        freq *= 2.0;
    }
}

// value = the turbulence of the pattern at the points (x, y, z), as
// Turbulence sums it.
void TurbulenceSegment(const TFrameWork& work, const TPatternState& pattern, const double* x,
                       const double* y, const double* z, double* value, std::size_t count) {
    work.kernel->noise(*work.tables, x, y, z, 1.0, TNoiseUse::Store, 0.0, value, count);
    double l = pattern.lambda;
    double o = pattern.omega;
    // As Turbulence: once the weight is 0 for good, the remaining octaves add
    // nothing. A pixel whose sum is not a number stays so.
    const bool omegaFinite = std::isfinite(pattern.omega);
    for (std::int64_t octave = 2; octave <= pattern.octaves; ++octave) {
        if (o == 0.0 && omegaFinite) {
            break;
        }
        work.kernel->noise(*work.tables, x, y, z, l, TNoiseUse::AddWeighted, o, value, count);
        if (octave < pattern.octaves) {
            l *= pattern.lambda;
            o *= pattern.omega;
        }
    }
}

void MarbleSegment(const TFrameWork& work, const TPatternState& pattern, TScratch& s,
                   std::size_t count) {
    TurbulenceSegment(work, pattern, s.qx.data(), s.qy.data(), s.qz.data(), s.value.data(), count);
    const double strength = pattern.turbulence.x;
    for (std::size_t i = 0; i < count; ++i) {
        s.value[i] = s.qx[i] + strength * s.value[i];
    }
}

// fbm, ridged and billow: the octaves of TFractalOctaves, each a noise batch
// at the seeded points, then the sum normalised.
void FractalSegment(const TFrameWork& work, const TPatternState& pattern, TScratch& s,
                    std::size_t count) {
    SeedSegment(pattern, s, count);
    std::fill(s.value.begin(), s.value.begin() + static_cast<std::ptrdiff_t>(count), 0.0);
    std::fill(s.gain.begin(), s.gain.begin() + static_cast<std::ptrdiff_t>(count), 1.0);
    TFractalOctaves octaves(pattern);
    for (; octaves.More(); octaves.Next()) {
        switch (pattern.kind) {
            case TPatternKind::PatternRidged:
                work.kernel->ridgedOctave(*work.tables, s.qx.data(), s.qy.data(), s.qz.data(),
                                          octaves.Frequency(), octaves.Weight(), s.value.data(),
                                          s.gain.data(), count);
                break;
            case TPatternKind::PatternBillow:
                work.kernel->noise(*work.tables, s.qx.data(), s.qy.data(), s.qz.data(),
                                   octaves.Frequency(), TNoiseUse::AddWeightedMagnitude,
                                   octaves.Weight(), s.value.data(), count);
                break;
            default:  // fbm
                work.kernel->noise(*work.tables, s.qx.data(), s.qy.data(), s.qz.data(),
                                   octaves.Frequency(), TNoiseUse::AddWeightedSigned,
                                   octaves.Weight(), s.value.data(), count);
                break;
        }
    }
    work.kernel->finish(pattern, octaves.Norm(), s.qx.data(), s.qy.data(), s.qz.data(),
                        s.value.data(), count);
}

// wood and waves: the turbulence at the seeded points, the rings at the
// points themselves.
void TurbulentSegment(const TFrameWork& work, const TPatternState& pattern, TScratch& s,
                      std::size_t count) {
    const double* x = s.qx.data();
    const double* y = s.qy.data();
    const double* z = s.qz.data();
    if (HasSeedOffset(pattern)) {
        AddOffset(pattern.seedOffset, s, s.nx.data(), s.ny.data(), s.nz.data(), count);
        x = s.nx.data();
        y = s.ny.data();
        z = s.nz.data();
    }
    TPatternState bounded = pattern;
    bounded.octaves = TurbulentOctaves(pattern);
    TurbulenceSegment(work, bounded, x, y, z, s.value.data(), count);
    work.kernel->finish(pattern, 0.0, s.qx.data(), s.qy.data(), s.qz.data(), s.value.data(), count);
}

// Lays colour c over the accumulated colour of every pixel (or sets it, for
// the first layer), as the reference combines layers.
void CombineConstant(const TColorArrays& acc, const TRenderColor& c, bool first,
                     std::size_t count) {
    if (first) {
        for (std::size_t i = 0; i < count; ++i) {
            acc.red[i] = c.red;
            acc.green[i] = c.green;
            acc.blue[i] = c.blue;
        }
        return;
    }
    const double see = c.filter;
    const double cover = 1.0 - c.filter;
    const double red = c.red * cover;
    const double green = c.green * cover;
    const double blue = c.blue * cover;
    for (std::size_t i = 0; i < count; ++i) {
        acc.red[i] = acc.red[i] * see + red;
        acc.green[i] = acc.green[i] * see + green;
        acc.blue[i] = acc.blue[i] * see + blue;
    }
}

// The rendered points of count pixels of rows rows of a block, row r from
// p[r] on (which it advances), padded to whole kernel groups. Each row's
// points are sums step by step, as in the reference; the rows' sums are
// interleaved so that they do not wait for one another.
void BlockPoints(const TVector3 columnStep, TScratch& s, TVector3* p, std::size_t rows,
                 std::size_t count) {
    if (rows == kRowsPerBlock) {
        // Kept in locals: the stores into the arrays cannot touch them.
        TVector3 a = p[0];
        TVector3 b = p[1];
        TVector3 c = p[2];
        TVector3 d = p[3];
        static_assert(kRowsPerBlock == 4, "one local per row");
        for (std::size_t i = 0; i < count; ++i) {
            s.px[0][i] = a.x;
            s.py[0][i] = a.y;
            s.pz[0][i] = a.z;
            s.px[1][i] = b.x;
            s.py[1][i] = b.y;
            s.pz[1][i] = b.z;
            s.px[2][i] = c.x;
            s.py[2][i] = c.y;
            s.pz[2][i] = c.z;
            s.px[3][i] = d.x;
            s.py[3][i] = d.y;
            s.pz[3][i] = d.z;
            a = a + columnStep;
            b = b + columnStep;
            c = c + columnStep;
            d = d + columnStep;
        }
        p[0] = a;
        p[1] = b;
        p[2] = c;
        p[3] = d;
    } else {
        for (std::size_t r = 0; r < rows; ++r) {
            TVector3 q = p[r];
            for (std::size_t i = 0; i < count; ++i) {
                s.px[r][i] = q.x;
                s.py[r][i] = q.y;
                s.pz[r][i] = q.z;
                q = q + columnStep;
            }
            p[r] = q;
        }
    }
    // The padding repeats the last point, so that it lies in the cells the
    // segment uses anyway.
    const std::size_t padded = (count + kKernelGroup - 1) / kKernelGroup * kKernelGroup;
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t i = count; i < padded; ++i) {
            s.px[r][i] = s.px[r][count - 1];
            s.py[r][i] = s.py[r][count - 1];
            s.pz[r][i] = s.pz[r][count - 1];
        }
    }
}

// A pattern function failed at pixel (row-major) of the frame, in layer k,
// at texture point q: kept if it is this thread's earliest, and made known
// to the others.
void NoteFailure(const TFrameWork& work, TScratch& s, std::size_t pixel, std::size_t k,
                 const TVector3& q, TPatternFailure& failure) {
    if (pixel < s.failedPixel) {
        s.failedPixel = pixel;
        s.failedLayer = k;
        s.failedPoint = q;
        s.failure = std::move(failure);
    }
    std::size_t known = work.failedPixel->load(std::memory_order_relaxed);
    while (pixel < known &&
           !work.failedPixel->compare_exchange_weak(known, pixel, std::memory_order_relaxed)) {
    }
}

// The values of script layer k at the first count texture points of the
// segment (in s.q), which begin at pixel at of the frame, into s.value,
// padded to padded; false at the first point where the function fails,
// noted, with count set to the points before it.
bool ScriptValues(const TFrameWork& work, TScratch& s, std::size_t k, std::size_t at,
                  std::size_t& count, std::size_t padded) {
    TPatternFunction::TCaller& caller = *s.callers[k];
    TPatternFailure failure;
    std::size_t done = 0;
    if (!caller.Values(s.qx.data(), s.qy.data(), s.qz.data(), s.value.data(), count, done,
                       failure)) {
        NoteFailure(work, s, at + done, k, TVector3{s.qx[done], s.qy[done], s.qz[done]}, failure);
        count = done;
        return false;
    }
    for (std::size_t i = count; i < padded; ++i) {
        s.value[i] = s.value[count - 1];
    }
    return true;
}

// Once the frame has failed at some pixel, only an earlier failure matters:
// the script layers from layer first on (of the first layer only, for
// pattern values) are tried at the count pixels of the segment (row r,
// beginning at pixel at) that lie before it, each layer only up to the first
// failure of those below it.
void FindEarlierFailure(const TFrameWork& work, TScratch& s, std::size_t r, std::size_t at,
                        std::size_t count, std::size_t first) {
    const std::vector<TFastLayer>& layers = *work.layers;
    const std::size_t drawn =
        work.values != nullptr ? std::min<std::size_t>(1, layers.size()) : layers.size();
    for (std::size_t k = first; k < drawn && count > 0; ++k) {
        if (layers[k].shape != TLayerShape::Script) {
            continue;
        }
        const std::size_t padded = (count + kKernelGroup - 1) / kKernelGroup * kKernelGroup;
        TransformSegment(work, layers[k], s, r, padded);
        (void)ScriptValues(work, s, k, at, count, count);
    }
}

// The pattern values of layer k, which is not Constant, at the padded points
// of the block's row r, which begin at pixel at of the frame, into s.value.
// False when it is a script layer whose function failed at one of the count
// points (the failure noted, the points before it searched for an earlier
// failure of the later layers).
bool LayerValues(const TFrameWork& work, std::size_t k, TScratch& s, std::size_t r, std::size_t at,
                 std::size_t count, std::size_t padded) {
    const TFastLayer& layer = (*work.layers)[k];
    TransformSegment(work, layer, s, r, padded);
    switch (layer.shape) {
        case TLayerShape::Granite:
            SeedSegment(layer.pattern, s, padded);
            GraniteSegment(work, s, padded);
            break;
        case TLayerShape::Marble:
            SeedSegment(layer.pattern, s, padded);
            MarbleSegment(work, layer.pattern, s, padded);
            break;
        case TLayerShape::Fractal:
            FractalSegment(work, layer.pattern, s, padded);
            break;
        case TLayerShape::Turbulent:
            TurbulentSegment(work, layer.pattern, s, padded);
            break;
        case TLayerShape::Cells:
            SeedSegment(layer.pattern, s, padded);
            work.kernel->cells(s.qx.data(), s.qy.data(), s.qz.data(), layer.pattern.cellsMode,
                               s.value.data(), padded);
            break;
        case TLayerShape::Direct:
            work.kernel->finish(layer.pattern, 0.0, s.qx.data(), s.qy.data(), s.qz.data(),
                                s.value.data(), padded);
            break;
        case TLayerShape::Script:
            if (!ScriptValues(work, s, k, at, count, padded)) {
                FindEarlierFailure(work, s, r, at, count, k + 1);
                return false;
            }
            break;
        case TLayerShape::Constant:
            break;
    }
    return true;
}

// Renders count pixels of the block's row r (their points in s) into the
// frame from pixel at (row-major) on: packed, as colours, or as the first
// layer's pattern values.
void RenderSegment(const TFrameWork& work, TScratch& s, std::size_t r, std::size_t at,
                   std::size_t count) {
    const std::size_t padded = (count + kKernelGroup - 1) / kKernelGroup * kKernelGroup;

    const std::vector<TFastLayer>& layers = *work.layers;
    if (work.hasScript) {
        // After a failure the frame is not drawn: only an earlier failure
        // may still be found.
        const std::size_t failed = work.failedPixel->load(std::memory_order_relaxed);
        if (failed != TScratch::kNoPixel) {
            if (at < failed) {
                FindEarlierFailure(work, s, r, at, std::min(count, failed - at), 0);
            }
            return;
        }
    }
    if (work.values != nullptr) {
        double* values = work.values + at;
        if (layers.empty() || layers.front().shape == TLayerShape::Constant) {
            const double value = layers.empty() ? 0.0 : layers.front().constantValue;
            std::fill(values, values + count, value);
        } else {
            if (!LayerValues(work, 0, s, r, at, count, padded)) {
                return;
            }
            std::copy(s.value.data(), s.value.data() + count, values);
        }
        return;
    }
    if (layers.empty()) {
        for (std::size_t i = 0; i < count; ++i) {
            if (work.colors == nullptr) {
                work.pixels[at + i] = 0;
            } else {
                work.colors[at + i] = TRenderColor{};
            }
        }
        return;
    }
    const TColorArrays acc{s.red.data(), s.green.data(), s.blue.data()};
    for (std::size_t k = 0; k < layers.size(); ++k) {
        const TFastLayer& layer = layers[k];
        const bool first = k == 0;
        if (layer.shape == TLayerShape::Constant) {
            CombineConstant(acc, layer.constant, first, padded);
            continue;
        }
        if (!LayerValues(work, k, s, r, at, count, padded)) {
            return;
        }
        work.kernel->colorMap(layer.map, s.value.data(), acc, first, padded);
    }
    if (work.colors == nullptr) {
        work.kernel->pack(acc, work.pixels + at, count);
        return;
    }
    TRenderColor* colors = work.colors + at;
    for (std::size_t i = 0; i < count; ++i) {
        colors[i] = CanonicalNans(TRenderColor{acc.red[i], acc.green[i], acc.blue[i], 0.0});
    }
}

// One frame as a task for the pool: the participants take blocks of rows
// until none is left.
class TFrameTask final : public TRenderThreadPool::TTask {
public:
    TFrameTask(const TFrameWork& work, std::vector<std::unique_ptr<TScratch>>& scratch)
        : work_(work), scratch_(scratch) {}

    void Run(int participant) noexcept override {
        TScratch& s = *scratch_[static_cast<std::size_t>(participant)];
        // The pattern functions this thread calls look at the token too.
        const TCancelToken::TScope cancelScope(work_.cancel);
        // Each thread makes its own callers, all at once.
        // Pattern values read the first layer alone.
        const std::size_t drawn = work_.values != nullptr ? 1 : work_.layers->size();
        if (work_.hasScript &&
            !MakeCallers(*work_.entry, drawn, s.callers, s.failedLayer, s.failure)) {
            s.noCaller = true;
            work_.failedPixel->store(0, std::memory_order_relaxed);
            return;
        }
        const std::size_t blocks = work_.blockStarts->size();
        for (;;) {
            const std::size_t block = nextBlock_.fetch_add(1, std::memory_order_relaxed);
            if (block >= blocks) {
                return;
            }
            if (Cancelled(work_.cancel)) {
                work_.stopped->store(true, std::memory_order_relaxed);
                return;
            }
            // Every row of the block starts where the reference starts it.
            const std::size_t begin = block * kRowsPerBlock;
            // Blocks are taken in order: once one begins past a failure, so
            // do all that are left.
            if (work_.hasScript &&
                begin * work_.columns >= work_.failedPixel->load(std::memory_order_relaxed)) {
                return;
            }
            const std::size_t rows = std::min(work_.rows, begin + kRowsPerBlock) - begin;
            TVector3 p[kRowsPerBlock];
            p[0] = (*work_.blockStarts)[block];
            for (std::size_t r = 1; r < rows; ++r) {
                p[r] = p[r - 1] + work_.rowStep;
            }
            for (std::size_t i = 0; i < work_.columns; i += kSegment) {
                const std::size_t count = std::min(kSegment, work_.columns - i);
                BlockPoints(work_.columnStep, s, p, rows, count);
                for (std::size_t r = 0; r < rows; ++r) {
                    RenderSegment(work_, s, r, (begin + r) * work_.columns + i, count);
                }
            }
        }
    }

private:
    const TFrameWork& work_;                           // not owned
    std::vector<std::unique_ptr<TScratch>>& scratch_;  // not owned; one per participant
    std::atomic<std::size_t> nextBlock_{0};            // the next block nobody took yet
};

// The fast path into pixels or, when pixels is null, colours or, when
// both are null, values; size is the buffer's length in pixels.
bool RenderFastInto(const TVector3& start, const TVector3& columnStep, const TVector3& rowStep,
                    const TTextureEntry& entry, std::uint32_t* pixels, TRenderColor* colors,
                    double* values, std::size_t size, int width, int height,
                    TTextureWarnings& warnings, TRenderThreadPool* pool,
                    const TCancelToken* cancel) {
    // 1. The frame and every layer's first pigment are checked here, on the
    //    calling thread, before any work is handed out.
    if (!CanRenderFrame(entry, size, width, height, warnings)) {
        return false;
    }
    const auto columns = static_cast<std::size_t>(width);
    const auto rows = static_cast<std::size_t>(height);

    // 2. Everything the pixels of every layer share.
    std::vector<TFastLayer> layers;
    layers.reserve(entry.layers.size());
    bool needsNoise = false;
    for (const TTextureLayer& layer : entry.layers) {
        layers.push_back(MakeFastLayer(layer));
        needsNoise = needsNoise || layers.back().shape != TLayerShape::Constant;
    }
    auto tables = std::make_unique<TNoiseBatchTables>();
    if (needsNoise) {
        FillNoiseBatchTables(*tables);
    }
    std::vector<TVector3> blockStarts;
    blockStarts.reserve((rows + kRowsPerBlock - 1) / kRowsPerBlock);
    TVector3 rowStart = start;
    for (std::size_t j = 0; j < rows; ++j) {
        if (j % kRowsPerBlock == 0) {
            blockStarts.push_back(rowStart);
        }
        rowStart = rowStart + rowStep;
    }

    // 3. The rows, shared out among the pool's threads, or all on this one,
    //    each with callers of its own for the script patterns.
    const bool hasScript = HasScriptLayer(entry);
    const bool oneThread =
        hasScript && std::any_of(entry.layers.begin(), entry.layers.end(), [](const auto& layer) {
            return !layer.pigments.empty() && layer.pigments.front().pattern.function != nullptr &&
                   layer.pigments.front().pattern.function->OneThreadAtATime();
        });
    const int participants =
        pool != nullptr && blockStarts.size() > 1 && !oneThread ? pool->ThreadCount() : 1;
    std::vector<std::unique_ptr<TScratch>> scratch;
    for (int t = 0; t < participants; ++t) {
        scratch.push_back(std::make_unique<TScratch>());
    }
    std::atomic<std::size_t> failedPixel{TScratch::kNoPixel};
    std::atomic<bool> stopped{false};
    const TFrameWork work{columnStep,
                          rowStep,
                          &layers,
                          tables.get(),
                          &KernelOperations(GetRenderKernel()),
                          pixels,
                          colors,
                          values,
                          columns,
                          rows,
                          &blockStarts,
                          &entry,
                          hasScript,
                          &failedPixel,
                          cancel,
                          &stopped};
    TFrameTask task(work, scratch);
    if (participants == 1) {
        task.Run(0);  // alone, or a few rows: not worth waking the workers
    } else {
        pool->Run(task);
    }
    // 4. A frame the token stopped, with blocks left undrawn or a function
    //    that stopped at its steps, is no failure: nothing is reported.
    if (stopped.load() || (Cancelled(cancel) && failedPixel.load() != TScratch::kNoPixel)) {
        return false;
    }
    // 5. A pattern function's failure: a caller that could not be made, else
    //    the earliest point, as the reference meets it.
    for (const std::unique_ptr<TScratch>& thread : scratch) {
        if (thread->noCaller) {
            ReportFailure(warnings, entry, thread->failedLayer, nullptr, thread->failure);
            return false;
        }
    }
    if (failedPixel.load() != TScratch::kNoPixel) {
        const TScratch* earliest = scratch.front().get();
        for (const std::unique_ptr<TScratch>& thread : scratch) {
            if (thread->failedPixel < earliest->failedPixel) {
                earliest = thread.get();
            }
        }
        ReportFailure(warnings, entry, earliest->failedLayer, &earliest->failedPoint,
                      earliest->failure);
        return false;
    }
    return true;
}

}  // namespace

bool RenderTexture(const TVector3& start, const TVector3& columnStep, const TVector3& rowStep,
                   const TTextureEntry& entry, std::span<std::uint32_t> buffer, int width,
                   int height, TTextureWarnings& warnings, TRenderThreadPool* pool,
                   const TCancelToken* cancel) {
    return RenderFastInto(start, columnStep, rowStep, entry, buffer.data(), nullptr, nullptr,
                          buffer.size(), width, height, warnings, pool, cancel);
}

bool RenderTextureFastColors(const TVector3& start, const TVector3& columnStep,
                             const TVector3& rowStep, const TTextureEntry& entry,
                             std::span<TRenderColor> buffer, int width, int height,
                             TTextureWarnings& warnings, TRenderThreadPool* pool,
                             const TCancelToken* cancel) {
    return RenderFastInto(start, columnStep, rowStep, entry, nullptr, buffer.data(), nullptr,
                          buffer.size(), width, height, warnings, pool, cancel);
}

bool RenderPatternValues(const TVector3& start, const TVector3& columnStep, const TVector3& rowStep,
                         const TTextureEntry& entry, std::span<double> buffer, int width,
                         int height, TTextureWarnings& warnings, TRenderThreadPool* pool,
                         const TCancelToken* cancel) {
    return RenderFastInto(start, columnStep, rowStep, entry, nullptr, nullptr, buffer.data(),
                          buffer.size(), width, height, warnings, pool, cancel);
}

bool RenderPatternValuesReference(const TVector3& start, const TVector3& columnStep,
                                  const TVector3& rowStep, const TTextureEntry& entry,
                                  std::span<double> buffer, int width, int height,
                                  TTextureWarnings& warnings, const TCancelToken* cancel) {
    if (!CanRenderFrame(entry, buffer.size(), width, height, warnings)) {
        return false;
    }
    const TCancelToken::TScope cancelScope(cancel);
    const auto columns = static_cast<std::size_t>(width);
    const auto rows = static_cast<std::size_t>(height);
    const TTextureLayer* layer = entry.layers.empty() ? nullptr : &entry.layers.front();
    const bool hasPigment = layer != nullptr && !layer->pigments.empty();
    TCallers callers;
    if (hasPigment && !MakeCallers(entry, 1, callers, warnings)) {
        return false;
    }
    // Only the pattern of the prepared layer is used here: no colour map.
    TPreparedLayer prepared{layer, hasPigment, {}, hasPigment ? callers[0].get() : nullptr};
    if (hasPigment) {
        prepared.map.pattern = layer->pigments.front().pattern;
    }
    TPatternFailure failure;
    TVector3 rowStart = start;
    for (std::size_t j = 0; j < rows; ++j) {
        if (Cancelled(cancel)) {
            return false;
        }
        TVector3 p = rowStart;
        rowStart = rowStart + rowStep;
        for (std::size_t i = 0; i < columns; ++i) {
            double value = 0.0;
            if (hasPigment) {
                const TVector3 q = TransformPoint(*layer, p);
                if (!LayerValue(prepared, q, value, failure)) {
                    if (!Cancelled(cancel)) {
                        ReportFailure(warnings, entry, 0, &q, std::move(failure));
                    }
                    return false;
                }
            }
            buffer[j * columns + i] = value;
            p = p + columnStep;
        }
    }
    return true;
}

}  // namespace pelmar
