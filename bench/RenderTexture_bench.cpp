// One 256 x 256 viewer frame per scene, rendered by the reference renderer
// and by RenderTexture (the fast path), side by side in one run; at the end a
// table gives the median time of each and their ratio.
//
//   pelmar_texture_bench                       all scenes, both renderers
//   pelmar_texture_bench --benchmark_filter=Granite
//
// Repetitions are interleaved at random so that a load that comes and goes
// on a shared machine touches both renderers alike; the ratio of the medians
// is the figure to read. Real (wall-clock) time is measured, since the fast
// path uses every core (RenderTexture's default thread count).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/texture/TextureScenes.h"
#include "texture/Noise.h"
#include "texture/RenderKernels.h"
#include "texture/RenderTexture.h"

namespace {

using scenes::kFrameSize;

void RenderFrames(benchmark::State& state, const TTextureEntry& entry, scenes::TRenderer renderer) {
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
    if (renderer == &RenderTexture) {
        state.counters["threads"] = GetRenderThreadCount();
    }
    ReleaseNoise();
}

void BM_Granite_Reference(benchmark::State& state) {
    RenderFrames(state, scenes::GraniteScene(), &RenderTextureReference);
}
void BM_Granite_Fast(benchmark::State& state) {
    RenderFrames(state, scenes::GraniteScene(), &RenderTexture);
}
void BM_Marble_Reference(benchmark::State& state) {
    RenderFrames(state, scenes::MarbleScene(), &RenderTextureReference);
}
void BM_Marble_Fast(benchmark::State& state) {
    RenderFrames(state, scenes::MarbleScene(), &RenderTexture);
}
void BM_ThreeLayers_Reference(benchmark::State& state) {
    RenderFrames(state, scenes::ThreeLayerScene(), &RenderTextureReference);
}
void BM_ThreeLayers_Fast(benchmark::State& state) {
    RenderFrames(state, scenes::ThreeLayerScene(), &RenderTexture);
}

// The fast path on one thread: what the kernels alone gain.
void BM_ThreeLayers_FastOneThread(benchmark::State& state) {
    const int threads = GetRenderThreadCount();
    SetRenderThreadCount(1);
    RenderFrames(state, scenes::ThreeLayerScene(), &RenderTexture);
    SetRenderThreadCount(threads);
}

constexpr int kRepetitions = 9;

BENCHMARK(BM_Granite_Reference)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(kRepetitions);
BENCHMARK(BM_Granite_Fast)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions);
BENCHMARK(BM_Marble_Reference)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(kRepetitions);
BENCHMARK(BM_Marble_Fast)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions);
BENCHMARK(BM_ThreeLayers_Reference)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(kRepetitions);
BENCHMARK(BM_ThreeLayers_Fast)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(kRepetitions);
BENCHMARK(BM_ThreeLayers_FastOneThread)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(kRepetitions);

// The console report, plus the median real time of every benchmark kept for
// the table of ratios.
class TRatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> medians;  // function name -> median real time in ms
};

void PrintRatios(const std::map<std::string, double>& medians) {
    const char* const scenes[] = {"Granite", "Marble", "ThreeLayers"};
    std::printf("\n%-12s %14s %10s %8s %8s   (medians, %s kernel)\n", "scene", "reference ms",
                "fast ms", "ratio", "threads",
                GetRenderKernel() == TRenderKernel::Avx512 ? "avx512"
                : GetRenderKernel() == TRenderKernel::Avx2 ? "avx2"
                                                           : "portable");
    for (const char* scene : scenes) {
        const auto reference = medians.find(std::string("BM_") + scene + "_Reference");
        const auto fast = medians.find(std::string("BM_") + scene + "_Fast");
        if (reference == medians.end() || fast == medians.end() || fast->second <= 0.0) {
            continue;
        }
        std::printf("%-12s %14.3f %10.3f %8.2f %8d\n", scene, reference->second, fast->second,
                    reference->second / fast->second, GetRenderThreadCount());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Interleave the repetitions unless the command line says otherwise.
    std::vector<char*> arguments(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave.data());
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) {
        return 1;
    }
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintRatios(reporter.medians);
    return 0;
}
