// The embedding API's pictures at 1024 x 1024: the floating colours against
// the bytes, on one and on two threads, side by side in one run; the bytes
// straight from the renderer's buffer for what the API adds to a frame. A
// table at the end gives the medians and the floats' time against the
// bytes'.
//
//   pelmar_api_bench
//   pelmar_api_bench --benchmark_filter=Float

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/MedianReporter.h"
#include "pelmar/pelmar.h"

namespace pelmar {

namespace {

constexpr int kSide = 1024;
constexpr int kRepetitions = 9;

// A marble of six octaves: a texture of the examples' weight.
constexpr const char* kScript = R"(
int main() {
    marble(); turbulence(0.5); octaves(6); lambda(2); omega(0.5);
    color_map_(0.0, 0.5, rgb(0.95, 0.93, 0.9), rgb(0.5, 0.1, 0.1));
    color_map_(0.5, 1.0, rgb(0.5, 0.1, 0.1), rgb(0.95, 0.93, 0.9));
    color_map();
    pigment(0);
    texture(0);
    declare('T_Marble');
    return 0;
}
)";

Workspace& Prepared(int threads) {
    static Workspace workspace;
    static bool ran = false;
    if (!ran) {
        ran = workspace.RunString(kScript).Ok();
    }
    workspace.SetRenderThreads(threads);
    return workspace;
}

template <typename TValue, int kValues>
void Picture(benchmark::State& state, int threads,
             RenderResult (Workspace::*render)(TextureRef, int, int, Span<TValue>, const View&)) {
    Workspace& workspace = Prepared(threads);
    std::vector<TValue> pixels(static_cast<std::size_t>(kSide) * kSide * kValues);
    for (auto _ : state) {
        if (!(workspace.*render)("T_Marble", kSide, kSide, pixels, View{})) {
            state.SkipWithError("the picture was not drawn");
            break;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
}

// The benchmarks, by the thread count in their names.
constexpr struct {
    const char* bytes;
    const char* floats;
    int threads;
} kRuns[] = {
    {"BM_Rgba8_1Thread", "BM_RgbFloat_1Thread", 1},
    {"BM_Rgba8_2Threads", "BM_RgbFloat_2Threads", 2},
};

void PrintRatios(const TMedianReporter& reporter) {
    std::printf("\n%-9s %14s %14s %10s\n", "threads", "RGBA8 ms", "RGB float ms", "float/8");
    for (const auto& run : kRuns) {
        const double bytes = reporter.Median(run.bytes);
        const double floats = reporter.Median(run.floats);
        std::printf("%-9d %14.2f %14.2f %10.2f\n", run.threads, bytes, floats,
                    bytes > 0.0 ? floats / bytes : 0.0);
    }
}

}  // namespace

int ToolMain(int argc, char** argv) {
    for (const auto& run : kRuns) {
        const int threads = run.threads;
        for (benchmark::internal::Benchmark* benchmark :
             {benchmark::RegisterBenchmark(run.bytes,
                                           [threads](benchmark::State& state) {
                                               Picture<std::uint8_t, 4>(state, threads,
                                                                        &Workspace::RenderRgba8);
                                           }),
              benchmark::RegisterBenchmark(run.floats, [threads](benchmark::State& state) {
                  Picture<float, 3>(state, threads, &Workspace::RenderRgbFloat);
              })}) {
            benchmark->Repetitions(kRepetitions)
                ->ReportAggregatesOnly(true)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    return RunBenchmarks(argc, argv, &PrintRatios);
}

}  // namespace pelmar

int main(int argc, char** argv) {
    return pelmar::ToolMain(argc, argv);
}
