// Every input the fuzzers ever found a fault with, replayed through the same
// harness code the fuzz targets run (fuzz/FuzzHarness.h): each must now end
// without a failure, and, in the sanitizer build, without a report.
//
// tests/fuzz-regressions/<target>/ holds the inputs of one target, one file
// each, named after what it found. To add a finding, add its file.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/FuzzHarness.h"

namespace pelmar {

namespace {

namespace fs = std::filesystem;

struct TFinding {
    std::string target;  // the folder: tokenizer, interpreter, renderer or parser
    fs::path path;       // the saved input
};

void PrintTo(const TFinding& finding, std::ostream* out) {
    *out << finding.target << '/' << finding.path.filename().string();
}

std::vector<TFinding> Findings() {
    std::vector<TFinding> findings;
    for (const char* target : {"tokenizer", "interpreter", "renderer", "parser"}) {
        const fs::path folder = fs::path(PELMAR_FUZZ_REGRESSIONS_DIR) / target;
        std::vector<fs::path> files;
        std::error_code missing;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, missing)) {
            if (entry.is_regular_file() && entry.path().filename() != "README.md") {
                files.push_back(entry.path());
            }
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            findings.push_back({target, file});
        }
    }
    return findings;
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FuzzRegression : public testing::TestWithParam<TFinding> {};
// A fresh start has no findings yet.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FuzzRegression);

TEST_P(FuzzRegression, EndsWithoutFailure) {
    const TFinding& finding = GetParam();
    const std::vector<std::uint8_t> bytes = ReadBytes(finding.path);
    std::string failure;
    if (finding.target == "tokenizer") {
        failure = fuzz::TokenizeBytes(bytes);
    } else if (finding.target == "interpreter") {
        failure = fuzz::RunScriptBytes(bytes);
    } else if (finding.target == "parser") {
        failure = fuzz::ParseBytesInLinearTime(bytes);
    } else {
        failure = fuzz::RenderScriptBytes(bytes);
    }
    EXPECT_EQ(failure, "");
}

// The harness runs scripts on a smaller stack than the tools. The deepest
// code the parsers accept (497 nested statements around 997 nested
// parentheses) must still parse on it and, recursing from its innermost
// expression, end in the depth error rather than overflow the stack. An
// endless loop, string or Vector ends within the harness's limits.
TEST(FuzzHarness, TheDeepestCodeAndEndlessScriptsEndWithinTheLimits) {
    const std::string statements = [] {
        std::string text;
        for (int i = 0; i < 496; ++i) {
            text += "if (1) ";
        }
        return text;
    }();
    const auto nested = [](const std::string& inner, int depth) {
        return std::string(static_cast<std::size_t>(depth), '(') + inner +
               std::string(static_cast<std::size_t>(depth), ')');
    };
    const std::string scripts[] = {
        "int f(int n) { " + statements + "{ n = " + nested("n + f(n + 1)", 995) +
            "; } return n; } int main() { return f(1); }",
        "int f(int n) { " + statements + "{ n = " + nested("n", 997) +
            "; } return f(n + 1); } int main() { return f(1); }",
        "int main() { while (1) {} return 0; }",
        "int main() { string s = 'x'; while (1) s = s + s; return 0; }",
        "int main() { Vector v; while (1) v.pushBack(1); return 0; }",
    };
    for (const std::string& script : scripts) {
        const std::vector<std::uint8_t> bytes(script.begin(), script.end());
        EXPECT_EQ(fuzz::RunScriptBytes(bytes), "") << script.substr(0, 60);
        EXPECT_EQ(fuzz::RenderScriptBytes(bytes), "") << script.substr(0, 60);
    }
}

INSTANTIATE_TEST_SUITE_P(Saved, FuzzRegression, testing::ValuesIn(Findings()),
                         [](const testing::TestParamInfo<TFinding>& info) {
                             std::string name = info.param.target + "_" +
                                                info.param.path.stem().string();
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
                                 '_');
                             return name;
                         });

}  // namespace

}  // namespace pelmar
