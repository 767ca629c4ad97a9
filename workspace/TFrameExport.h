#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "texture/TPreparedColorMap.h"  // TRenderColor
#include "texture/TTextureEntry.h"
#include "texture/TVector3.h"
#include "workspace/TRowSink.h"

namespace pelmar {

class TRenderThreadPool;
class TTextureRenderer;
class TTextureWarnings;

// How the samples of the images are laid out: as a PNG file stores them
// (RGB, 16-bit samples high byte first), or as a program holds a picture in
// memory (RGBA bytes with alpha 255, 16-bit samples and floats in the
// machine's own order).
enum class TSampleLayout {
    Png,
    Memory,
};

// How a frame is drawn and which images are made of it.
struct TExportSettings {
    int width = 256;
    int height = 256;
    double spacing = 0.015;      // texture units between neighbouring pixels
    double viewSpacing = 0.015;  // between pixels of the viewer's view: the normal map's unit
    bool reference = false;      // the one-thread reference renderer instead of the fast path
    bool tile = false;           // the image wraps without a seam
    bool color = true;           // the colour image is drawn
    int bits = 8;                // of the colour image: 8 or 16, or 32 for floats (Memory only)
    bool heightMap = false;
    std::optional<double> normalStrength;  // a normal map with this strength
    TSampleLayout layout = TSampleLayout::Png;
    int threads = 1;  // that compress the images
};

// The files of one frame; an empty name is not written.
struct TExportPaths {
    std::string color;
    std::string height;
    std::string normal;
};

// The rows of an image into a buffer of the image's size, row after row.
class TBufferRows final : public TRowSink {
public:
    explicit TBufferRows(std::span<std::uint8_t> image) noexcept : image_(image) {}
    [[nodiscard]] bool AddRows(std::span<const std::uint8_t> rows, std::string& error) override;

private:
    std::span<std::uint8_t> image_;  // not owned
    std::size_t filled_ = 0;         // bytes given so far
};

// The images of one frame that go to sinks (not owned); null: not kept.
struct TExportSinks {
    TRowSink* color = nullptr;
    TRowSink* height = nullptr;
    TRowSink* normal = nullptr;
};

// The bytes of a row of each image, for the settings.
[[nodiscard]] std::size_t ColorRowBytes(const TExportSettings& settings) noexcept;
[[nodiscard]] std::size_t HeightRowBytes(const TExportSettings& settings) noexcept;
[[nodiscard]] std::size_t NormalRowBytes(const TExportSettings& settings) noexcept;

// Draws frames band by band, top row first, and streams each band into its
// files while the next is drawn, so that no image is ever held whole.
//
// Seamless tiles: the image of W x H pixels is made from the frame at its
// point p and at p moved one image width (W column steps), one image height
// (H row steps) and both. Pixel (i, j), j counted from the bottom row, with
// u = i / W and v = j / H, is
//     v (u f(p) + (1 - u) f(p + width)) + (1 - v) (u f(p + height) + (1 - u) f(p + width + height))
// so that column W (one past the right edge) would equal column 0 and row H
// row 0: the right edge runs on into the left, the top into the bottom. The
// colour images blend colours, the height map values. It costs four frames'
// work, and the middle of the tile, where four unrelated samples are
// averaged, has less contrast than its edges.
//
// Height map: the first layer's pattern value where its colour map looks it
// up (in 0..1: the fraction above 1, mirrored below 0), as 16-bit grey. Normal map: from those
// heights, the slope by central differences (wrapping round for tiles, one-sided at the edges
// otherwise), measured as the height change over one pixel of the viewer's 256 x 256 view and
// multiplied by the strength; n = (-sx, -sy, 1) normalised, +x to the right, +y up the image, +z
// out of the surface, each component c stored as (c + 1) / 2 x 255 rounded: flat is (128, 128,
// 255).
class TFrameExport final {
public:
    TFrameExport(const TExportSettings& settings, TTextureRenderer& renderer,
                 TTextureWarnings& warnings);
    ~TFrameExport();

    // Draws the frame of entry whose bottom-left pixel shows start, and, when
    // paths is given, writes its images. rowsDone is told the rows of each
    // band as it is finished. A frame the renderer refuses (shown through the
    // warnings, once per frame) is written black. False with error set when
    // an image cannot be written: no image of the frame is then left half
    // written, and those not yet complete are absent. False with
    // PatternFailed() when a pattern function failed (reported through the
    // warnings): then no image of the frame is written at all. False with
    // Cancelled() when the renderer's cancel token stopped the frame (seen
    // between bands and inside them): no image is written either, and
    // nothing is reported.
    bool Export(const TTextureEntry& entry, const TVector3& start, const TExportPaths* paths,
                const std::function<void(int rows)>& rowsDone, std::string& error);
    // The same frame, its images given to sinks instead of files: what the
    // settings ask for is drawn, what has a sink is handed to it.
    bool Export(const TTextureEntry& entry, const TVector3& start, const TExportSinks& sinks,
                const std::function<void(int rows)>& rowsDone, std::string& error);
    // Whether the last Export ended because a pattern function failed.
    [[nodiscard]] bool PatternFailed() const noexcept { return patternFailed_; }
    // Whether the renderer refused the last Export's frame (drawn black).
    [[nodiscard]] bool Refused() const noexcept { return refused_; }
    // Whether the renderer's cancel token stopped the last Export.
    [[nodiscard]] bool Cancelled() const noexcept { return cancelled_; }

private:
    class TFrame;

    // The frame's bands from the top, each handed to the images when
    // writing; rowsDone told after each.
    bool Draw(TFrame& frame, bool writing, const std::function<void(int rows)>& rowsDone,
              std::string& error);

    TExportSettings settings_;
    std::unique_ptr<TRenderThreadPool> compressors_;  // owned; null for one thread
    TTextureRenderer& renderer_;                      // not owned
    TTextureWarnings& warnings_;                      // not owned
    bool patternFailed_ = false;                      // see PatternFailed
    bool refused_ = false;                            // see Refused
    bool cancelled_ = false;                          // see Cancelled
};

// A colour's three components as 16-bit samples, high byte first, into out.
void PutRgb16(const TRenderColor& color, unsigned char* out) noexcept;

// The normal map's pixel of slope (sx, sy): see TFrameExport.
void PutNormal(double sx, double sy, unsigned char* out) noexcept;

}  // namespace pelmar
