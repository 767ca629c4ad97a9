// The interpreter on the five programs of bench/interp (recursive calls,
// integer arithmetic in a loop, floating-point arithmetic, string appends,
// a Vector), each run in-process through the script runner as a file would
// be, its printed output checked. bench/interp/run.sh compares the same
// programs with other languages; this one follows the interpreter alone
// from change to change.
//
//   pelmar_interp_bench
//   pelmar_interp_bench --benchmark_filter=fib

#include <benchmark/benchmark.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "workspace/TWorkspace.h"

namespace {

// A program of bench/interp and the one line it prints.
struct TProgram {
    const char* name;
    const char* output;
};

constexpr TProgram kPrograms[] = {
    {"fib", "196418\n"},           {"while_loop", "5999999\n"},
    {"mandelbrot", "551558\n"},    {"string_append", "100000\n"},
    {"vector", "149850000\n"},
};

std::string ReadProgram(const std::string& name) {
    std::ifstream file(std::string(PELMAR_INTERP_BENCH_DIR) + "/" + name + ".inc");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Standard output goes to a string while the guard lives.
class TCapturedOutput {
public:
    TCapturedOutput() : saved(std::cout.rdbuf(captured.rdbuf())) {}
    ~TCapturedOutput() { std::cout.rdbuf(saved); }
    TCapturedOutput(const TCapturedOutput&) = delete;
    TCapturedOutput& operator=(const TCapturedOutput&) = delete;

    [[nodiscard]] std::string Text() const { return captured.str(); }

private:
    std::ostringstream captured;
    std::streambuf* saved;  // not owned
};

void RunProgram(benchmark::State& state, const TProgram& program) {
    const std::string source = ReadProgram(program.name);
    if (source.empty()) {
        state.SkipWithError("the program's file could not be read");
        return;
    }
    std::string tool = "pelmar_interp_bench";
    std::string script = std::string(program.name) + ".inc";
    char* arguments[] = {tool.data(), script.data(), nullptr};
    TWorkspace workspace;
    for (auto _ : state) {
        std::istringstream input(source);
        const TCapturedOutput output;
        const TRunOutcome outcome = workspace.RunSource(input, 2, arguments);
        if (outcome.end != TRunEnd::Completed || output.Text() != program.output) {
            state.SkipWithError("the program did not print what it should");
            break;
        }
    }
}

const bool kRegistered = [] {
    for (const TProgram& program : kPrograms) {
        benchmark::RegisterBenchmark(program.name,
                                     [&program](benchmark::State& state) {
                                         RunProgram(state, program);
                                     })
            ->MeasureProcessCPUTime()
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
