#pragma once

#include <cstdint>
#include <span>

#include "texture/TPreparedColorMap.h"
#include "texture/TTextureEntry.h"
#include "texture/TVector3.h"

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
// has a kind other than plain, granite or marble is reported in a message
// box ("Typeがおかしいです．", caption "Typeの指定") and the buffer is left
// untouched; the same happens on every call with that texture.
//
// The rows are shared out among a pool of threads (SetRenderThreadCount)
// that is started once and reused for every frame; the call returns when
// every pixel is written, shows its message box on the calling thread before
// any work starts, and gives the same pixels for every thread count. Calls
// from different threads are served one after the other.
void RenderTexture(const TVector3& start, const TVector3& columnStep, const TVector3& rowStep,
                   const TTextureEntry& entry, std::span<std::uint32_t> buffer, int width,
                   int height);

// The straightforward scalar renderer that RenderTexture must match pixel
// for pixel, whatever faster path it takes. Same contract, one thread.
// Thread-compatible: it reads the noise tables and its arguments only.
void RenderTextureReference(const TVector3& start, const TVector3& columnStep,
                            const TVector3& rowStep, const TTextureEntry& entry,
                            std::span<std::uint32_t> buffer, int width, int height);

// The most threads RenderTexture uses, whatever is asked for.
inline constexpr int kMaxRenderThreads = 256;

// Sets the number of threads RenderTexture uses, the calling thread
// included. 0 or less means one per processor core
// (std::thread::hardware_concurrency), the default; counts above
// kMaxRenderThreads are reduced to it. Takes effect with the next frame; the
// workers are started then and kept until the count changes or the program
// ends.
void SetRenderThreadCount(int count);

// The number of threads the next frame will use (at least 1).
[[nodiscard]] int GetRenderThreadCount();

// One colour component as a byte of a pixel: (x * 255 truncated toward zero)
// AND 255, so 1.2 gives 50 and -0.1 gives 231; infinite or NaN gives 0.
[[nodiscard]] std::uint32_t PackComponent(double x) noexcept;

// A colour as 0x00RRGGBB; filter is not part of the pixel.
[[nodiscard]] std::uint32_t PackPixel(const TRenderColor& color) noexcept;
