#pragma once

#include <filesystem>

#include "tests/ToolRun.h"

namespace pelmar {

namespace examples_test {

// The source tree and the programs of this build.
[[nodiscard]] std::filesystem::path SourceFolder();
[[nodiscard]] std::filesystem::path ScriptTool();
[[nodiscard]] std::filesystem::path RenderTool();
// The viewer; empty when the build has none.
[[nodiscard]] std::filesystem::path Viewer();

using test_support::ReadText;
using test_support::RunProgram;
using test_support::SplitLines;
using test_support::TProgramRun;
using test_support::TreeEvaluator;
using test_support::TScratchFolder;

}  // namespace examples_test

}  // namespace pelmar
