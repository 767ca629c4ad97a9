/*
 * Turns macros fixed at compile time into paths, so pointing the tests at another program takes a
 * recompile.
 */
#include "tests/examples/ProgramRun.h"

namespace pelmar {

namespace examples_test {

namespace fs = std::filesystem;

fs::path SourceFolder() {
    return PELMAR_SOURCE_DIR;
}

fs::path ScriptTool() {
    return PELMAR_SCRIPT_TOOL;
}

fs::path RenderTool() {
    return PELMAR_RENDER_TOOL;
}

fs::path Viewer() {
    return PELMAR_VIEWER;
}

}  // namespace examples_test

}  // namespace pelmar
