// pelmar-script's own behaviour beyond single script files: usage, files
// that cannot be read, and runaway recursion in the deepest code the parsers
// accept.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "tests/scripts/ScriptToolRun.h"

extern char** environ;

namespace pelmar {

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

// The help of each command-line tool ends with one line feed, so that the
// shell's prompt starts on a line of its own and no blank line is left.
TEST(ScriptTool, EachToolsHelpEndsWithOneLineFeed) {
    for (const char* tool : {script_tool_test::ScriptTool(), script_tool_test::RenderTool()}) {
        const TRunResult run = script_tool_test::RunProgram(tool, {"--help"}, "", ScriptsFolder());
        EXPECT_EQ(run.status, 0) << tool;
        const std::string& help = run.outText;
        ASSERT_GE(help.size(), 2u) << tool;
        EXPECT_EQ(help.back(), '\n') << tool;
        EXPECT_NE(help[help.size() - 2], '\n') << tool;
    }
}

// A script file that cannot be read as a script is reported in one line
// naming the problem, with status 3 and nothing run: a missing file, a
// folder (which opens like a file but reads as nothing) and a binary file (a
// NUL byte, which no script has). An unknown option is a usage error, 2; a
// file whose name starts with a dash is still a script.
// Output is buffered, but what a script printed comes before what is
// reported after it: with standard output and error in one stream, printed
// lines, a texture complaint's box and detail, more lines and the error
// report keep the order in which they happened.
TEST(ScriptTool, PrintedLinesAndReportsKeepTheirOrder) {
    const TScratchFolder scratch;
    const std::string script = scratch.Write("order.inc", R"(int main() {
    println("first");
    texture("T_Missing");
    print("second");
    println("");
    return 1 / 0;
}
)");
    const TRunResult run = script_tool_test::RunProgram(
        "/bin/sh", {"-c", "exec \"$0\" \"$1\" 2>&1", script_tool_test::ScriptTool(), script}, "",
        scratch.Path());
    EXPECT_EQ(run.status, 1);
    ASSERT_GE(run.out.size(), 6U);
    EXPECT_EQ(run.out[0], "first");
    EXPECT_NE(run.out[1].find("色が定義されていません"), std::string::npos) << run.out[1];
    EXPECT_NE(run.out[2].find("T_Missing"), std::string::npos) << run.out[2];
    EXPECT_EQ(run.out[3], "second");
    EXPECT_EQ(run.out[4], "ERROR: divide by zero.");
}

// A prompt printed without a line feed is out before the script waits for
// its answer: the test reads it before it writes the answer.
TEST(ScriptTool, APromptIsShownBeforeTheScriptReads) {
    const TScratchFolder scratch;
    const std::string script = scratch.Write("ask.inc", R"(int main() {
    print("name? ");
    string name = readLine();
    println("hello " + name);
    return 0;
}
)");
    int toChild[2];
    int fromChild[2];
    ASSERT_EQ(pipe2(toChild, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(fromChild, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    std::string tool = script_tool_test::ScriptTool();
    std::string path = (scratch.Path() / script).string();
    signal(SIGPIPE, SIG_IGN);  // a child that ended early must not end the test
    char* argv[] = {tool.data(), path.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, tool.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // Everything the child wrote, waiting at most timeout for more.
    std::string shown;
    const auto readFor = [&](std::chrono::milliseconds timeout) {
        pollfd ready{fromChild[0], POLLIN, 0};
        while (::poll(&ready, 1, static_cast<int>(timeout.count())) > 0) {
            char buffer[256];
            const ssize_t count = ::read(fromChild[0], buffer, sizeof buffer);
            if (count <= 0) {
                break;
            }
            shown.append(buffer, static_cast<std::size_t>(count));
            if (shown.find("? ") != std::string::npos) {
                break;
            }
        }
    };
    readFor(std::chrono::seconds(30));
    EXPECT_EQ(shown, "name? ");
    const std::string answer = "Ada\n";
    ASSERT_EQ(::write(toChild[1], answer.data(), answer.size()),
              static_cast<ssize_t>(answer.size()));
    ::close(toChild[1]);
    shown.clear();
    for (char buffer[256];;) {
        const ssize_t count = ::read(fromChild[0], buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        shown.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fromChild[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(shown, "hello Ada\n");
}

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

// --version prints the tool's name and the project's version, alone on
// standard output; only as the first word and alone is it the option.
TEST(ScriptTool, VersionNamesTheToolAndTheVersion) {
    const TRunResult run = RunTool({"--version"}, "", ScriptsFolder());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.outText, "pelmar-script " PELMAR_VERSION "\n");
    EXPECT_TRUE(run.err.empty());
    const TRunResult help = RunTool({"--help"}, "", ScriptsFolder());
    EXPECT_NE(help.outText.find("  --version"), std::string::npos);
    const TRunResult more = RunTool({"--version", "x"}, "", ScriptsFolder());
    EXPECT_EQ(more.status, 2);
    EXPECT_EQ(more.err,
              std::vector<std::string>{"pelmar-script: unknown option '--version' (see --help)"});
}

// The script file is opened once and read whole before it runs, so every
// kind of file a shell hands over works: standard input as -, /dev/stdin,
// a process substitution, a named pipe. The script's arguments and the
// reports name it as given.
TEST(ScriptTool, TheScriptIsReadOnceFromAnyKindOfFile) {
    const TScratchFolder scratch;
    const std::string script = scratch.Write("hi.inc", R"(int main() {
    println("hi " + getArgument(1) + " " + getArgument(2));
    println("[" + readLine() + "]");
    return 1 / (numberOfArguments() - 3);
}
)");
    const std::string text = test_support::ReadText(scratch.Path() / script);
    const struct {
        const char* how;
        const char* command;  // run by bash with the tool as $0, the script as $1
        std::string input;
        const char* name;  // as the script and the reports see it
    } cases[] = {
        {"-", "exec \"$0\" - arg", text, "-"},
        {"/dev/stdin", "exec \"$0\" /dev/stdin arg", text, "/dev/stdin"},
        {"process substitution", "exec \"$0\" <(cat \"$1\") arg", "", "/dev/fd/"},
        // A bound on the time: a tool that opened the pipe twice would wait
        // for a second writer for ever.
        {"named pipe",
         "mkfifo pipe.inc && { cat \"$1\" > pipe.inc & } && exec timeout 60 \"$0\" pipe.inc arg",
         "", "pipe.inc"},
        {"a file named -", "cp \"$1\" ./- && exec \"$0\" ./- arg", "", "./-"},
    };
    for (const auto& c : cases) {
        std::error_code ignored;
        fs::remove(scratch.Path() / "pipe.inc", ignored);
        const TRunResult run = script_tool_test::RunProgram(
            "/bin/bash", {"-c", c.command, script_tool_test::ScriptTool(), script}, c.input,
            scratch.Path());
        EXPECT_EQ(run.status, 1) << c.how;
        ASSERT_EQ(run.out.size(), 2u) << c.how;
        EXPECT_TRUE(run.out[0].starts_with(std::string("hi ") + c.name)) << run.out[0];
        EXPECT_TRUE(run.out[0].ends_with(" arg")) << run.out[0];
        // Standard input held the script: the script finds it at its end.
        EXPECT_EQ(run.out[1], "[]") << c.how;
        ASSERT_EQ(run.err.size(), 3u) << c.how;
        EXPECT_EQ(run.err[0], "ERROR: divide by zero.") << c.how;
        EXPECT_TRUE(run.err[2].starts_with(std::string("  at main (") + c.name)) << run.err[2];
        EXPECT_TRUE(run.err[2].ends_with(":4)")) << run.err[2];
    }
    // Standard input is checked as a file is.
    const struct {
        const char* command;
        std::string input;
        const char* error;
    } refused[] = {
        {"exec \"$0\" -", std::string("int main() {\0}", 14),
         "pelmar-script: -: is a binary file, not a script"},
        {"exec \"$0\" - < .", "", "pelmar-script: -: is a folder, not a script"},
        {"exec \"$0\" - <&-", "", "pelmar-script: -: Bad file descriptor"},
    };
    for (const auto& c : refused) {
        const TRunResult run = script_tool_test::RunProgram(
            "/bin/sh", {"-c", c.command, script_tool_test::ScriptTool()}, c.input, scratch.Path());
        EXPECT_EQ(run.status, 3) << c.command;
        EXPECT_EQ(run.err, std::vector<std::string>{c.error}) << c.command;
    }
}

// Standard output that cannot be written ends the tool with status 4 and,
// as the last line on standard error, the reason: at the end of the run,
// for --version too, and at the print that meets the failure, which ends a
// script that prints without end. Whatever main returned, and even if the
// script caught the print's error, the output is lost and the status says so.
TEST(ScriptTool, OutputThatCannotBeWrittenEndsTheToolWithStatus4) {
    const TScratchFolder scratch;
    scratch.Write("short.inc", "int main() {\n  println(\"lost\");\n  return 5;\n}\n");
    scratch.Write("endless.inc", "int main() {\n  while (1) println(\"more\");\n  return 0;\n}\n");
    scratch.Write("caught.inc",
                  "int main() {\n  int caught = 0;\n"
                  "  while (!caught) try { println(\"more\"); } catch { caught = 1; }\n"
                  "  return 0;\n}\n");
    const std::string full = "pelmar-script: cannot write the output: No space left on device";
    const struct {
        const char* command;  // run by sh with the tool as $0
        std::vector<std::string> err;
    } cases[] = {
        {"exec \"$0\" --version > /dev/full", {full}},
        {"exec \"$0\" --help > /dev/full", {full}},
        {"exec \"$0\" short.inc > /dev/full",
         {"ERROR: cannot write the output: No space left on device",
          "構文解析: 関数エラー: cannot write the output: No space left on device", full}},
        // A bound on the time, so that a print that fails in silence shows
        // as a failure, not as a test that never ends.
        {"exec timeout 60 \"$0\" endless.inc > /dev/full",
         {"ERROR: cannot write the output: No space left on device",
          "構文解析: 関数エラー: cannot write the output: No space left on device",
          "  at println (built-in)", "  at main (endless.inc:2)", full}},
        {"exec timeout 60 \"$0\" caught.inc > /dev/full", {full}},
        {"exec \"$0\" short.inc >&-",
         {"ERROR: cannot write the output: Bad file descriptor",
          "構文解析: 関数エラー: cannot write the output: Bad file descriptor",
          "pelmar-script: cannot write the output: Bad file descriptor"}},
    };
    for (const auto& c : cases) {
        const TRunResult run = script_tool_test::RunProgram(
            "/bin/sh", {"-c", c.command, script_tool_test::ScriptTool()}, "", scratch.Path());
        EXPECT_EQ(run.status, 4) << c.command;
        EXPECT_EQ(run.err, c.err) << c.command;
    }
}

// What a run reported after its message box line: the detail lines of the
// error, without the call trace ("  at ...") that follows an error of main.
std::vector<std::string> DetailsAfterTheBox(const std::vector<std::string>& err,
                                            std::size_t boxLine) {
    std::vector<std::string> details;
    for (std::size_t line = boxLine + 1; line < err.size(); ++line) {
        if (err[line].rfind("  at ", 0) != 0) {
            details.push_back(err[line]);
        }
    }
    return details;
}

// Errors of the built-in objects end the run with their exact texts: a
// usage text of several lines gives several ERROR lines, and the message box
// shows it on one line. Some add a detail line for the report.
TEST(ScriptTool, ObjectErrorsEndTheRunWithTheirTexts) {
    const struct {
        const char* call;
        const char* message;
        std::vector<std::string> details = {};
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
        {"Red(1, 2)", "Ex. rgbfOther():", {"  unknown function or colour: Red"}},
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
        ASSERT_GE(run.err.size(), expected.size()) << test.call;
        EXPECT_EQ(
            std::vector<std::string>(
                run.err.begin(), run.err.begin() + static_cast<std::ptrdiff_t>(expected.size())),
            expected)
            << test.call;
        EXPECT_EQ(DetailsAfterTheBox(run.err, expected.size() - 1), test.details) << test.call;
        EXPECT_EQ(run.status, 1) << test.call;
    }
}

// A plain call of a name that is no texture method with two or more
// arguments is refused by the texture functions, which see every plain call
// first, with "Ex. rgbfOther():". The report's detail tells a misspelt name
// from a colour or a function of System, Argument or Math that was given
// too many arguments. Each of those functions is called properly too, so
// that the texture functions' list of them cannot name one that is gone.
TEST(ScriptTool, TooManyArgumentsSayWhatTheNameIs) {
    const struct {
        const char* call;        // with two or more arguments
        const char* properCall;  // the same name as it works; "" for none
        const char* detail;
    } cases[] = {
        {"Tint(1, 2)", "Tint(0.5)",
         "  colour \"Tint\" takes at most one argument (a factor), not 2"},
        {"Tnit(1, 2)", "", "  unknown function or colour: Tnit"},
        {"print('a', 'b')", "print('a')",
         "  print: a plain call takes at most one argument, since the texture functions see it "
         "first; give each value a call of its own"},
        {"printLine(1, 2)", "printLine(1)",
         "  printLine: a plain call takes at most one argument, since the texture functions see "
         "it first; give each value a call of its own"},
        {"println(1, 2)", "println(1)",
         "  println: a plain call takes at most one argument, since the texture functions see "
         "it first; give each value a call of its own"},
        {"readLine(1, 2)", "readLine()", "  readLine takes no argument, not 2"},
        {"readln(1, 2)", "readln()", "  readln takes no argument, not 2"},
        {"getByte(1, 2)", "getByte()", "  getByte takes no argument, not 2"},
        {"numberOfArguments(1, 2)", "numberOfArguments()",
         "  numberOfArguments takes no argument, not 2"},
        {"getArgument(1, 2)", "getArgument(1)", "  getArgument takes 1 argument, not 2"},
        {"isOptionSpecified(1, 2)", "isOptionSpecified('-x')",
         "  isOptionSpecified takes 1 argument, not 2"},
        {"getOptionValueOf(1, 2)", "getOptionValueOf('-x')",
         "  getOptionValueOf takes 1 argument, not 2"},
        {"sin(1, 2)", "sin(1)", "  sin takes 1 argument, not 2"},
        {"cos(1, 2)", "cos(1)", "  cos takes 1 argument, not 2"},
        {"exp(1, 2)", "exp(1)", "  exp takes 1 argument, not 2"},
        {"log(1, 2)", "log(1)", "  log takes 1 argument, not 2"},
        {"sqrt(1, 2)", "sqrt(1)", "  sqrt takes 1 argument, not 2"},
        {"abs(1, 2)", "abs(1)", "  abs takes 1 argument, not 2"},
        {"tan(1, 2)", "tan(1)", "  tan takes 1 argument, not 2"},
        {"asin(1, 2)", "asin(1)", "  asin takes 1 argument, not 2"},
        {"acos(1, 2)", "acos(1)", "  acos takes 1 argument, not 2"},
        {"atan(1, 2)", "atan(1)", "  atan takes 1 argument, not 2"},
        {"rand(1, 2, 3)", "rand()", "  rand takes no argument, not 3"},
        {"RAND_MAX(1, 2)", "RAND_MAX()", "  RAND_MAX takes no argument, not 2"},
        {"srand(1, 2)", "srand(1)", "  srand takes 1 argument, not 2"},
    };
    TScratchFolder scratch;
    const std::string prologue =
        "int main() {\n  BeginColorTable();\n  declare('Tint', rgb(1, 0.5, 0));\n"
        "  EndColorTable();\n  ";
    for (const auto& test : cases) {
        if (*test.properCall != '\0') {
            const std::string proper =
                scratch.Write("proper.inc", prologue + test.properCall + ";\n  return 0;\n}\n");
            const TRunResult run = RunTool({proper}, "", scratch.Path());
            EXPECT_EQ(run.status, 0) << test.properCall;
            EXPECT_TRUE(run.err.empty()) << test.properCall << ": " << run.err[0];
        }
        const std::string script =
            scratch.Write("error.inc", prologue + test.call + ";\n  return 0;\n}\n");
        const TRunResult run = RunTool({script}, "", scratch.Path());
        ASSERT_GE(run.err.size(), 2u) << test.call;
        EXPECT_EQ(run.err[0], "ERROR: Ex. rgbfOther():") << test.call;
        EXPECT_EQ(run.err[1], "構文解析: 関数エラー: Ex. rgbfOther():") << test.call;
        EXPECT_EQ(DetailsAfterTheBox(run.err, 1), std::vector<std::string>{test.detail})
            << test.call;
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

}  // namespace pelmar
