// One 256 x 256 viewer frame per scene, rendered by the reference renderer
// and by a TTextureRenderer (the fast path), side by side in one run; at the end a
// table gives the median time of each and their ratio. The fast path is also
// timed on one thread (what the kernels alone gain) and, for the three-layer
// scene, with the narrower kernels (what machines without the widest vectors
// get).
//
//   pelmar_texture_bench                       all scenes, both renderers
//   pelmar_texture_bench --benchmark_filter=Granite
//
// Repetitions are interleaved at random so that a load that comes and goes
// on a shared machine touches both renderers alike; the ratio of the medians
// is the figure to read. Real (wall-clock) time is measured, since the fast
// path uses every core (the renderer's default thread count).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/MedianReporter.h"
#include "fixtures/TextureScenes.h"
#include "texture/Patterns.h"
#include "texture/RenderKernels.h"
#include "texture/TTextureRenderer.h"

namespace pelmar {

namespace {

using scenes::kFrameSize;

// Renders frames with renderer; threads is the fast path's thread count
// for the report, 0 for the reference.
void RenderFrames(benchmark::State& state, const TTextureEntry& entry,
                  const scenes::TRenderer& renderer, int threads = 0) {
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
    if (threads > 0) {
        state.counters["threads"] = threads;
    }
}

// How the fast path is run: all cores (the default), one thread, or one of
// the narrower kernels on all cores.
enum class TFastVariant { AllCores, OneThread, Avx2, Portable };

void RenderFast(benchmark::State& state, const TTextureEntry& entry, TFastVariant variant) {
    TTextureRenderer renderer(variant == TFastVariant::OneThread ? 1 : 0);
    const TRenderKernel kernel = GetRenderKernel();
    const TRenderKernel wanted = variant == TFastVariant::Avx2       ? TRenderKernel::Avx2
                                 : variant == TFastVariant::Portable ? TRenderKernel::Portable
                                                                     : kernel;
    if (!SetRenderKernel(wanted)) {
        state.SkipWithError("kernel not supported by this processor");
        return;
    }
    RenderFrames(state, entry, scenes::PooledRenderer(renderer), renderer.ThreadCount());
    SetRenderKernel(kernel);
}

void BM_Granite_Reference(benchmark::State& state) {
    RenderFrames(state, scenes::GraniteScene(), &scenes::RenderReference);
}
void BM_Granite_Fast(benchmark::State& state) {
    RenderFast(state, scenes::GraniteScene(), TFastVariant::AllCores);
}
void BM_Granite_FastOneThread(benchmark::State& state) {
    RenderFast(state, scenes::GraniteScene(), TFastVariant::OneThread);
}
void BM_Marble_Reference(benchmark::State& state) {
    RenderFrames(state, scenes::MarbleScene(), &scenes::RenderReference);
}
void BM_Marble_Fast(benchmark::State& state) {
    RenderFast(state, scenes::MarbleScene(), TFastVariant::AllCores);
}
void BM_Marble_FastOneThread(benchmark::State& state) {
    RenderFast(state, scenes::MarbleScene(), TFastVariant::OneThread);
}
void BM_ThreeLayers_Reference(benchmark::State& state) {
    RenderFrames(state, scenes::ThreeLayerScene(), &scenes::RenderReference);
}
void BM_ThreeLayers_Fast(benchmark::State& state) {
    RenderFast(state, scenes::ThreeLayerScene(), TFastVariant::AllCores);
}
void BM_ThreeLayers_FastOneThread(benchmark::State& state) {
    RenderFast(state, scenes::ThreeLayerScene(), TFastVariant::OneThread);
}
void BM_ThreeLayers_FastAvx2(benchmark::State& state) {
    RenderFast(state, scenes::ThreeLayerScene(), TFastVariant::Avx2);
}
void BM_ThreeLayers_FastPortable(benchmark::State& state) {
    RenderFast(state, scenes::ThreeLayerScene(), TFastVariant::Portable);
}

// One layer of each pattern added beside granite and marble, with the
// veined marble's map and numbers (6 octaves, lambda 2, omega 0.5,
// turbulence 0.5).
struct TPatternScene {
    const char* name;
    TPatternKind kind;
};

constexpr TPatternScene kPatternScenes[] = {
    {"Fbm", TPatternKind::PatternFbm},           {"Ridged", TPatternKind::PatternRidged},
    {"Billow", TPatternKind::PatternBillow},     {"Cells", TPatternKind::PatternCells},
    {"Wood", TPatternKind::PatternWood},         {"Waves", TPatternKind::PatternWaves},
    {"Checker", TPatternKind::PatternChecker},   {"Bricks", TPatternKind::PatternBricks},
    {"Gradient", TPatternKind::PatternGradient},
};

TTextureEntry PatternScene(TPatternKind kind) {
    TPigment pigment = scenes::VeinedMarblePigment();
    pigment.pattern.kind = kind;
    pigment.pattern.mortar = 0.05;
    pigment.pattern.direction = TVector3{0.3, 0.2, 0.1};
    return scenes::Entry("T_Pattern", {scenes::Layer(pigment)});
}

constexpr int kRepetitions = 9;

void Register(const char* name, void (*function)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, function)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(0.2)
        ->Repetitions(kRepetitions);
}

template <class TFunction>
void RegisterLambda(const std::string& name, TFunction function) {
    benchmark::RegisterBenchmark(name.c_str(), function)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(0.2)
        ->Repetitions(kRepetitions);
}

void PrintRatios(const TMedianReporter& reporter) {
    const auto median = [&](const std::string& name) { return reporter.Median(name); };
    std::printf(
        "\nMedians of %d repetitions, milliseconds per 256 x 256 frame; fast path on %d "
        "threads with the %s kernel.\n",
        kRepetitions, TTextureRenderer().ThreadCount(),
        GetRenderKernel() == TRenderKernel::Avx512 ? "avx512"
        : GetRenderKernel() == TRenderKernel::Avx2 ? "avx2"
                                                   : "portable");
    std::printf("%-12s %12s %10s %8s %14s %8s\n", "scene", "reference", "fast", "ratio",
                "fast 1 thread", "ratio");
    for (const char* scene : {"Granite", "Marble", "ThreeLayers"}) {
        const std::string prefix = std::string("BM_") + scene;
        const double reference = median(prefix + "_Reference");
        const double fast = median(prefix + "_Fast");
        const double one = median(prefix + "_FastOneThread");
        if (reference <= 0.0 || fast <= 0.0) {
            continue;
        }
        std::printf("%-12s %12.3f %10.3f %8.2f %14.3f %8.2f\n", scene, reference, fast,
                    reference / fast, one, one > 0.0 ? reference / one : 0.0);
    }
    std::printf("\n%-12s %12s %10s %8s %14s %8s\n", "pattern", "reference", "fast", "ratio",
                "fast 1 thread", "ratio");
    for (const TPatternScene& scene : kPatternScenes) {
        const std::string prefix = std::string("BM_") + scene.name;
        const double reference = median(prefix + "_Reference");
        const double fast = median(prefix + "_Fast");
        const double one = median(prefix + "_FastOneThread");
        if (reference <= 0.0 || fast <= 0.0) {
            continue;
        }
        std::printf("%-12s %12.3f %10.3f %8.2f %14.3f %8.2f\n", scene.name, reference, fast,
                    reference / fast, one, one > 0.0 ? reference / one : 0.0);
    }
    for (const char* kernel : {"Avx2", "Portable"}) {
        const double reference = median("BM_ThreeLayers_Reference");
        const double fast = median(std::string("BM_ThreeLayers_Fast") + kernel);
        if (reference > 0.0 && fast > 0.0) {
            std::printf("ThreeLayers with the %s kernel: %.3f ms, ratio %.2f\n", kernel, fast,
                        reference / fast);
        }
    }
}

}  // namespace

int ToolMain(int argc, char** argv) {
    Register("BM_Granite_Reference", &BM_Granite_Reference);
    Register("BM_Granite_Fast", &BM_Granite_Fast);
    Register("BM_Granite_FastOneThread", &BM_Granite_FastOneThread);
    Register("BM_Marble_Reference", &BM_Marble_Reference);
    Register("BM_Marble_Fast", &BM_Marble_Fast);
    Register("BM_Marble_FastOneThread", &BM_Marble_FastOneThread);
    Register("BM_ThreeLayers_Reference", &BM_ThreeLayers_Reference);
    Register("BM_ThreeLayers_Fast", &BM_ThreeLayers_Fast);
    Register("BM_ThreeLayers_FastOneThread", &BM_ThreeLayers_FastOneThread);
    Register("BM_ThreeLayers_FastAvx2", &BM_ThreeLayers_FastAvx2);
    Register("BM_ThreeLayers_FastPortable", &BM_ThreeLayers_FastPortable);
    for (const TPatternScene& scene : kPatternScenes) {
        const TPatternKind kind = scene.kind;
        const std::string prefix = std::string("BM_") + scene.name;
        RegisterLambda(prefix + "_Reference", [kind](benchmark::State& state) {
            RenderFrames(state, PatternScene(kind), &scenes::RenderReference);
        });
        RegisterLambda(prefix + "_Fast", [kind](benchmark::State& state) {
            RenderFast(state, PatternScene(kind), TFastVariant::AllCores);
        });
        RegisterLambda(prefix + "_FastOneThread", [kind](benchmark::State& state) {
            RenderFast(state, PatternScene(kind), TFastVariant::OneThread);
        });
    }
    return RunBenchmarks(argc, argv, &PrintRatios);
}

}  // namespace pelmar

int main(int argc, char** argv) {
    return pelmar::ToolMain(argc, argv);
}
