#include "workspace/TWorkspace.h"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/TMessageBox.h"
#include "tests/TextLines.h"
#include "texture/TTextureModel.h"
#include "texture/TTextureTable.h"
#include "texture/TTextureRenderer.h"
#include "texture/TVector3.h"

namespace pelmar {

namespace {

namespace fs = std::filesystem;

// Keeps every message box shown, with the details a dialog shows under
// its text.
class TRecordingBoxes final : public TMessageBoxHandler {
public:
    struct TBox {
        std::string caption;
        std::string text;
        std::string detail;
    };
    void Show(const std::string& caption, const std::string& text) override {
        boxes.push_back({caption, text, {}});
    }
    void ShowWithDetail(const std::string& caption, const std::string& text,
                        const std::string& detail) override {
        boxes.push_back({caption, text, detail});
    }
    std::vector<TBox> boxes;  // in the order shown
};

// run(0) and run(1) on two threads started together; their results.
template <typename TRun>
auto OnTwoThreadsAtOnce(TRun run) {
    std::array<decltype(run(0)), 2> results;
    std::latch start(2);
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
        threads[i] = std::thread([&, i] {
            start.arrive_and_wait();
            results[static_cast<std::size_t>(i)] = run(i);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return results;
}

// Runs of a workspace over a script file of the test's own, with the
// reports and the message boxes recorded.
class WorkspaceRunTest : public testing::Test {
protected:
    WorkspaceRunTest()
        : folder(fs::temp_directory_path() /
                 ("pelmar-runscript-" + std::to_string(getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name())),
          savedError(std::cerr.rdbuf(errorText.rdbuf())) {
        fs::create_directories(folder);
        workspace.SetReports(TReportSink(boxes, errorText));
    }
    ~WorkspaceRunTest() override {
        std::cerr.rdbuf(savedError);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Writes the script and runs it as the viewer does: two arguments, both
    // the file name.
    TRunOutcome Run(const std::string& source) {
        const std::string path = (folder / "main.inc").string();
        std::ofstream(path) << source;
        return RunPath(path);
    }
    TRunOutcome RunPath(std::string path) {
        std::vector<char*> argv = {path.data(), path.data(), nullptr};
        return workspace.Run(2, argv.data());
    }

    fs::path folder;
    std::ostringstream errorText;
    std::streambuf* savedError;  // standard error, which nothing may reach
    TRecordingBoxes boxes;
    TWorkspace workspace;
    TTextureModel& textures = workspace.Textures();  // what the runs declare
};

TEST_F(WorkspaceRunTest, MainsValueIsTheResult) {
    const TRunOutcome outcome = Run("int main() { return 3; }");
    EXPECT_EQ(outcome.end, TRunEnd::Completed);
    EXPECT_EQ(outcome.value, 3);
    EXPECT_EQ(errorText.str(), "");
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(WorkspaceRunTest, ParseErrorsAreReportedWithTheLineAndInABox) {
    const TRunOutcome outcome = Run("int main() {\n  return 1 +;\n}\n");
    EXPECT_EQ(outcome.end, TRunEnd::ParseError);
    EXPECT_EQ(outcome.value, 1);
    EXPECT_EQ(errorText.str(), "ERROR: 2: ';' is not allowed here.\n");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "構文解析");
    EXPECT_EQ(boxes.boxes[0].text, "構文エラー:\n';' is not allowed here.");
}

// The error line has no line number; the call trace under it says where.
TEST_F(WorkspaceRunTest, ErrorsOfMainAreReportedWithoutALineAndInABox) {
    const TRunOutcome outcome = Run("int main() { return 1 / 0; }");
    EXPECT_EQ(outcome.end, TRunEnd::RunError);
    EXPECT_EQ(outcome.value, 1);
    EXPECT_EQ(errorText.str(),
              "ERROR: divide by zero.\n"
              "  at main (" + (folder / "main.inc").string() + ":1)\n");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "構文解析");
    EXPECT_EQ(boxes.boxes[0].text, "関数エラー:\ndivide by zero.");
}

// The dialog shows the report's details under its message, as standard
// error does under the error line: the error's own detail, then the calls
// it left; for a syntax error found on a later line, the hint.
TEST_F(WorkspaceRunTest, TheDialogShowsTheCallTraceAndTheHint) {
    const std::string path = (folder / "main.inc").string();
    const struct {
        const char* source;
        std::string detail;
    } cases[] = {
        {"int f(int a) { return a; }\n"
         "int g() {\n"
         "  return f(1, 2);\n"
         "}\n"
         "int main() { return g(); }\n",
         "  f() takes 1 parameter, called with 2 arguments\n"
         "  at g (" + path + ":3)\n"
         "  at main (" + path + ":5)\n"},
        {"int main() {\n  int a = 1\n  return a;\n}\n", "  after '1' on line 2\n"},
    };
    for (const auto& c : cases) {
        errorText.str("");
        boxes.boxes.clear();
        (void)Run(c.source);
        ASSERT_EQ(boxes.boxes.size(), 1u) << c.source;
        EXPECT_EQ(boxes.boxes[0].detail, c.detail) << c.source;
        const std::string report = errorText.str();
        EXPECT_EQ(report.substr(report.find('\n') + 1), c.detail) << c.source;
    }
}

// Runaway recursion leaves as many calls as the run allows (how many
// depends on the build's stack); the trace keeps the innermost 20 and the
// outermost 5 and counts the others in one line.
TEST_F(WorkspaceRunTest, ARunawayRecursionsTraceIsCut) {
    const TRunOutcome outcome =
        Run("int down(int n) {\n  return down(n + 1);\n}\nint main() {\n  return down(0);\n}\n");
    EXPECT_EQ(outcome.end, TRunEnd::RunError);
    const std::vector<std::string> lines = test_support::SplitLines(errorText.str());
    ASSERT_EQ(lines.size(), 27u) << errorText.str();
    EXPECT_EQ(lines[0], "ERROR: Function calls are too deeply nested.");
    const std::string down = "  at down (" + (folder / "main.inc").string() + ":2)";
    for (std::size_t n = 1; n <= 20; ++n) {
        EXPECT_EQ(lines[n], down) << n;
    }
    const std::string& cut = lines[21];
    ASSERT_TRUE(cut.starts_with("  ... ") && cut.ends_with(" more calls ...")) << cut;
    EXPECT_GT(std::stoul(cut.substr(6)), 1000u) << cut;
    for (std::size_t n = 22; n <= 25; ++n) {
        EXPECT_EQ(lines[n], down) << n;
    }
    EXPECT_EQ(lines[26], "  at main (" + (folder / "main.inc").string() + ":5)");
}

TEST_F(WorkspaceRunTest, AMainValueThatIsNoIntegerIsAnErrorOfMain) {
    const TRunOutcome outcome = Run("string main() { return 'x'; }");
    EXPECT_EQ(outcome.end, TRunEnd::RunError);
    EXPECT_EQ(outcome.value, 1);
    EXPECT_EQ(errorText.str(), "ERROR: integer value is expected.\n");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "関数エラー:\ninteger value is expected.");
}

// A script that cannot be read gives 0, as the viewer needs, leaves the
// texture table as it was and shows no box.
TEST_F(WorkspaceRunTest, UnreadableScriptsGiveZeroAndKeepTheTextures) {
    ASSERT_EQ(Run("int main() { pigment(0); declare('T_Kept'); return 0; }").value, 0);
    ASSERT_EQ(textures.Table().Count(), 1u);
    errorText.str("");
    for (const fs::path& path : {folder / "missing.inc", folder}) {
        const TRunOutcome outcome = RunPath(path.string());
        EXPECT_EQ(outcome.end, TRunEnd::CannotOpen) << path;
        EXPECT_EQ(outcome.value, 0) << path;
        EXPECT_EQ(errorText.str(), "ERROR: unable to open " + path.string() + "\n");
        errorText.str("");
    }
    EXPECT_EQ(textures.Table().Count(), 1u);
    EXPECT_EQ(textures.Table().EntryName(0), "T_Kept");
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(WorkspaceRunTest, FewerThanTwoArgumentsPrintUsageAndGiveZero) {
    std::string program = "viewer";
    std::vector<char*> argv = {program.data(), nullptr};
    EXPECT_EQ(workspace.Run(1, argv.data()).value, 0);
    EXPECT_EQ(errorText.str(), "Usage: viewer SourceFileName\n");
}

// The textures outlive the run, also a failed one: a run starts with an
// empty table and keeps what its declarations stored before an error.
TEST_F(WorkspaceRunTest, TexturesOutliveTheRun) {
    ASSERT_EQ(Run("int main() { pigment(0); declare('A'); pigment(0); declare('B'); }").value,
              0);
    EXPECT_EQ(textures.Table().Count(), 2u);
    const TRunOutcome failed = Run(
        "double d = declare('Global');\n"
        "int main() { pigment(0); declare('C'); throw 'stop'; }\n");
    EXPECT_EQ(failed.end, TRunEnd::RunError);
    ASSERT_EQ(textures.Table().Count(), 2u);
    EXPECT_EQ(textures.Table().EntryName(0), "Global");
    EXPECT_EQ(textures.Table().EntryName(1), "C");
}

// The script sees the runner's argument list.
TEST_F(WorkspaceRunTest, TheScriptSeesTheArguments) {
    const std::string path = (folder / "args.inc").string();
    std::ofstream(path) << "int main() { return numberOfArguments() * 10 + "
                           "(getArgument(2) == 'extra'); }";
    std::string program = "tool";
    std::string script = path;
    std::string extra = "extra";
    std::vector<char*> argv = {program.data(), script.data(), extra.data(), nullptr};
    EXPECT_EQ(workspace.Run(3, argv.data()).value, 31);
}

// A run with a step budget ends a script that loops or recurses without
// end in an error of main, and a try that catches the error cannot keep the
// script going: the budget stays used up. Loop rounds and calls count; a
// script within its budget runs as always, and the next run is unlimited.
TEST_F(WorkspaceRunTest, AStepBudgetEndsEndlessScripts) {
    const struct {
        const char* source;
        TRunEnd end;
        int value;
    } cases[] = {
        {"int main() { while (1) {} return 0; }", TRunEnd::RunError, 1},
        {"int main() { for (int i = 0; 1; i = i) {} return 0; }", TRunEnd::RunError, 1},
        {"int f() { return f(); } int main() { return f(); }", TRunEnd::RunError, 1},
        {"int main() { int n = 0; while (1) { try { while (1) {} } catch { n = n + 1; } }"
         " return n; }",
         TRunEnd::RunError, 1},
        {"int f(int n) { return n; } int g = f(1); int main() { while (1) {} return 0; }",
         TRunEnd::RunError, 1},
        // 99 rounds of the loop, a 100th test of its condition, and the call
        // of main itself: exactly the budget.
        {"int main() { int n = 0; while (n < 99) n = n + 1; return n; }", TRunEnd::Completed,
         99},
        {"int main() { int n = 0; while (n < 100) n = n + 1; return n; }", TRunEnd::RunError, 1},
    };
    std::string program = "tool";
    std::string script = "budget.inc";
    char* argv[] = {program.data(), script.data(), nullptr};
    workspace.SetLimits(TRunLimits{101});
    for (const auto& c : cases) {
        errorText.str("");
        std::istringstream source(c.source);
        const TRunOutcome outcome = workspace.RunSource(source, 2, argv);
        EXPECT_EQ(outcome.end, c.end) << c.source;
        EXPECT_EQ(outcome.value, c.value) << c.source;
        if (c.end == TRunEnd::RunError) {
            const std::string report = errorText.str();
            const std::string line = "ERROR: The script ran out of evaluation steps.\n";
            EXPECT_EQ(report.substr(0, line.size()), line) << c.source;
            EXPECT_NE(report.find("  at main (budget.inc:"), std::string::npos) << report;
        }
    }
    EXPECT_EQ(TStepBudget::Left(), TStepBudget::Unlimited);
    workspace.SetLimits(TRunLimits{});
    const TRunOutcome unlimited =
        Run("int main() { int n = 0; while (n < 100000) n = n + 1; return 7; }");
    EXPECT_EQ(unlimited.end, TRunEnd::Completed);
    EXPECT_EQ(unlimited.value, 7);
}

// The limits of a run hold on the thread that runs it: two runs at once,
// with different step budgets and string limits, end exactly as each does
// alone. Each script measures its own limits: the doublings of a string
// until it is too long, then the loop rounds until the steps run out (both
// errors caught), so a budget or limit shared with the other run changes
// its value.
TEST_F(WorkspaceRunTest, RunsOnTwoThreadsAtOnceKeepTheirOwnLimits) {
    const std::string source =
        "int main() {\n"
        "    string s = 'x';\n"
        "    int doublings = 0;\n"
        "    try { while (1) { s += s; doublings = doublings + 1; } } catch { }\n"
        "    int rounds = 0;\n"
        "    try { while (1) rounds = rounds + 1; } catch { }\n"
        "    return rounds * 100 + doublings;\n"
        "}\n";
    const TRunLimits limits[] = {{20'000, 1024}, {70'000, 64}};
    std::string program = "tool";
    std::string script = "limits.inc";
    char* argv[] = {program.data(), script.data(), nullptr};
    const auto runWith = [&](const TRunLimits& limit) {
        std::istringstream input(source);
        TWorkspace own;
        own.SetReports(TReportSink(boxes, errorText));
        own.SetLimits(limit);
        return own.RunSource(input, 2, argv);
    };

    TRunOutcome alone[2];
    for (int i = 0; i < 2; ++i) {
        alone[i] = runWith(limits[i]);
        ASSERT_EQ(alone[i].end, TRunEnd::Completed) << errorText.str();
        EXPECT_EQ(alone[i].value % 100, i == 0 ? 10 : 6);
    }
    ASSERT_NE(alone[0].value / 100, alone[1].value / 100);

    for (int round = 0; round < 3; ++round) {
        const auto together = OnTwoThreadsAtOnce([&](int i) { return runWith(limits[i]); });
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(together[i].end, alone[i].end) << "run " << i << ", round " << round;
            EXPECT_EQ(together[i].value, alone[i].value) << "run " << i << ", round " << round;
        }
    }
    EXPECT_EQ(errorText.str(), "");
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(TStepBudget::Left(), TStepBudget::Unlimited);
}

// What a line of runs gives: what its two runs of one script (a first run
// and an F5) print and report, their values, the textures left and a frame
// of each.
struct TLineOfRuns {
    std::string output;
    std::string reports;
    std::vector<int> values;
    std::vector<std::string> names;
    std::vector<std::vector<std::uint32_t>> frames;

    friend bool operator==(const TLineOfRuns&, const TLineOfRuns&) = default;
};

TLineOfRuns RunLine(const std::string& source) {
    TWorkspace workspace;
    std::ostringstream output;
    std::ostringstream reports;
    std::istringstream input("first line\nsecond line\n");
    workspace.SetOutput(output);
    workspace.SetInput(input);
    workspace.SetReports(TReportSink(reports));
    workspace.Renderer().SetThreadCount(2);
    TLineOfRuns line;
    std::string program = "tool";
    std::string script = "line.inc";
    char* argv[] = {program.data(), script.data(), nullptr};
    for (int run = 0; run < 2; ++run) {
        std::istringstream text(source);
        line.values.push_back(workspace.RunSource(text, 2, argv).value);
    }
    const TTextureTable& table = workspace.Textures().Table();
    const double zoom = workspace.Textures().Zoom();
    constexpr int kSide = 40;
    for (std::size_t i = 0; i < table.Count(); ++i) {
        line.names.push_back(table.EntryName(i));
        std::vector<std::uint32_t> frame(kSide * kSide);
        workspace.Renderer().Render(TVector3{-20 * zoom, -20 * zoom, 0.5},
                                    TVector3{zoom, 0.0, 0.0}, TVector3{0.0, zoom, 0.0},
                                    table.Entry(i), frame, kSide, kSide,
                                    workspace.Textures().Warnings());
        line.frames.push_back(std::move(frame));
    }
    line.output = output.str();
    line.reports = reports.str();
    return line;
}

// Two workspaces share nothing: each line of runs gives the same output,
// reports, values, textures and pixels whether it runs alone or beside
// another, also on two threads at once. The scripts touch everything a
// workspace keeps: printing and reading, rand across runs, the zoom, the
// registers, warnings, an error's report, pointers.
TEST(Workspaces, TwoAtOnceGiveWhatEachGivesAlone) {
    const std::string scripts[] = {
        "int n = 0;\n"
        "int main() {\n"
        "    println(readLine() + ' ' + rand() + ' ' + rand());\n"
        "    zoom(0.03);\n"
        "    granite();\n"
        "    color_map_(0.0, 1.0, rgb(0.2, 0.1, 0.0), rgb(0.9, 0.8, 0.6));\n"
        "    color_map();\n"
        "    pigment(0);\n"
        "    texture(0);\n"
        "    declare('T_Stone');\n"
        "    texture('T_Missing');\n"
        "    int* p = &n;\n"
        "    *p = *p + 1;\n"
        "    return 10 + n;\n"
        "}\n",
        "int main() {\n"
        "    srand(5);\n"
        "    println(readLine() + ' ' + rand());\n"
        "    marble();\n"
        "    turbulence(0.7);\n"
        "    octaves(4);\n"
        "    lambda(2);\n"
        "    omega(0.5);\n"
        "    color_map_(0.0, 1.0, rgb(0.1, 0.2, 0.7), rgb(0.9, 0.9, 1.0));\n"
        "    color_map();\n"
        "    pigment(0);\n"
        "    rotate(0, 0, 1);\n"
        "    texture(0);\n"
        "    declare('T_Sky');\n"
        "    return 1 / (rand() - rand());\n"
        "}\n",
    };
    TLineOfRuns alone[2];
    for (int i = 0; i < 2; ++i) {
        alone[i] = RunLine(scripts[i]);
    }
    // The lines differ, and each run saw what its own workspace kept.
    ASSERT_NE(alone[0].frames, alone[1].frames);
    EXPECT_EQ(alone[0].values, (std::vector<int>{11, 11}));
    // The right operand first: the second rand() is drawn first.
    EXPECT_EQ(alone[0].output, "first line 18467 41\nsecond line 26500 6334\n");
    EXPECT_NE(alone[0].reports.find("T_Missing"), std::string::npos);
    EXPECT_EQ(alone[1].names, std::vector<std::string>{"T_Sky"});

    for (int round = 0; round < 3; ++round) {
        const auto together = OnTwoThreadsAtOnce([&](int i) { return RunLine(scripts[i]); });
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(together[i] == alone[i]) << "line " << i << ", round " << round << ":\n"
                                                 << together[i].output << together[i].reports;
        }
    }
}

// What a failed run reported stays with the workspace for callers that
// show it their own way: the message, the line it lies on, the details.
TEST(Workspaces, TheLastReportSaysWhatAndWhere) {
    const struct {
        const char* source;
        TRunReport report;
    } cases[] = {
        {"int main() { return 0; }", {}},
        {"int main() {\n  int a = 1\n  return a;\n}\n",
         {"Badly terminated declaration", 3, "  after '1' on line 2\n"}},
        {"int f(int d) {\n  return 1 / d;\n}\nint main() {\n  return f(0);\n}\n",
         {"divide by zero.", 2, "  at f (r.inc:2)\n  at main (r.inc:5)\n"}},
        {"int main() {\n  Vector v;\n  return v.getAt(3);\n}\n",
         {"Index overrun", 3, "  at Vector.getAt (built-in)\n  at main (r.inc:3)\n"}},
    };
    std::ostringstream reports;
    TWorkspace workspace;
    workspace.SetReports(TReportSink(reports));
    std::string program = "tool";
    std::string script = "r.inc";
    char* argv[] = {program.data(), script.data(), nullptr};
    for (const auto& c : cases) {
        std::istringstream source(c.source);
        (void)workspace.RunSource(source, 2, argv);
        const TRunReport& report = workspace.LastReport();
        EXPECT_EQ(report.message, c.report.message) << c.source;
        EXPECT_EQ(report.line, c.report.line) << c.source;
        EXPECT_EQ(report.detail, c.report.detail) << c.source;
    }
}

}  // namespace

}  // namespace pelmar
