#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/TextLines.h"

namespace script_tool_test {

// The scripts folder and the pelmar-script binary of this build.
[[nodiscard]] std::filesystem::path ScriptsFolder();
[[nodiscard]] const char* ScriptTool();
// The pelmar-render and pelmar binaries of this build.
[[nodiscard]] const char* RenderTool();
[[nodiscard]] const char* Viewer();

// What a run of pelmar-script did.
struct TRunResult {
    std::vector<std::string> out;  // standard output, one entry a line
    std::vector<std::string> err;  // standard error, one entry a line
    int status = -1;               // exit status; -1 when it did not exit normally
    bool timedOut = false;         // killed after the time limit
};

// Runs pelmar-script with the arguments (after the program name) in the
// folder, with PELMAR_NONINTERACTIVE=1 added to the environment, feeding it
// input on standard input and reading both outputs at once. A child still
// running after five minutes is killed. Spawned directly, no shell between.
[[nodiscard]] TRunResult RunTool(const std::vector<std::string>& arguments,
                                 const std::string& input, const std::filesystem::path& folder);

// The same for any program of this build.
[[nodiscard]] TRunResult RunProgram(const char* program, const std::vector<std::string>& arguments,
                                    const std::string& input, const std::filesystem::path& folder);

// The text cut at line feeds (shared by every tool test).
using test_support::SplitLines;

}  // namespace script_tool_test
