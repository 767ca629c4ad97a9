#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/TextLines.h"

namespace examples_test {

// The source tree and the programs of this build.
[[nodiscard]] std::filesystem::path SourceFolder();
[[nodiscard]] std::filesystem::path ScriptTool();
[[nodiscard]] std::filesystem::path RenderTool();
// The viewer; empty when the build has none.
[[nodiscard]] std::filesystem::path Viewer();

// What a program run did.
struct TProgramRun {
    std::vector<std::string> out;  // standard output, one entry a line
    std::vector<std::string> err;  // standard error, one entry a line
    int status = -1;               // exit status; -1 when it did not exit normally
};

// Runs the program with the arguments (after the program name) in the
// folder, input on standard input, the variables added to the environment.
// Both outputs go through files, so a chatty child never blocks on a pipe.
[[nodiscard]] TProgramRun RunProgram(
    const std::filesystem::path& program, const std::vector<std::string>& arguments,
    const std::string& input, const std::filesystem::path& folder,
    const std::vector<std::pair<std::string, std::string>>& environment = {});

// The text cut at line feeds (shared by every tool test).
using test_support::SplitLines;

// The whole file as text; empty when it cannot be read.
[[nodiscard]] std::string ReadText(const std::filesystem::path& path);

// A fresh, empty folder under the system's temporary folder, named after
// the running test; removed again by the destructor.
class TScratchFolder final {
public:
    TScratchFolder();
    ~TScratchFolder();
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;  // owned: the folder and everything in it
};

}  // namespace examples_test
