// The files pelmar-render writes, byte for byte: the same command gives the
// same files, whatever the threads and whichever renderer draws them.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/scripts/ScriptToolRun.h"

namespace pelmar {

namespace {

namespace fs = std::filesystem;
using script_tool_test::RenderTool;
using script_tool_test::RunProgram;
using script_tool_test::TRunResult;


constexpr const char* GraniteScript = R"(
int main() {
    granite();
    color_map_(0.0, 0.3, rgb(0.95, 0.95, 0.95), rgb(0.6, 0.6, 0.62));
    color_map_(0.3, 0.6, rgb(0.6, 0.6, 0.62), rgb(0.2, 0.2, 0.25));
    color_map_(0.6, 1.0, rgb(0.2, 0.2, 0.25), rgb(0.9, 0.8, 0.7));
    color_map();
    pigment(0);
    texture(0);
    declare("T_Stone1");
    return 0;
}
)";

// A tiled image with its height and normal maps, two bands tall and several
// compressed pieces in every file: drawn on 1, 2 and 7 threads, twice each,
// and by the reference renderer, every file is the same.
TEST(RenderToolFiles, TheSameCommandGivesTheSameBytesOnAnyThreads) {
    const test_support::TScratchFolder scratch;
    (void)scratch.Write("granite.inc", GraniteScript);
    const std::vector<std::vector<std::string>> runs = {
        {"--threads", "1"}, {"--threads", "1"}, {"--threads", "2"}, {"--threads", "2"},
        {"--threads", "7"}, {"--threads", "7"}, {"--reference"},
    };
    std::map<std::string, std::string> first;  // file name: its bytes from the first run
    for (std::size_t k = 0; k < runs.size(); ++k) {
        const std::string out = "run" + std::to_string(k);
        std::string options;
        for (const std::string& option : runs[k]) {
            options += (options.empty() ? "" : " ") + option;
        }
        std::vector<std::string> arguments = runs[k];
        for (const char* argument : {"--out", out.c_str(), "--tile", "--height-map",
                                     "--normal-map", "--size", "320x960", "granite.inc"}) {
            arguments.emplace_back(argument);
        }
        const TRunResult run = RunProgram(RenderTool(), arguments, "", scratch.Path());
        ASSERT_EQ(run.status, 0) << (run.err.empty() ? "" : run.err.front());
        ASSERT_EQ(run.out.size(), 3U);
        for (const std::string& line : run.out) {
            const std::string file = fs::path(line.substr(0, line.find(' '))).filename();
            const std::string bytes = test_support::ReadText(scratch.Path() / out / file);
            const std::string where = file + " with " + options;
            if (k == 0) {
                first[file] = bytes;
                EXPECT_GE(test_support::IdatChunks(bytes), 3U) << where;
                continue;
            }
            ASSERT_TRUE(first.count(file) == 1) << where;
            EXPECT_TRUE(bytes == first[file])
                << where << ": " << bytes.size() << " bytes, not " << first[file].size();
        }
    }
}

}  // namespace

}  // namespace pelmar
