#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/ToolRun.h"

namespace pelmar {

namespace script_tool_test {

// The scripts folder and the pelmar-script binary of this build.
[[nodiscard]] std::filesystem::path ScriptsFolder();
[[nodiscard]] const char* ScriptTool();
// The pelmar-render and pelmar binaries of this build.
[[nodiscard]] const char* RenderTool();
[[nodiscard]] const char* Viewer();

// What a run of a tool did.
using TRunResult = test_support::TProgramRun;

// Variables added to a run's environment.
using TEnvironment = std::vector<std::pair<std::string, std::string>>;

// Runs pelmar-script with the arguments (after the program name) in the
// folder, with PELMAR_NONINTERACTIVE=1 and the variables added to the
// environment, feeding it input on standard input (see
// test_support::RunProgram).
[[nodiscard]] TRunResult RunTool(const std::vector<std::string>& arguments,
                                 const std::string& input, const std::filesystem::path& folder,
                                 const TEnvironment& environment = {});

// The same for any program of this build.
[[nodiscard]] TRunResult RunProgram(const char* program, const std::vector<std::string>& arguments,
                                    const std::string& input, const std::filesystem::path& folder,
                                    const TEnvironment& environment = {});

using test_support::TreeEvaluator;

// The text cut at line feeds (shared by every tool test).
using test_support::SplitLines;

}  // namespace script_tool_test

}  // namespace pelmar
