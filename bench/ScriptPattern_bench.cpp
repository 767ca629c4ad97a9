// A pattern written in the script against the built-in pattern of the same
// look: rings about the z axis, four to a unit, drawn as 256 x 256 viewer
// frames on one and on two threads, side by side in one run. At the end a
// table gives the median time of a frame, the frames per second, the
// script's time against wood()'s and how the time scales from one thread to
// two.
//
//   pelmar_pattern_bench
//   pelmar_pattern_bench --benchmark_filter=Script
//
// The rings function takes ten operations (two products, a sum, a square
// root, a product, a floor, a difference, the calls and the return): what
// a short pattern of a user's costs per pixel.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/MedianReporter.h"
#include "fixtures/TextureScenes.h"
#include "texture/RenderTexture.h"
#include "texture/TTextureModel.h"
#include "texture/TTextureRenderer.h"
#include "texture/TTextureTable.h"
#include "workspace/TWorkspace.h"

namespace pelmar {

namespace {

using scenes::kFrameSize;

constexpr int kRepetitions = 15;

// The same rings twice: by a script function, and by wood() without
// turbulence drawn a quarter as large.
constexpr const char* kScript = R"(
float rings(float x, float y, float z) {
    float d = sqrt(x * x + y * y) * 4;
    return d - floor(d);
}
int colours() {
    color_map_(0.0, 0.5, rgb(0.9, 0.7, 0.4), rgb(0.6, 0.4, 0.2));
    color_map_(0.5, 1.0, rgb(0.6, 0.4, 0.2), rgb(0.9, 0.7, 0.4));
    color_map();
    return 0;
}
int main() {
    pattern('rings');
    colours();
    pigment(0);
    texture(0);
    declare('T_Script');
    wood();
    colours();
    pigment(0);
    scale(0.25, 0.25, 0.25);
    texture(0);
    declare('T_Wood');
    return 0;
}
)";

// The workspace that ran the script, whose textures live as long as it.
TWorkspace& Workspace() {
    static TWorkspace* workspace = [] {
        auto* made = new TWorkspace;
        std::istringstream source(kScript);
        std::string name = "rings.inc";
        std::vector<char*> argv = {name.data(), name.data(), nullptr};
        const TRunOutcome outcome = made->RunSource(source, 2, argv.data());
        if (outcome.end != TRunEnd::Completed || outcome.value != 0) {
            std::fprintf(stderr, "the benchmark's script failed\n");
        }
        return made;
    }();
    return *workspace;
}

// Renders viewer frames of the texture; threads 0 for the reference.
void RenderFrames(benchmark::State& state, const char* texture, int threads) {
    TWorkspace& workspace = Workspace();
    const TTextureEntry& entry = *workspace.Textures().Table().Find(texture);
    TTextureRenderer renderer(threads > 0 ? threads : 1);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kFrameSize) * kFrameSize);
    double depth = 0.0;
    for (auto _ : state) {
        const scenes::TFrame frame = scenes::ViewerFrame(depth);
        const bool drawn =
            threads > 0
                ? renderer.Render(frame.start, frame.columnStep, frame.rowStep, entry, pixels,
                                  kFrameSize, kFrameSize, workspace.Textures().Warnings())
                : RenderTextureReference(frame.start, frame.columnStep, frame.rowStep, entry,
                                         pixels, kFrameSize, kFrameSize,
                                         workspace.Textures().Warnings());
        if (!drawn) {
            state.SkipWithError("the frame was not drawn");
            return;
        }
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
        depth += scenes::kZoom;
    }
    state.SetItemsProcessed(state.iterations() * kFrameSize * kFrameSize);
}

void PrintTable(const TMedianReporter& reporter) {
    const auto median = [&](const std::string& name) { return reporter.Median(name); };
    std::printf("\nMedians of %d repetitions, milliseconds per 256 x 256 frame.\n", kRepetitions);
    std::printf("%-8s %10s %8s %10s %8s %12s %12s\n", "pattern", "1 thread", "fps", "2 threads",
                "fps", "2 vs 1", "reference");
    for (const char* pattern : {"Script", "Wood"}) {
        const std::string prefix = std::string("BM_") + pattern;
        const double one = median(prefix + "_OneThread");
        const double two = median(prefix + "_TwoThreads");
        const double reference = median(prefix + "_Reference");
        if (one <= 0.0 || two <= 0.0) {
            continue;
        }
        // 2 vs 1: the speed-up as a share of the linear one (1.00 is linear).
        std::printf("%-8s %10.3f %8.1f %10.3f %8.1f %12.2f %12.3f\n", pattern, one, 1000.0 / one,
                    two, 1000.0 / two, one / two / 2.0, reference);
    }
    const double script = median("BM_Script_TwoThreads");
    const double wood = median("BM_Wood_TwoThreads");
    if (script > 0.0 && wood > 0.0) {
        std::printf("script against wood() on two threads: %.2f times the time\n", script / wood);
    }
}

}  // namespace

int ToolMain(int argc, char** argv) {
    const struct {
        const char* name;
        const char* texture;
        int threads;
    } runs[] = {
        {"BM_Script_OneThread", "T_Script", 1}, {"BM_Script_TwoThreads", "T_Script", 2},
        {"BM_Script_Reference", "T_Script", 0}, {"BM_Wood_OneThread", "T_Wood", 1},
        {"BM_Wood_TwoThreads", "T_Wood", 2},    {"BM_Wood_Reference", "T_Wood", 0},
    };
    for (const auto& run : runs) {
        benchmark::RegisterBenchmark(
            run.name,
            [run](benchmark::State& state) { RenderFrames(state, run.texture, run.threads); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.2)
            ->Repetitions(kRepetitions);
    }
    return RunBenchmarks(argc, argv, &PrintTable);
}

}  // namespace pelmar

int main(int argc, char** argv) {
    return pelmar::ToolMain(argc, argv);
}
