// Time of one 256 x 256 viewer frame per scene:
//   pelmar_texture_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tests/texture/TextureScenes.h"
#include "texture/Noise.h"
#include "texture/RenderTexture.h"

namespace {

using scenes::kFrameSize;

void RenderFrames(benchmark::State& state, const TTextureEntry& entry,
                  void (*renderer)(const TVector3&, const TVector3&, const TVector3&,
                                   const TTextureEntry&, std::span<std::uint32_t>, int, int)) {
    InitNoise();
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kFrameSize) * kFrameSize);
    double depth = 0.0;
    for (auto _ : state) {
        // The viewer's drift: every frame one zoom step deeper.
        const scenes::TFrame frame = scenes::ViewerFrame(depth);
        renderer(frame.start, frame.columnStep, frame.rowStep, entry, pixels, kFrameSize,
                 kFrameSize);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
        depth += scenes::kZoom;
    }
    state.SetItemsProcessed(state.iterations() * kFrameSize * kFrameSize);
    ReleaseNoise();
}

void BM_Granite(benchmark::State& state) {
    RenderFrames(state, scenes::GraniteScene(), &RenderTexture);
}
void BM_Marble(benchmark::State& state) {
    RenderFrames(state, scenes::MarbleScene(), &RenderTexture);
}
void BM_ThreeLayers(benchmark::State& state) {
    RenderFrames(state, scenes::ThreeLayerScene(), &RenderTexture);
}

BENCHMARK(BM_Granite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Marble)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreeLayers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
