#pragma once

// The console report of Google Benchmark, plus the median real time of
// every benchmark run with repetitions, for the tables the benchmarks print
// at the end.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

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
