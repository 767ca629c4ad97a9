#include "tests/examples/ProgramRun.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

extern char** environ;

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

std::string ReadText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TScratchFolder::TScratchFolder() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name =
        "pelmar_examples_" + std::string(test->test_suite_name()) + "_" + test->name();
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    path_ = fs::temp_directory_path() / name;
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TScratchFolder::~TScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

TProgramRun RunProgram(const fs::path& program, const std::vector<std::string>& arguments,
                       const std::string& input, const fs::path& folder,
                       const std::vector<std::pair<std::string, std::string>>& environment) {
    // The child's three streams are files next to the run, not pipes.
    char pattern[] = "/tmp/pelmar_run_XXXXXX";
    const char* made = ::mkdtemp(pattern);
    TProgramRun run;
    if (made == nullptr) {
        ADD_FAILURE() << "cannot make a temporary folder";
        return run;
    }
    const fs::path streams = made;
    const fs::path in = streams / "in";
    const fs::path out = streams / "out";
    const fs::path err = streams / "err";
    std::ofstream(in, std::ios::binary) << input;

    std::vector<std::string> words = {program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // The environment is built here: between fork and exec the child may
    // not allocate.
    // An added variable replaces an inherited one of the same name.
    std::vector<std::string> variables;
    for (const auto& [name, value] : environment) {
        variables.push_back(name + "=" + value);
    }
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& added : environment) {
            replaced = replaced || added.first == name;
        }
        if (!replaced) {
            variables.push_back(text);
        }
    }
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here to exec.
        const int inFd = ::open(in.c_str(), O_RDONLY);
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (inFd < 0 || outFd < 0 || errFd < 0 || ::dup2(inFd, 0) < 0 || ::dup2(outFd, 1) < 0 ||
            ::dup2(errFd, 2) < 0 || ::chdir(folder.c_str()) != 0) {
            ::_exit(127);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (child < 0) {
        ADD_FAILURE() << "cannot start " << program;
    } else {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0) {
        }
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = SplitLines(ReadText(out));
        run.err = SplitLines(ReadText(err));
    }
    std::error_code ignored;
    fs::remove_all(streams, ignored);
    return run;
}

}  // namespace examples_test
