/*
 * Hands tests the paths compiled in through macros and routes runs through one function that sets
 * the child's environment.
 */
#include "tests/scripts/ScriptToolRun.h"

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
                   const std::filesystem::path& folder) {
    // Goes through the wrapper below, so script runs get the same non-interactive setting.
    return RunProgram(ScriptTool(), arguments, input, folder);
}

// The program may also be a shell: a tool it starts with exec inherits the variable.
TRunResult RunProgram(const char* program, const std::vector<std::string>& arguments,
                      const std::string& input, const std::filesystem::path& folder) {
    // Message boxes nobody could answer go to standard error instead.
    return test_support::RunProgram(program, arguments, input, folder,
                                    {{"PELMAR_NONINTERACTIVE", "1"}});
}

}  // namespace script_tool_test
