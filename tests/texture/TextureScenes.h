#pragma once

// Fixed textures and frames shared by the renderer's tests and benchmarks.
// Changing a scene changes the golden checksums recorded in
// RenderTexture_test.cpp: do it only on purpose.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tests/PixelChecksum.h"
#include "texture/RenderTexture.h"
#include "texture/TMatrix4.h"
#include "texture/TTextureEntry.h"
#include "texture/TTextureRenderer.h"
#include "texture/TTextureWarnings.h"
#include "texture/TVector3.h"

namespace scenes {

// The viewer's frame: 256 x 256 pixels, centred on x = y = 0 at depth z,
// neighbouring pixels kZoom apart.
inline constexpr int kFrameSize = 256;
inline constexpr double kZoom = 0.015;

struct TFrame {
    TVector3 start;
    TVector3 columnStep;
    TVector3 rowStep;
};

inline TFrame ViewerFrame(double depth) {
    return TFrame{TVector3{-128 * kZoom, -128 * kZoom, depth}, TVector3{kZoom, 0.0, 0.0},
                  TVector3{0.0, kZoom, 0.0}};
}

inline TColor Rgb(float red, float green, float blue, float filter = 0.0F) {
    return TColor{red, green, blue, filter, 0.0F};
}

// One color_map_ call: from starts the interval, to is stored but unused.
struct TMapPair {
    float from;
    float to;
    TColor start;
    TColor end;
};

// One closed group made of color_map_ calls.
inline TColorMapGroup Group(std::initializer_list<TMapPair> pairs) {
    TColorMapGroup group;
    for (const TMapPair& pair : pairs) {
        group.entries.push_back(TColorMapEntry{pair.from, pair.start});
        group.entries.push_back(TColorMapEntry{pair.to, pair.end});
    }
    return group;
}

inline TPigment GranitePigment(TColorMapGroup group) {
    TPigment pigment;
    pigment.colorMap.push_back(std::move(group));
    pigment.pattern.kind = TPatternKind::PatternGranite;
    return pigment;
}

inline TPigment MarblePigment(TColorMapGroup group, double turbulence, std::int32_t octaves,
                              float lambda, float omega) {
    TPigment pigment;
    pigment.colorMap.push_back(std::move(group));
    pigment.pattern.kind = TPatternKind::PatternMarble;
    pigment.pattern.turbulence = TVector3{turbulence, turbulence, turbulence};
    pigment.pattern.octaves = octaves;
    pigment.pattern.lambda = lambda;
    pigment.pattern.omega = omega;
    return pigment;
}

// A plain pigment as the texture object makes it: one pair 0 .. 1.01 (single
// precision) of the same colour.
inline TPigment PlainPigment(TColor color) {
    TPigment pigment;
    pigment.colorMap.push_back(Group({{0.0F, 1.01F, color, color}}));
    pigment.pattern.kind = TPatternKind::PatternPlain;
    return pigment;
}

inline TTextureLayer Layer(TPigment pigment, TMatrix4 transform = IdentityMatrix()) {
    TTextureLayer layer;
    layer.transform = transform;
    layer.pigments.push_back(std::move(pigment));
    return layer;
}

inline TTextureEntry Entry(std::string name, std::vector<TTextureLayer> layers) {
    return TTextureEntry{std::move(name), std::move(layers)};
}

// Grey stone: light, mid and dark greys with a warm highlight.
inline TPigment StonePigment() {
    return GranitePigment(Group({
        {0.0F, 0.3F, Rgb(0.95F, 0.95F, 0.95F), Rgb(0.6F, 0.6F, 0.62F)},
        {0.3F, 0.6F, Rgb(0.6F, 0.6F, 0.62F), Rgb(0.2F, 0.2F, 0.25F)},
        {0.6F, 1.0F, Rgb(0.2F, 0.2F, 0.25F), Rgb(0.9F, 0.8F, 0.7F)},
    }));
}

// White marble with dark red veins: octaves 6, lambda 2, omega 0.5, turbulence 0.5.
inline TPigment VeinedMarblePigment() {
    return MarblePigment(Group({
                             {0.0F, 0.5F, Rgb(0.95F, 0.93F, 0.9F), Rgb(0.5F, 0.1F, 0.1F)},
                             {0.5F, 1.0F, Rgb(0.5F, 0.1F, 0.1F), Rgb(0.95F, 0.93F, 0.9F)},
                         }),
                         0.5, 6, 2.0F, 0.5F);
}

// Blue bands whose filter runs from fully clear to mostly opaque, for laying
// over another layer.
inline TPigment GlazePigment() {
    return MarblePigment(Group({
                             {0.0F, 0.5F, Rgb(0.1F, 0.2F, 0.9F, 1.0F), Rgb(0.1F, 0.3F, 0.8F, 0.2F)},
                             {0.5F, 1.0F, Rgb(0.1F, 0.3F, 0.8F, 0.2F), Rgb(0.1F, 0.2F, 0.9F, 1.0F)},
                         }),
                         0.5, 6, 2.0F, 0.5F);
}

// (a) One granite layer.
inline TTextureEntry GraniteScene() {
    return Entry("T_Stone1", {Layer(StonePigment())});
}

// (b) One marble layer with turbulence and octaves.
inline TTextureEntry MarbleScene() {
    return Entry("T_Marble", {Layer(VeinedMarblePigment())});
}

// Granite seen through a marble glaze whose filter varies.
inline TTextureEntry FilterScene() {
    return Entry("T_Glazed", {Layer(StonePigment()), Layer(GlazePigment())});
}

// Marble drawn twice as large and turned by 30 degrees about z and 10 about x,
// built as the texture object builds it: the scale, then the rotations, each
// multiplied onto the pending (inverse) transform.
inline TTextureEntry TransformedScene() {
    constexpr double kPi = 3.14159265358979323846;
    TMatrix4 transform = IdentityMatrix();
    TMatrix4 step;
    MatrixScale(step, 0.5, 0.5, 0.5);
    MatrixMultiply(transform, transform, step);
    MatrixRotateX(step, 10.0 * kPi / 180.0);
    MatrixMultiply(transform, transform, step);
    MatrixRotateZ(step, 30.0 * kPi / 180.0);
    MatrixMultiply(transform, transform, step);
    return Entry("T_Turned", {Layer(VeinedMarblePigment(), transform)});
}

// (c) Granite, marble over it, and a plain half-clear tint over both.
inline TTextureEntry ThreeLayerScene() {
    return Entry("T_Three", {Layer(StonePigment()), Layer(GlazePigment()),
                             Layer(PlainPigment(Rgb(0.8F, 0.6F, 0.2F, 0.5F)))});
}

// A way to render a frame: RenderTexture's arguments without the warnings.
using TRenderer = std::function<void(const TVector3&, const TVector3&, const TVector3&,
                                     const TTextureEntry&, std::span<std::uint32_t>, int, int)>;

// The fast path on the calling thread alone. Warnings (the scenes raise
// none) go to standard error.
inline void RenderFast(const TVector3& start, const TVector3& columnStep, const TVector3& rowStep,
                       const TTextureEntry& entry, std::span<std::uint32_t> buffer, int width,
                       int height) {
    TTextureWarnings warnings;
    RenderTexture(start, columnStep, rowStep, entry, buffer, width, height, warnings);
}

// The reference renderer, warnings to standard error.
inline void RenderReference(const TVector3& start, const TVector3& columnStep,
                            const TVector3& rowStep, const TTextureEntry& entry,
                            std::span<std::uint32_t> buffer, int width, int height) {
    TTextureWarnings warnings;
    RenderTextureReference(start, columnStep, rowStep, entry, buffer, width, height, warnings);
}

// The fast path on renderer's threads (renderer not owned, must outlive the
// result), warnings to standard error.
inline TRenderer PooledRenderer(TTextureRenderer& renderer) {
    return [&renderer](const TVector3& start, const TVector3& columnStep, const TVector3& rowStep,
                       const TTextureEntry& entry, std::span<std::uint32_t> buffer, int width,
                       int height) {
        TTextureWarnings warnings;
        renderer.Render(start, columnStep, rowStep, entry, buffer, width, height, warnings);
    };
}

// One viewer frame of the entry at the given depth.
inline std::vector<std::uint32_t> RenderFrame(const TTextureEntry& entry, double depth,
                                              const TRenderer& renderer = &RenderFast) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kFrameSize) * kFrameSize, 0);
    const TFrame frame = ViewerFrame(depth);
    renderer(frame.start, frame.columnStep, frame.rowStep, entry, pixels, kFrameSize, kFrameSize);
    return pixels;
}

using test_support::Checksum;

}  // namespace scenes
