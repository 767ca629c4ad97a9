// Runs every script under tests/scripts through the real pelmar-script and
// compares what it did with the expectations written in the script itself:
//
//   // expect: TEXT          the next line of standard output
//   // expect stderr: TEXT   the next line of standard error
//   // expect result: N      the exit status (0 when absent)
//   // stdin: TEXT           a line of standard input (TEXT and a line feed)
//   // args: A B C           arguments after the script path
//   // env: NAME=VALUE       a variable added to the environment
//
// Output beyond the expected lines fails. The lines of standard error that
// detail a report (indented by two spaces under its message-box line: a
// call trace, a hint, what a name could be) are left out for a script that
// expects none of them; one that expects any is compared line for line. The
// child
// runs in the scripts folder and gets the script's path relative to it, so
// that what a script sees of its own arguments (and a report of its file
// name) is the same on every machine. To add a case, add a file.
//
// Every script runs twice: in the execution form, the default, and with the
// parse tree's own evaluator, the reference. Both must do what the comments
// say, and the same to the byte, but for how many calls a runaway recursion
// reaches before it ends, which depends on the build's stack.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/TextLines.h"
#include "tests/scripts/ScriptToolRun.h"

namespace pelmar {

namespace {

namespace fs = std::filesystem;
using script_tool_test::RunTool;
using script_tool_test::ScriptsFolder;
using script_tool_test::TEnvironment;
using script_tool_test::TreeEvaluator;
using script_tool_test::TRunResult;

// What a script expects, read from its comments.
struct TExpectations {
    std::vector<std::string> out;        // standard output, line by line
    std::vector<std::string> err;        // standard error, line by line
    int status = 0;                      // exit status
    std::string input;                   // standard input
    std::vector<std::string> arguments;  // after the script path
    TEnvironment environment;            // variables added to the environment
};

// The text after the marker, if the line has it; one space after the colon
// belongs to the marker.
bool TextAfter(const std::string& line, const std::string& marker, std::string& text) {
    const std::size_t at = line.find(marker);
    if (at == std::string::npos) {
        return false;
    }
    text = line.substr(at + marker.size());
    if (!text.empty() && text.front() == ' ') {
        text.erase(0, 1);
    }
    return true;
}

TExpectations ReadExpectations(const fs::path& script) {
    TExpectations expected;
    std::ifstream file(script, std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::string text;
        if (TextAfter(line, "// expect stderr:", text)) {
            expected.err.push_back(text);
        } else if (TextAfter(line, "// expect result:", text)) {
            expected.status = std::stoi(text);
        } else if (TextAfter(line, "// expect:", text)) {
            expected.out.push_back(text);
        } else if (TextAfter(line, "// stdin:", text)) {
            expected.input += text + "\n";
        } else if (TextAfter(line, "// env:", text)) {
            const std::size_t equals = text.find('=');
            expected.environment.emplace_back(
                text.substr(0, equals),
                equals == std::string::npos ? std::string() : text.substr(equals + 1));
        } else if (TextAfter(line, "// args:", text)) {
            std::istringstream words(text);
            std::string word;
            while (words >> word) {
                expected.arguments.push_back(word);
            }
        }
    }
    return expected;
}

std::string Numbered(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        text += "  " + std::to_string(n + 1) + ": " + lines[n] + "\n";
    }
    return text.empty() ? "  (nothing)\n" : text;
}

// Every script below the folder, by path relative to it, sorted.
std::vector<std::string> FindScripts() {
    const fs::path folder = ScriptsFolder();
    std::vector<std::string> scripts;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder, error)) {
        if (entry.is_regular_file() && entry.path().extension() == ".inc") {
            scripts.push_back(entry.path().lexically_relative(folder).generic_string());
        }
    }
    std::sort(scripts.begin(), scripts.end());
    return scripts;
}

// "functions/default_values.inc" -> "functions_default_values".
std::string TestNameOf(const testing::TestParamInfo<std::string>& info) {
    std::string name = fs::path(info.param).replace_extension().generic_string();
    for (char& c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
            c = '_';
        }
    }
    return name;
}

// The lines with the number of calls a trace leaves out ("  ... 99975 more
// calls ...") without the number.
std::vector<std::string> WithoutCallCounts(std::vector<std::string> lines) {
    for (std::string& line : lines) {
        if (line.starts_with("  ... ") && line.ends_with(" more calls ...")) {
            line = "  ... more calls ...";
        }
    }
    return lines;
}

void ExpectAsItsCommentsSay(const TRunResult& run, const TExpectations& expected) {
    EXPECT_EQ(run.out, expected.out) << "standard output:\n"
                                     << Numbered(run.out) << "expected:\n"
                                     << Numbered(expected.out);
    EXPECT_EQ(test_support::WithoutUnlistedDetails(run.err, expected.err), expected.err)
        << "standard error:\n"
        << Numbered(run.err) << "expected:\n"
        << Numbered(expected.err);
    EXPECT_EQ(run.status, expected.status) << "exit status";
}

class ScriptFile : public testing::TestWithParam<std::string> {};

TEST_P(ScriptFile, BehavesAsItsCommentsSay) {
    const std::string& script = GetParam();
    const TExpectations expected = ReadExpectations(ScriptsFolder() / script);
    std::vector<std::string> arguments = {script};
    arguments.insert(arguments.end(), expected.arguments.begin(), expected.arguments.end());
    const TRunResult run =
        RunTool(arguments, expected.input, ScriptsFolder(), expected.environment);
    ASSERT_FALSE(run.timedOut) << script << " did not finish";
    {
        SCOPED_TRACE("execution form");
        ExpectAsItsCommentsSay(run, expected);
    }
    TEnvironment treeEnvironment = expected.environment;
    treeEnvironment.insert(treeEnvironment.end(), TreeEvaluator().begin(), TreeEvaluator().end());
    const TRunResult tree = RunTool(arguments, expected.input, ScriptsFolder(), treeEnvironment);
    ASSERT_FALSE(tree.timedOut) << script << " did not finish with the tree's evaluator";
    {
        SCOPED_TRACE("parse tree");
        ExpectAsItsCommentsSay(tree, expected);
    }
    EXPECT_EQ(tree.outText, run.outText) << "the evaluators' standard output differs";
    EXPECT_EQ(WithoutCallCounts(tree.err), WithoutCallCounts(run.err))
        << "the evaluators' standard error differs:\ntree:\n"
        << Numbered(tree.err) << "execution form:\n"
        << Numbered(run.err);
    EXPECT_EQ(tree.status, run.status) << "the evaluators' exit status differs";
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptFile, testing::ValuesIn(FindScripts()), TestNameOf);

}  // namespace

}  // namespace pelmar
