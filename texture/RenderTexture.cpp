#include "texture/RenderTexture.h"

#include <cstddef>
#include <vector>

#include "platform/TMessageBox.h"
#include "platform/Truncate.h"
#include "texture/Patterns.h"

namespace {

// What a layer without any pigment contributes: black, and fully see-through
// when laid over other layers.
constexpr TRenderColor kNoPigmentColor{0.0, 0.0, 0.0, 1.0};

[[nodiscard]] bool IsRenderableKind(TPatternKind kind) {
    return kind == TPatternKind::PatternPlain || kind == TPatternKind::PatternGranite ||
           kind == TPatternKind::PatternMarble;
}

// The point as a row vector times the upper-left 3 x 3 block of m.
[[nodiscard]] inline TVector3 TransformPoint(const TMatrix4& m, const TVector3& p) {
    return TVector3{(m(2, 0) * p.z + m(1, 0) * p.y) + m(0, 0) * p.x,
                    (m(2, 1) * p.z + m(1, 1) * p.y) + m(0, 1) * p.x,
                    (m(2, 2) * p.z + m(1, 2) * p.y) + m(0, 2) * p.x};
}

// One layer as the pixel loop sees it, decided once per call.
struct TPreparedLayer {
    const TMatrix4* transform;  // not owned: the entry's layer
    bool hasPigment;            // false: the layer contributes kNoPigmentColor
    TPreparedColorMap map;      // owned; the first pigment's map (empty without pigment)
};

// The colour of one layer at rendered point p. The kind was checked before
// the pixel loop, so only the three renderable kinds arrive here.
[[nodiscard]] TRenderColor LayerColor(const TPreparedLayer& layer, const TVector3& p) {
    if (!layer.hasPigment) {
        return kNoPigmentColor;
    }
    const TVector3 q = TransformPoint(*layer.transform, p);
    double v = kPlainPatternValue;
    switch (layer.map.pattern.kind) {
        case TPatternKind::PatternGranite:
            v = Granite(q);
            break;
        case TPatternKind::PatternMarble:
            v = Marble(q, layer.map.pattern);
            break;
        default:  // PatternPlain
            break;
    }
    return EvaluateColorMap(v, layer.map);
}

}  // namespace

std::uint32_t PackComponent(double x) noexcept {
    return static_cast<std::uint32_t>(TruncateToInt32(x * 255.0)) & 255U;
}

std::uint32_t PackPixel(const TRenderColor& color) noexcept {
    return (PackComponent(color.red) << 16) | (PackComponent(color.green) << 8) |
           PackComponent(color.blue);
}

void RenderTextureReference(const TVector3& start, const TVector3& columnStep,
                            const TVector3& rowStep, const TTextureEntry& entry,
                            std::span<std::uint32_t> buffer, int width, int height) {
    if (width <= 0 || height <= 0) {
        return;
    }
    const auto columns = static_cast<std::size_t>(width);
    const auto rows = static_cast<std::size_t>(height);
    if (buffer.size() / columns < rows) {
        return;
    }

    // 1. Check every layer's first pigment before anything is written: a bad
    //    kind would stop the frame at its first pixel anyway.
    for (const TTextureLayer& layer : entry.layers) {
        if (!layer.pigments.empty() && !IsRenderableKind(layer.pigments.front().pattern.kind)) {
            ShowMessageBox("Typeの指定", "Typeがおかしいです．");
            return;
        }
    }

    // 2. Prepare each layer's colour map once for the whole frame.
    std::vector<TPreparedLayer> layers;
    layers.reserve(entry.layers.size());
    for (const TTextureLayer& layer : entry.layers) {
        const bool hasPigment = !layer.pigments.empty();
        layers.push_back(TPreparedLayer{
            &layer.transform, hasPigment,
            hasPigment ? PrepareColorMap(layer.pigments.front()) : TPreparedColorMap{}});
    }

    // 3. Sample row by row, combining the layers front to back. acc is set
    //    once per call; the first layer overwrites it at every pixel, so an
    //    entry without layers gives black.
    TRenderColor acc{};
    TVector3 rowStart = start;
    for (std::size_t j = 0; j < rows; ++j) {
        TVector3 p = rowStart;
        rowStart = rowStart + rowStep;
        std::uint32_t* row = buffer.data() + j * columns;
        for (std::size_t i = 0; i < columns; ++i) {
            for (std::size_t k = 0; k < layers.size(); ++k) {
                const TRenderColor l = LayerColor(layers[k], p);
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
            row[i] = PackPixel(acc);
            p = p + columnStep;
        }
    }
}

void RenderTexture(const TVector3& start, const TVector3& columnStep, const TVector3& rowStep,
                   const TTextureEntry& entry, std::span<std::uint32_t> buffer, int width,
                   int height) {
    RenderTextureReference(start, columnStep, rowStep, entry, buffer, width, height);
}
