// The memory budget as a user meets it: PELMAR_MEMORY_BUDGET in every tool,
// and runs and renders that would take the machine's memory ending within
// it instead, on any number of threads.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/ToolRun.h"
#include "tests/scripts/ScriptToolRun.h"

namespace pelmar {

namespace {

namespace fs = std::filesystem;
using script_tool_test::RenderTool;
using script_tool_test::RunProgram;
using script_tool_test::ScriptTool;
using script_tool_test::TEnvironment;
using script_tool_test::TRunResult;
using script_tool_test::Viewer;

// What a process may hold besides its budget, in KiB: the program and its
// libraries, the pictures, the threads' stacks and what the allocator keeps.
// The sanitizers' own memory has no such bound.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentMemoryIsBounded = false;
#else
constexpr bool kResidentMemoryIsBounded = true;
#endif
constexpr long kBesidesTheBudgetKiB = 64 * 1024;

// A script whose main makes a text of 32 MiB.
constexpr const char* kLongText = R"(
int main() {
    string s = 'x';
    int i = 0;
    while (i < 25) {
        s += s;
        i = i + 1;
    }
    println('done');
    return 0;
}
)";

// The variable sets the budget of each run: a run that needs more fails with
// the error naming it, one that needs less completes; a value that is no
// budget is a usage error of every tool, told before anything runs.
TEST(MemoryBudgetTools, TheVariableSetsTheBudgetOfEveryTool) {
    const test_support::TScratchFolder scratch;
    const fs::path folder = scratch.Path();
    (void)scratch.Write("long.inc", kLongText);
    const struct {
        const char* budget;  // null: the variable is not set
        int status;
        std::vector<std::string> out;
        std::string firstError;
    } runs[] = {
        {nullptr, 0, {"done"}, ""},
        {"512M", 0, {"done"}, ""},
        {"", 0, {"done"}, ""},
        {"16M", 1, {}, "ERROR: The script went over its memory budget of 16 MiB."},
        {"40000K", 1, {}, "ERROR: The script went over its memory budget of 40000 KiB."},
    };
    for (const auto& run : runs) {
        TEnvironment environment;
        if (run.budget != nullptr) {
            environment.emplace_back("PELMAR_MEMORY_BUDGET", run.budget);
        }
        const TRunResult result = RunProgram(ScriptTool(), {"long.inc"}, "", folder, environment);
        const std::string name = run.budget != nullptr ? run.budget : "unset";
        EXPECT_EQ(result.status, run.status) << name;
        EXPECT_EQ(result.out, run.out) << name;
        EXPECT_EQ(result.err.empty() ? "" : result.err.front(), run.firstError) << name;
        if (run.status == 1) {
            ASSERT_EQ(result.err.size(), 3U) << name;
            EXPECT_EQ(result.err[2], "  at main (long.inc:6)") << name;
        }
    }

    std::vector<const char*> tools = {ScriptTool(), RenderTool()};
    if (*Viewer() != '\0') {
        tools.push_back(Viewer());
    }
    for (const char* bad : {"abc", "0", "100", "1.5G", "8MB"}) {
        for (const char* tool : tools) {
            const TRunResult result =
                RunProgram(tool, {"long.inc"}, "", folder, {{"PELMAR_MEMORY_BUDGET", bad}});
            const std::string program = fs::path(tool).filename().string();
            EXPECT_EQ(result.status, 2) << program << " " << bad;
            EXPECT_TRUE(result.out.empty()) << program << " " << bad;
            EXPECT_EQ(result.err,
                      std::vector<std::string>{
                          program +
                          ": PELMAR_MEMORY_BUDGET: expected a memory budget of at least 1M: a "
                          "whole number of bytes, or with K, M or G after it for KiB, MiB or GiB "
                          "(such as 512M or 2G), got '" +
                          bad + "'"})
                << program << " " << bad;
        }
    }
    // --help still helps, and names the variable.
    for (const char* tool : tools) {
        const TRunResult help =
            RunProgram(tool, {"--help"}, "", folder, {{"PELMAR_MEMORY_BUDGET", "abc"}});
        EXPECT_EQ(help.status, 0) << tool;
        EXPECT_NE(help.outText.find("PELMAR_MEMORY_BUDGET"), std::string::npos) << tool;
    }
}

// The textures of a pattern function f reading the globals g, a text of 4
// MiB, and v, a Vector holding it.
std::string PatternScript(const std::string& function) {
    return "string g = 'x';\n"
           "Vector v;\n" +
           function +
           "\n"
           "int main() {\n"
           "    int i = 0;\n"
           "    while (i < 22) {\n"
           "        g += g;\n"
           "        i = i + 1;\n"
           "    }\n"
           "    v.pushBack(g);\n"
           "    pattern('f');\n"
           "    color_map_(0.0, 1.0, rgb(0, 0, 0), rgb(1, 1, 1));\n"
           "    color_map();\n"
           "    pigment(0);\n"
           "    texture(0);\n"
           "    declare('T_F');\n"
           "    return 0;\n"
           "}\n";
}

// Pattern functions that once took memory in proportion to the threads
// drawing them, or to the points: each ends within the budget on one
// thread, on more threads than cores and through the reference renderer.
// Those that only read the long global (compare it, copy it into a
// variable, take it out of the Vector) share it and draw; one that makes a
// new long text at every point draws on one thread, where it fits, and fails
// with the budget's error on many; a runaway recursion fails at the budget
// before its depth, since its frames would take more.
TEST(MemoryBudgetTools, HostilePatternFunctionsEndWithinTheBudgetOnAnyThreadCount) {
    const test_support::TScratchFolder scratch;
    const fs::path folder = scratch.Path();
    const std::string over = "ERROR: The script went over its memory budget of 32 MiB.";
    const struct {
        const char* name;
        const char* function;
        bool drawsAlone;  // on one thread and through the reference
        bool drawsOnMany;
    } cases[] = {
        {"recursion", "float f(float x, float y, float z) { return f(x, y, z); }", false, false},
        {"compare", "float f(float x, float y, float z) { if (g == 'a') { return 1; } return x; }",
         true, true},
        {"copy", "float f(float x, float y, float z) { string s = g; return x; }", true, true},
        {"vector",
         "float f(float x, float y, float z) {\n"
         "    string s = v.getAt(0);\n"
         "    if (s == 'a') { return 1; }\n"
         "    return x;\n"
         "}",
         true, true},
        {"join", "float f(float x, float y, float z) { string s = g + 'y'; return x; }", true,
         false},
    };
    const TEnvironment budget = {{"PELMAR_MEMORY_BUDGET", "32M"}};
    for (const auto& c : cases) {
        const std::string script = std::string(c.name) + ".inc";
        (void)scratch.Write(script, PatternScript(c.function));
        for (const std::vector<std::string>& threads : {std::vector<std::string>{"--threads", "1"},
                                                        {"--reference"},
                                                        {"--threads", "15"},
                                                        {"--threads", "64"}}) {
            std::vector<std::string> arguments = {"--out", "frames", "--size", "1x256"};
            arguments.insert(arguments.end(), threads.begin(), threads.end());
            arguments.push_back(script);
            const TRunResult run = RunProgram(RenderTool(), arguments, "", folder, budget);
            const std::string label = std::string(c.name) + " " + threads.back();
            const bool drawn = threads.back() == "1" || threads.back() == "--reference"
                                   ? c.drawsAlone
                                   : c.drawsOnMany;
            EXPECT_EQ(run.status, drawn ? 0 : 1) << label;
            EXPECT_EQ(run.err.empty() ? "" : run.err.front(), drawn ? "" : over) << label;
            if (!drawn && !run.err.empty()) {
                EXPECT_EQ(run.err.back(),
                          "pelmar-render: " + script +
                              ": the pattern function of texture \"T_F\" failed; no image of "
                              "frame 0 was written")
                    << label;
            }
            if (kResidentMemoryIsBounded) {
                EXPECT_LE(run.peakKiB, 32 * 1024 + kBesidesTheBudgetKiB) << label;
            }
        }
    }
}

// A runaway recursion in main ends at the budget when its frames would take
// more than the budget before the calls reach their depth limit, within it.
TEST(MemoryBudgetTools, ARunawayRecursionEndsAtTheBudget) {
    const test_support::TScratchFolder scratch;
    const fs::path folder = scratch.Path();
    (void)scratch.Write("deep.inc",
                        "int f(int n) {\n"
                        "    return f(n + 1);\n"
                        "}\n"
                        "int main() {\n"
                        "    return f(0);\n"
                        "}\n");
    const TRunResult run =
        RunProgram(ScriptTool(), {"deep.inc"}, "", folder, {{"PELMAR_MEMORY_BUDGET", "8M"}});
    EXPECT_EQ(run.status, 1);
    ASSERT_GE(run.err.size(), 4U);
    EXPECT_EQ(run.err[0], "ERROR: The script went over its memory budget of 8 MiB.");
    EXPECT_EQ(run.err[2], "  at f (deep.inc:2)");
    EXPECT_EQ(run.err.back(), "  at main (deep.inc:5)");
    if (kResidentMemoryIsBounded) {
        EXPECT_LE(run.peakKiB, 8 * 1024 + kBesidesTheBudgetKiB);
    }
}

}  // namespace

}  // namespace pelmar
