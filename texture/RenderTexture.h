#pragma once

#include <cstdint>
#include <span>

#include "texture/TPreparedColorMap.h"
#include "texture/TTextureEntry.h"
#include "texture/TVector3.h"

namespace pelmar {

class TCancelToken;
class TRenderThreadPool;
class TTextureWarnings;

// Renders one texture into a buffer of 0x00RRGGBB pixels.
//
// The buffer has width columns and height rows, row-major: pixel (i, j) is
// buffer[j * width + i] and shows the point start + i x columnStep +
// j x rowStep (accumulated step by step), transformed per layer. Per pixel,
// each layer's first pigment gives a colour; the first layer sets it, every
// later layer is laid over it through its filter. Components are packed as
// (x * 255 truncated) AND 255, without clamping.
//
// Nothing is written when width or height is not positive, or when the
// buffer holds fewer than width x height pixels. A layer whose first pigment
// has a kind other than plain, granite or marble is shown through warnings
// ("Typeがおかしいです．", caption "Typeの指定") and the buffer is left
// untouched; the same happens on every call with that texture. The result
// says whether the frame was drawn.
//
// A layer may draw a pattern function (TPatternFunction), which each thread
// calls through a caller of its own, point by point. A function that fails
// at a point ends the frame: the failure at the first failing point in
// row-major order (at one point, the lowest layer's) is reported through
// warnings (ReportPatternFailure) with a line naming the texture, the layer
// and the point, whatever the pool; what was drawn before stays written,
// and the result is false (see HasScriptLayer).
//
// With a pool the rows are shared out among its threads, the calling thread
// included; without one the calling thread renders alone. The call returns
// when every pixel is written, shows its warning on the calling thread
// before any work starts, and gives the same pixels whatever the pool. The
// pool must not be running another frame meanwhile (TTextureRenderer owns
// one and serialises its frames). Other than the pool and the warnings the
// call reads only its arguments and fixed tables: calls with different
// pools may run at once.
//
// A frame given a cancel token (not owned; null for none) stops when the
// token asks it to, from any thread: every thread looks between its blocks
// of rows, and a pattern function at its evaluation steps (TStepBudget),
// so that even a row of a slow function stops within a fraction of a
// millisecond. A frame so stopped returns false with no report: the rows it
// finished are written, the others are not (the caller tells it from a
// failure by its token). A frame the token did not stop has the same pixels
// as without one.
bool RenderTexture(const TVector3& start, const TVector3& columnStep, const TVector3& rowStep,
                   const TTextureEntry& entry, std::span<std::uint32_t> buffer, int width,
                   int height, TTextureWarnings& warnings, TRenderThreadPool* pool = nullptr,
                   const TCancelToken* cancel = nullptr);

// The straightforward scalar renderer that RenderTexture must match pixel
// for pixel, whatever faster path it takes. Same contract, one thread, which
// looks at the cancel token between rows.
// Reads the noise tables and its arguments only, and shows its warning
// through warnings.
bool RenderTextureReference(const TVector3& start, const TVector3& columnStep,
                            const TVector3& rowStep, const TTextureEntry& entry,
                            std::span<std::uint32_t> buffer, int width, int height,
                            TTextureWarnings& warnings, const TCancelToken* cancel = nullptr);

// The reference renderer's colours before they are packed into pixels:
// the same points and arithmetic, each pixel the colour PackPixel would
// pack (its filter included), a component that is not a number as the quiet
// NaN. False when nothing was drawn, as above.
bool RenderTextureColors(const TVector3& start, const TVector3& columnStep, const TVector3& rowStep,
                         const TTextureEntry& entry, std::span<TRenderColor> buffer, int width,
                         int height, TTextureWarnings& warnings,
                         const TCancelToken* cancel = nullptr);

// The fast path's colours before they are packed (RenderTexture's contract
// otherwise): red, green and blue bit for bit those of RenderTextureColors;
// the filter, which no pixel shows, is 0.
bool RenderTextureFastColors(const TVector3& start, const TVector3& columnStep,
                             const TVector3& rowStep, const TTextureEntry& entry,
                             std::span<TRenderColor> buffer, int width, int height,
                             TTextureWarnings& warnings, TRenderThreadPool* pool = nullptr,
                             const TCancelToken* cancel = nullptr);

// The value of the pattern of the entry's first layer at every point, what
// that layer's colour map looks up: the points and their transform as
// RenderTexture's, the fast path's values bit for bit those of
// RenderPatternValuesReference. A plain layer gives its constant value; an
// entry without layers, or a first layer without pigment, gives 0. The
// frame check and its warning are RenderTexture's; false when nothing was
// written.
bool RenderPatternValues(const TVector3& start, const TVector3& columnStep, const TVector3& rowStep,
                         const TTextureEntry& entry, std::span<double> buffer, int width,
                         int height, TTextureWarnings& warnings, TRenderThreadPool* pool = nullptr,
                         const TCancelToken* cancel = nullptr);

// The same values, point by point through PatternValue, on one thread.
bool RenderPatternValuesReference(const TVector3& start, const TVector3& columnStep,
                                  const TVector3& rowStep, const TTextureEntry& entry,
                                  std::span<double> buffer, int width, int height,
                                  TTextureWarnings& warnings,
                                  const TCancelToken* cancel = nullptr);

// Whether a layer of the entry draws a pattern function (TPatternFunction),
// which may fail while the frame is drawn: the renderers then return false
// with the rows drawn so far written, so a caller that must keep its last
// good picture draws such an entry into a buffer of its own.
[[nodiscard]] bool HasScriptLayer(const TTextureEntry& entry) noexcept;

// One colour component as a byte of a pixel: (x * 255 truncated toward zero)
// AND 255, so 1.2 gives 50 and -0.1 gives 231; infinite or NaN gives 0.
[[nodiscard]] std::uint32_t PackComponent(double x) noexcept;

// A colour as 0x00RRGGBB; filter is not part of the pixel.
[[nodiscard]] std::uint32_t PackPixel(const TRenderColor& color) noexcept;

}  // namespace pelmar
