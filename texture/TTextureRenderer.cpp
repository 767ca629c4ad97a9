/*
 * Draws frames by handing them to the free render functions together with a thread pool that is
 * made on demand and reused. Each render method holds the mutex until its frame ends, because the
 * pool does not lock against concurrent runs and must not be replaced while a frame uses it. The
 * pool is remade when the effective thread count differs from the one it was made for.
 */
#include "texture/TTextureRenderer.h"

#include <algorithm>
#include <thread>

#include "texture/RenderTexture.h"
#include "texture/TRenderThreadPool.h"

namespace pelmar {

namespace {

[[nodiscard]] int EffectiveThreadCount(int requested) {
    if (requested <= 0) {
        // hardware_concurrency may return 0 when the count is unknown; the clamp below then gives
        // 1. With 8 cores, a request of 0 gives 8, and a request of 1000 gives 256.
        requested = static_cast<int>(std::min(std::thread::hardware_concurrency(), 1024U));
    }
    return std::clamp(requested, 1, kMaxRenderThreads);
}

}  // namespace

TTextureRenderer::TTextureRenderer() = default;

TTextureRenderer::TTextureRenderer(int threadCount) : requestedThreads_(threadCount) {}

// Defined here because the header only forward-declares TRenderThreadPool, and unique_ptr needs
// the complete type to delete it.
TTextureRenderer::~TTextureRenderer() = default;

void TTextureRenderer::SetThreadCount(int count) {
    const std::lock_guard<std::mutex> lock(mutex_);
    requestedThreads_ = count;
    // Effective counts are compared, so a change from 300 to 256 keeps the pool: both come to 256.
    if (pool_ && poolThreads_ != EffectiveThreadCount(count)) {
        pool_.reset();
    }
}

int TTextureRenderer::ThreadCount() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return EffectiveThreadCount(requestedThreads_);
}

bool TTextureRenderer::Render(const TVector3& start, const TVector3& columnStep,
                              const TVector3& rowStep, const TTextureEntry& entry,
                              std::span<std::uint32_t> buffer, int width, int height,
                              TTextureWarnings& warnings) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return RenderTexture(start, columnStep, rowStep, entry, buffer, width, height, warnings,
                         Pool(), cancel_);
}

bool TTextureRenderer::RenderColors(const TVector3& start, const TVector3& columnStep,
                                    const TVector3& rowStep, const TTextureEntry& entry,
                                    std::span<TRenderColor> buffer, int width, int height,
                                    TTextureWarnings& warnings) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return RenderTextureFastColors(start, columnStep, rowStep, entry, buffer, width, height,
                                   warnings, Pool(), cancel_);
}

bool TTextureRenderer::RenderPatternValues(const TVector3& start, const TVector3& columnStep,
                                           const TVector3& rowStep, const TTextureEntry& entry,
                                           std::span<double> buffer, int width, int height,
                                           TTextureWarnings& warnings) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The qualified name is needed: the member of the same name hides the free function here.
    return pelmar::RenderPatternValues(start, columnStep, rowStep, entry, buffer, width, height,
                                       warnings, Pool(), cancel_);
}

TRenderThreadPool* TTextureRenderer::Pool() {
    const int threads = EffectiveThreadCount(requestedThreads_);
    if (!pool_ || poolThreads_ != threads) {
        // Joins the old workers before new ones start. If making the new pool throws, pool_ stays
        // null and the next frame tries again.
        pool_.reset();
        pool_ = std::make_unique<TRenderThreadPool>(threads);
        poolThreads_ = threads;
    }
    return pool_.get();
}

}  // namespace pelmar
