/*
 * Gives the script tests their paths, taken from build macros, and a way to start programs:
 * RunTool passes through RunProgram, which puts a preset variable ahead of the caller's and leaves
 * the run to test_support.
 */
#include "tests/scripts/ScriptToolRun.h"

namespace pelmar {

namespace script_tool_test {

std::filesystem::path ScriptsFolder() {
    return PELMAR_SCRIPTS_DIR;
}

const char* ScriptTool() {
    return PELMAR_SCRIPT_TOOL;
}

const char* RenderTool() {
    return PELMAR_RENDER_TOOL;
}

const char* Viewer() {
    return PELMAR_VIEWER;
}

TRunResult RunTool(const std::vector<std::string>& arguments, const std::string& input,
                   const std::filesystem::path& folder, const TEnvironment& environment) {
    return RunProgram(ScriptTool(), arguments, input, folder, environment);
}

TRunResult RunProgram(const char* program, const std::vector<std::string>& arguments,
                      const std::string& input, const std::filesystem::path& folder,
                      const TEnvironment& environment) {
    // Message boxes nobody could answer go to standard error instead.
    TEnvironment variables = {{"PELMAR_NONINTERACTIVE", "1"}};
    // A caller that also sets PELMAR_NONINTERACTIVE leaves two entries for it, the preset first.
    variables.insert(variables.end(), environment.begin(), environment.end());
    // Without the qualifier this would call itself without end.
    return test_support::RunProgram(program, arguments, input, folder, variables);
}

}  // namespace script_tool_test

}  // namespace pelmar
