#pragma once

// The console report of Google Benchmark, plus the median real time of
// every benchmark run with repetitions, for the tables the benchmarks print
// at the end.

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pelmar {

class TMedianReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The median of the benchmark called name, in its unit; 0 when it did
    // not run.
    [[nodiscard]] double Median(const std::string& name) const {
        const auto found = medians.find(name);
        return found == medians.end() ? 0.0 : found->second;
    }

    std::map<std::string, double> medians;  // function name -> median real time
};

// Runs the benchmarks registered so far with the command line (their
// repetitions interleaved at random unless it says otherwise, so that a load
// that comes and goes touches all alike), then print(reporter) for the
// table. The program's exit status.
inline int RunBenchmarks(int argc, char** argv,
                         const std::function<void(const TMedianReporter&)>& print) {
    std::vector<char*> arguments(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave.data());
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) {
        return 1;
    }
    TMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    print(reporter);
    return 0;
}

}  // namespace pelmar
