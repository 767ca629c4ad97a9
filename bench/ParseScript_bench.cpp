// Big scripts stay linear: generated sources of 1,000 to 100,000 lines
// (globals with initial values, functions with long expressions, a main that
// calls them) run through the script runner as a file would be. Time per
// line must not grow with the size of the source; the items-per-second
// column (lines per second) should be about the same in every row.
//
//   pelmar_parse_bench
//   pelmar_parse_bench --benchmark_filter=ParseOnly
//
// ParseOnly: main returns at once, so the time is the tokenizer, the module,
// statement and expression parsers and the global initial values. ParseAndRun:
// main also calls every function once.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "workspace/TWorkspace.h"

namespace pelmar {

namespace {

// Lines one unit of the generated source takes (see AppendUnit), and the
// one line of main that calls it.
constexpr int kLinesPerUnit = 10;

// One unit: two globals, a function with a long expression and control flow.
// Every hundredth unit has an expression of 500 terms on one line (a sum
// of 1000 terms or more is refused: its tree would be as deep as the
// expression nesting limit).
void AppendUnit(std::string& source, int i) {
    const std::string n = std::to_string(i);
    source += "int g" + n + " = " + n + " * 3 + (" + n + " - 1) * 2;\n";
    source += "double h" + n + " = 0.5 * g" + n + " + (1.5 - 0.25) * 2.0;\n";
    source += "string s" + n + " = 'unit ' + " + n + ";\n";
    source += "int f" + n + "(int a, int b) {\n";
    source += "    int x = a + b * " + n +
              " - (a - b) * (1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10) + g" + n + ";\n";
    if (i % 100 == 0) {
        source += "    x = x";
        for (int term = 0; term < 500; ++term) {
            source += " + " + std::to_string(term);
        }
        source += ";\n";
    } else {
        source += "    x = x + (a < b) * 2 + (a >= b);\n";
    }
    source += "    if (x > g" + n + ") { x = x - g" + n + "; } else { x = x + 1; }\n";
    source += "    for (int k = 0; k < 2; k = k + 1) { x = x ^ k; }\n";
    source += "    return x;\n";
    source += "}\n";
}

std::string GeneratedScript(int lines, bool callFunctions) {
    const int units = lines / (kLinesPerUnit + 1);
    std::string source;
    source.reserve(static_cast<std::size_t>(lines) * 48);
    for (int i = 0; i < units; ++i) {
        AppendUnit(source, i);
    }
    source += "int main() {\n    int sum = 0;\n";
    for (int i = 0; i < units; ++i) {
        source += callFunctions ? "    sum = sum + f" + std::to_string(i) + "(1, 2);\n"
                                : "    // f" + std::to_string(i) + "\n";
    }
    source += "    return 0;\n}\n";
    return source;
}

void RunGenerated(benchmark::State& state, bool callFunctions) {
    const int lines = static_cast<int>(state.range(0));
    const std::string source = GeneratedScript(lines, callFunctions);
    std::string program = "pelmar_parse_bench";
    std::string script = "generated.inc";
    char* arguments[] = {program.data(), script.data(), nullptr};
    TWorkspace workspace;
    for (auto _ : state) {
        std::istringstream input(source);
        const TRunOutcome outcome = workspace.RunSource(input, 2, arguments);
        if (outcome.end != TRunEnd::Completed || outcome.value != 0) {
            state.SkipWithError("the generated script failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * lines);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
    state.counters["lines"] = lines;
}

void ParseOnly(benchmark::State& state) {
    RunGenerated(state, false);
}

void ParseAndRun(benchmark::State& state) {
    RunGenerated(state, true);
}

// The run happens on a thread of its own (a large stack): the CPU column
// and the rates count the whole process's CPU time, which a busy machine
// disturbs less than the wall-clock time.
void GeneratedSizes(benchmark::internal::Benchmark* benchmark) {
    for (const int lines : {1000, 3000, 10000, 30000, 100000}) {
        benchmark->Arg(lines);
    }
    benchmark->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(ParseOnly)->Apply(GeneratedSizes);
BENCHMARK(ParseAndRun)->Apply(GeneratedSizes);

// The shapes that once made parsing quadratic or deep, each at a size and
// at four times it: the time of the larger should be about four times the
// time of the smaller (compare the rows of a shape).
//   Stars: a declaration of a pointer of N stars.
//   Terms: an expression of N terms of one operator.
//   Functions: N functions.
std::string ShapeScript(const std::string& shape, int size) {
    const auto count = static_cast<std::size_t>(size);
    if (shape == "Stars") {
        return "int " + std::string(count, '*') + " p;\nint main() { return 0; }\n";
    }
    if (shape == "Terms") {
        std::string source = "int main() {\n    int x = 0";
        source.reserve(count * 4 + 64);
        for (std::size_t term = 0; term < count; ++term) {
            source += " + 1";
        }
        return source + ";\n    return 0;\n}\n";
    }
    std::string source;
    for (int k = 0; k < size; ++k) {
        source += "int f" + std::to_string(k) + "(int a) { return a + " + std::to_string(k) + "; }\n";
    }
    return source + "int main() { return 0; }\n";
}

void Shape(benchmark::State& state, const std::string& shape) {
    const std::string source = ShapeScript(shape, static_cast<int>(state.range(0)));
    std::string program = "pelmar_parse_bench";
    std::string script = "shape.inc";
    char* arguments[] = {program.data(), script.data(), nullptr};
    TWorkspace workspace;
    for (auto _ : state) {
        std::istringstream input(source);
        if (workspace.RunSource(input, 2, arguments).end != TRunEnd::Completed) {
            state.SkipWithError("the shape's script failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}

void Stars(benchmark::State& state) {
    Shape(state, "Stars");
}
void Terms(benchmark::State& state) {
    Shape(state, "Terms");
}
void Functions(benchmark::State& state) {
    Shape(state, "Functions");
}

BENCHMARK(Stars)->Arg(250000)->Arg(1000000)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Terms)->Arg(250000)->Arg(1000000)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Functions)->Arg(25000)->Arg(100000)->MeasureProcessCPUTime()->Unit(
    benchmark::kMillisecond);

}  // namespace

}  // namespace pelmar

BENCHMARK_MAIN();
