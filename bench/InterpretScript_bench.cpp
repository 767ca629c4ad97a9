// The interpreter on the five programs of bench/interp (recursive calls,
// integer arithmetic in a loop, floating-point arithmetic, string appends,
// a Vector), each run in-process through the script runner as a file would
// be, its printed output checked; each in the execution form (NAME/form) and
// with the parse tree's own evaluator (NAME/tree). bench/interp/run.sh
// compares the same programs with other languages; this one follows the
// interpreter alone from change to change.
//
//   pelmar_interp_bench
//   pelmar_interp_bench --benchmark_filter=fib

#include <benchmark/benchmark.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "script/statements/TExecutionForm.h"
#include "workspace/TWorkspace.h"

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

// Runs source, named name, as a script file would be run, and checks that
// it printed output.
void RunSource(benchmark::State& state, const std::string& name, const std::string& source,
               const std::string& expected, TEvaluator evaluator = TEvaluator::ExecutionForm) {
    const TEvaluator saved = GetEvaluator();
    SetEvaluator(evaluator);
    std::string tool = "pelmar_interp_bench";
    std::string script = name + ".inc";
    char* arguments[] = {tool.data(), script.data(), nullptr};
    TWorkspace workspace;
    for (auto _ : state) {
        std::istringstream input(source);
        const TCapturedOutput output;
        const TRunOutcome outcome = workspace.RunSource(input, 2, arguments);
        if (outcome.end != TRunEnd::Completed || output.Text() != expected) {
            state.SkipWithError("the program did not print what it should");
            break;
        }
    }
    SetEvaluator(saved);
}

void RunProgram(benchmark::State& state, const TProgram& program, TEvaluator evaluator) {
    const std::string source = ReadProgram(program.name);
    if (source.empty()) {
        state.SkipWithError("the program's file could not be read");
        return;
    }
    RunSource(state, program.name, source, program.output, evaluator);
}

// state.range(0) values made by new and never deleted: the cost of each
// new must not grow with the number of values alive.
void RunLiveValues(benchmark::State& state) {
    const std::string count = std::to_string(state.range(0));
    const std::string source =
        "int main() {\n"
        "    int i = 0;\n"
        "    int* last;\n"
        "    while (i < " +
        count +
        ") { last = new int; *last = i; i = i + 1; }\n"
        "    println(*last + 1);\n"
        "    return 0;\n"
        "}\n";
    RunSource(state, "live_values", source, count + "\n");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

const bool kRegistered = [] {
    for (const TProgram& program : kPrograms) {
        for (const TEvaluator evaluator : {TEvaluator::ExecutionForm, TEvaluator::Tree}) {
            const std::string name =
                std::string(program.name) + (evaluator == TEvaluator::Tree ? "/tree" : "/form");
            benchmark::RegisterBenchmark(name.c_str(),
                                         [&program, evaluator](benchmark::State& state) {
                                             RunProgram(state, program, evaluator);
                                         })
                ->MeasureProcessCPUTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RegisterBenchmark("live_values", &RunLiveValues)
        ->Arg(300000)
        ->Arg(600000)
        ->Arg(1200000)
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace

}  // namespace pelmar

BENCHMARK_MAIN();
