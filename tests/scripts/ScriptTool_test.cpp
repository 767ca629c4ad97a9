// pelmar-script's own behaviour beyond single script files: usage, files
// that cannot be read, and runaway recursion in the deepest code the parsers
// accept.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/scripts/ScriptToolRun.h"

namespace {

namespace fs = std::filesystem;
using script_tool_test::RunTool;
using script_tool_test::ScriptsFolder;
using script_tool_test::TRunResult;
using test_support::TScratchFolder;

TEST(ScriptTool, HelpAndUsage) {
    const TRunResult help = RunTool({"--help"}, "", ScriptsFolder());
    EXPECT_EQ(help.status, 0);
    ASSERT_FALSE(help.out.empty());
    EXPECT_EQ(help.out[0], "Usage: pelmar-script SCRIPT [ARG...]");
    EXPECT_TRUE(help.err.empty());

    const TRunResult none = RunTool({}, "", ScriptsFolder());
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(none.out.empty());
    ASSERT_FALSE(none.err.empty());
    EXPECT_EQ(none.err[0], "Usage: pelmar-script SCRIPT [ARG...]");
}

// A script file that cannot be read as a script is reported in one line
// naming the problem, with status 3 and nothing run: a missing file, a
// folder (which opens like a file but reads as nothing) and a binary file (a
// NUL byte, which no script has). An unknown option is a usage error, 2; a
// file whose name starts with a dash is still a script.
TEST(ScriptTool, ScriptsThatCannotBeReadAreReported) {
    TScratchFolder scratch;
    fs::create_directory(scratch.Path() / "folder.inc");
    scratch.Write("binary.inc", std::string("int main() { println('x');\0 return 0; }\n", 40));
    scratch.Write("-dash.inc", "int main() { return 4; }\n");
    const struct {
        const char* name;
        int status;
        const char* error;  // the one line on standard error; empty for none
    } cases[] = {
        {"missing.inc", 3, "pelmar-script: missing.inc: No such file or directory"},
        {"folder.inc", 3, "pelmar-script: folder.inc: is a folder, not a script"},
        {"binary.inc", 3, "pelmar-script: binary.inc: is a binary file, not a script"},
        {"--bogus", 2, "pelmar-script: unknown option '--bogus' (see --help)"},
        {"-dash.inc", 4, ""},
    };
    for (const auto& test : cases) {
        const TRunResult run = RunTool({test.name, "more"}, "", scratch.Path());
        EXPECT_EQ(run.status, test.status) << test.name;
        EXPECT_TRUE(run.out.empty()) << test.name;
        const std::vector<std::string> expected =
            *test.error == '\0' ? std::vector<std::string>{} : std::vector<std::string>{test.error};
        EXPECT_EQ(run.err, expected) << test.name;
    }
}

// Errors of the built-in objects end the run with their exact texts: a
// usage text of several lines gives several ERROR lines, and the message box
// shows it on one line.
TEST(ScriptTool, ObjectErrorsEndTheRunWithTheirTexts) {
    const struct {
        const char* call;
        const char* message;
    } cases[] = {
        {"declare()", "Ex. declare( ... ):"},
        {"scale(1, 2)", "Ex. scale( x, y, z );"},
        {"rotate(1)", "Ex. rotate( x, y, z );"},
        {"texture()", "Ex. texture( ... );"},
        {"pigment()", "Ex. pigment( ... );"},
        {"turbulence(1, 2)", "Ex. turbulence( num ):"},
        {"omega()", "Ex. omega( num ):"},
        {"lambda(1, 2)", "Ex. lambda( num ):"},
        {"octaves()", "Ex. octaves( num ):"},
        {"filter()", "Ex. filter( num ):"},
        {"color_map_(0, 1, 2)", "Ex.\n  color_map_( fast, last, Color, Color );"},
        {"rgbf(1, 2)", "Ex.\n  rgbf( r, g, b, f );\n  rgbf( r, g, b );\n  rgbf( gray );"},
        {"scale(1, 1, 'z')", "floating value is expected."},
        {"Red(1, 2)", "Ex. rgbfOther():"},
        {"log(0)", "log(): argument must be positive"},
        {"asin(2)", "asin(): invalid argument"},
        {"acos(-1.5)", "acos(): invalid argument"},
        {"sin()", "sin(): incorrect argument"},
        {"rand(1)", "rand(): incorrect argument"},
        {"getOptionValueOf()", "getOptionValueOf(): incorrect argument"},
    };
    TScratchFolder scratch;
    for (const auto& test : cases) {
        const std::string script =
            scratch.Write("error.inc", std::string("int main() {\n  ") + test.call +
                                           ";\n  println('went on');\n  return 0;\n}\n");
        const TRunResult run = RunTool({script}, "", scratch.Path());
        std::vector<std::string> expected =
            script_tool_test::SplitLines(std::string("ERROR: ") + test.message);
        std::string box = test.message;
        std::replace(box.begin(), box.end(), '\n', ' ');
        expected.push_back("構文解析: 関数エラー: " + box);
        EXPECT_TRUE(run.out.empty()) << test.call;
        EXPECT_EQ(run.err, expected) << test.call;
        EXPECT_EQ(run.status, 1) << test.call;
    }
}

// The deepest body the statement parser takes (statements of every kind
// nested in turn), with the deepest expression of one shape at its bottom
// and a call of the function itself at the bottom of that, recursing
// without end. Every call level then takes as much stack as one level can;
// the reserve each call checks for must cover it, so that the run ends in
// the script error, which try catches, and not in a crash.
struct TShape {
    const char* name;
    std::string (*make)(int depth, const std::string& innermost);
};

const TShape kShapes[] = {
    {"prefix_operators",
     [](int depth, const std::string& innermost) {
         std::string text = "w = 1 + ";
         for (int n = 0; n < depth; ++n) {
             text += "- ";
         }
         return text + innermost;
     }},
    {"calls",
     [](int depth, const std::string& innermost) {
         std::string text = "w = ";
         for (int n = 0; n < depth; ++n) {
             text += "abs(";
         }
         return text + innermost + std::string(static_cast<std::size_t>(depth), ')');
     }},
    {"parentheses",
     [](int depth, const std::string& innermost) {
         return "w = " + std::string(static_cast<std::size_t>(depth), '(') + innermost +
                std::string(static_cast<std::size_t>(depth), ')');
     }},
    {"assignments",
     [](int depth, const std::string& innermost) {
         std::string text;
         for (int n = 0; n < depth; ++n) {
             text += "w = ";
         }
         return text + innermost;
     }},
};

// For the test names gtest shows.
void PrintTo(const TShape& shape, std::ostream* out) {
    *out << shape.name;
}

// Statement kinds to nest, in turn. No try: it would catch the error at the
// deepest level and let the recursion end normally.
struct TWrapper {
    const char* prefix;
    const char* suffix;
};

const TWrapper kWrappers[] = {
    {"{ ", " }"},
    {"if (1) ", ""},
    {"if (0) 0; else ", ""},
    {"while (w < 1) ", ""},
    {"for (int i = 0; i < 1; i = i + 1) ", ""},
    {"try throw 1; catch ", ""},
};

class DeepestCode : public testing::TestWithParam<TShape> {};

TEST_P(DeepestCode, RunawayRecursionEndsInACatchableError) {
    // The body's block is the first level of nesting, the statement with the
    // expression the last one the statement parser allows.
    constexpr int kWrapperCount = 498;
    constexpr int kExpressionDepth = 990;
    std::string prefix;
    std::string suffix;
    for (int n = 0; n < kWrapperCount; ++n) {
        const TWrapper& wrapper = kWrappers[static_cast<std::size_t>(n) % std::size(kWrappers)];
        prefix += wrapper.prefix;
        suffix.insert(0, wrapper.suffix);
    }
    const std::string source =
        "int w = 0;\n"
        "int levels = 0;\n"
        "int f(int n) {\n"
        "  levels = n;\n" +
        prefix + GetParam().make(kExpressionDepth, "f(n + 1)") + ";" + suffix +
        "\n}\n"
        "int main() {\n"
        "  int mine = 7;\n"
        "  try { f(0); } catch { println('caught'); }\n"
        "  println(mine);\n"
        "  println(levels);\n"
        "}\n";
    TScratchFolder scratch;
    const TRunResult run = RunTool({scratch.Write("deep.inc", source)}, "", scratch.Path());
    ASSERT_EQ(run.out.size(), 3u) << (run.err.empty() ? "" : run.err[0]);
    EXPECT_EQ(run.out[0], "caught");
    EXPECT_EQ(run.out[1], "7");
    // Real recursion through such code still goes some levels deep.
    EXPECT_GE(std::stoi(run.out[2]), 20);
    RecordProperty("levels reached", run.out[2]);
    EXPECT_TRUE(run.err.empty()) << run.err[0];
    EXPECT_EQ(run.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, DeepestCode, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<TShape>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
