// The programs of bench/interp run through the embedding API, as a program
// that embeds Pelmar runs them (pelmar::Workspace::RunString, the output
// into a string, checked). Built against libpelmar.a
// (pelmar_embedded_interp_bench) and, in a build with PELMAR_SHARED, against
// libpelmar.so (pelmar_embedded_interp_shared_bench): the same code, but in
// the shared library its thread-local variables (the step budget, the stack
// limit) are reached through the dynamic loader, so the two side by side
// show what the shared library costs.
//
//   pelmar_embedded_interp_bench --benchmark_repetitions=5
//   pelmar_embedded_interp_shared_bench --benchmark_repetitions=5

#include <benchmark/benchmark.h>

#include <pelmar/pelmar.h>

#include <fstream>
#include <sstream>
#include <string>

namespace pelmar {

namespace {

// A program of bench/interp and the one line it prints.
struct TProgram {
    const char* name;
    const char* output;
};

constexpr TProgram kPrograms[] = {
    {"fib", "196418\n"},           {"while_loop", "5999999\n"}, {"mandelbrot", "551558\n"},
    {"string_append", "100000\n"}, {"vector", "149850000\n"},
};

std::string ReadProgram(const std::string& name) {
    std::ifstream file(std::string(PELMAR_INTERP_BENCH_DIR) + "/" + name + ".inc");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void RunProgram(benchmark::State& state, const TProgram& program) {
    const std::string source = ReadProgram(program.name);
    if (source.empty()) {
        state.SkipWithError("the program's file could not be read");
        return;
    }
    Workspace workspace;
    std::ostringstream errors;
    workspace.SetErrors(errors);
    const std::string name = std::string(program.name) + ".inc";
    for (auto _ : state) {
        std::ostringstream output;
        workspace.SetOutput(output);
        const RunResult result = workspace.RunString(source, {}, name);
        if (!result.Ok() || output.str() != program.output) {
            state.SkipWithError("the program did not print what it should");
            break;
        }
    }
}

const bool kRegistered = [] {
    for (const TProgram& program : kPrograms) {
        benchmark::RegisterBenchmark(
            program.name, [&program](benchmark::State& state) { RunProgram(state, program); })
            ->MeasureProcessCPUTime()
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace

}  // namespace pelmar

BENCHMARK_MAIN();
