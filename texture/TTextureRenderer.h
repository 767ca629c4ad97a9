#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "texture/TPreparedColorMap.h"  // TRenderColor
#include "texture/TTextureEntry.h"
#include "texture/TVector3.h"

namespace pelmar {

class TCancelToken;
class TRenderThreadPool;
class TTextureWarnings;

// The most threads a renderer uses, whatever is asked for.
inline constexpr int kMaxRenderThreads = 256;

// Renders frames with a pool of threads of its own, started on the first
// frame and reused for every later one (RenderTexture with the pool).
//
// Each renderer has its own pool and thread count, so two renderers may
// render at once without waiting for each other. Calls to one renderer from
// different threads are served one after the other.
class TTextureRenderer final {
public:
    // One thread per processor core.
    TTextureRenderer();
    // threadCount as for SetThreadCount.
    explicit TTextureRenderer(int threadCount);
    ~TTextureRenderer();

    TTextureRenderer(const TTextureRenderer&) = delete;
    TTextureRenderer& operator=(const TTextureRenderer&) = delete;

    // Sets the number of threads a frame uses, the calling thread included.
    // 0 or less means one per processor core (std::thread::hardware_concurrency);
    // counts above kMaxRenderThreads are reduced to it. Takes effect with the
    // next frame; the workers are started then and kept until the count
    // changes or the renderer is destroyed.
    void SetThreadCount(int count);

    // The number of threads the next frame will use (at least 1).
    [[nodiscard]] int ThreadCount() const;

    // The token that stops this renderer's frames (RenderTexture's cancel),
    // not owned; null (the default) for frames that run to their end. Set
    // while no frame is drawn; the token may be used from any thread.
    void SetCancelToken(const TCancelToken* token) noexcept { cancel_ = token; }
    [[nodiscard]] const TCancelToken* CancelToken() const noexcept { return cancel_; }

    // RenderTexture (RenderTexture.h) on this renderer's pool: the same
    // pixels for every thread count; a bad pattern kind is shown through
    // warnings on the calling thread before any work starts, a pattern
    // function's failure after the frame. False when the frame was not
    // drawn (as RenderTexture), also when the cancel token stopped it.
    bool Render(const TVector3& start, const TVector3& columnStep, const TVector3& rowStep,
                const TTextureEntry& entry, std::span<std::uint32_t> buffer, int width, int height,
                TTextureWarnings& warnings);

    // The same frame's colours before they are packed
    // (RenderTextureFastColors): what a deeper image format is made from.
    bool RenderColors(const TVector3& start, const TVector3& columnStep, const TVector3& rowStep,
                      const TTextureEntry& entry, std::span<TRenderColor> buffer, int width,
                      int height, TTextureWarnings& warnings);

    // The first layer's pattern values of the same frame
    // (RenderPatternValues): what a height map is made from.
    bool RenderPatternValues(const TVector3& start, const TVector3& columnStep,
                             const TVector3& rowStep, const TTextureEntry& entry,
                             std::span<double> buffer, int width, int height,
                             TTextureWarnings& warnings);

private:
    // The pool for the requested thread count, made or remade as needed;
    // mutex_ held.
    TRenderThreadPool* Pool();

    mutable std::mutex mutex_;                 // held for a whole frame, and to change the count
    int requestedThreads_ = 0;                 // guarded; 0 or less: one per core
    std::unique_ptr<TRenderThreadPool> pool_;  // owned, guarded; made on the first frame
    int poolThreads_ = 0;  // guarded; the count pool_ was made for (it may have got fewer threads)
    const TCancelToken* cancel_ = nullptr;  // not owned; stops the frames, or null
};

}  // namespace pelmar
