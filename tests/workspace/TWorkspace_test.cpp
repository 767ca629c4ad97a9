#include "workspace/TWorkspace.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <latch>
#include <sstream>
#include <stdexcept>
#include <streambuf>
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

// The shapes that once took time quadratic in their size parse in time
// linear in it (pelmar_parse_bench measures each at a size and at four
// times it): a pointer of 1,000,000 stars, an expression of 1,000,000
// terms, 100,000 functions. A quadratic parser would take hours; the bound
// is loose, for the slowest build.
TEST_F(WorkspaceRunTest, LongRunsOfOneShapeParseInLinearTime) {
    std::string terms = "int main() {\n    int x = 0";
    for (int term = 0; term < 1000000; ++term) {
        terms += " + 1";
    }
    terms += ";\n    return x - 1000000;\n}\n";
    std::string functions;
    for (int k = 0; k < 100000; ++k) {
        functions += "int f" + std::to_string(k) + "(int a) { return a + " + std::to_string(k) +
                     "; }\n";
    }
    functions += "int main() { return f99999(1) - 100000; }\n";
    const struct {
        const char* what;
        std::string source;
    } cases[] = {
        {"a pointer of 1,000,000 stars",
         "int " + std::string(1000000, '*') + " p;\nint main() { int " +
             std::string(1000000, '*') + " q; return 0; }\n"},
        {"an expression of 1,000,000 terms", terms},
        {"100,000 functions", functions},
    };
    for (const auto& c : cases) {
        const auto begin = std::chrono::steady_clock::now();
        const TRunOutcome outcome = Run(c.source);
        const auto seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        EXPECT_EQ(outcome.end, TRunEnd::Completed) << c.what << ": " << errorText.str();
        EXPECT_EQ(outcome.value, 0) << c.what;
        EXPECT_LT(seconds, 60.0) << c.what;
    }
}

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
// Once main has returned, the run's budget holds what the run keeps (its
// globals) and nothing of what its calls made and let go: the texts of
// their locals and partial results, Vectors and values made by new and
// deleted. Each run has a budget of its own, of the limit in force when it
// began.
TEST_F(WorkspaceRunTest, AfterMainTheBudgetHoldsWhatTheRunKeeps) {
    constexpr std::int64_t kMiB = std::int64_t{1} << 20;
    EXPECT_EQ(workspace.LastRunMemory(), nullptr);
    TRunLimits limits;
    limits.memoryBytes = 64 << 20;
    workspace.SetLimits(limits);
    const TRunOutcome outcome = Run(
        "string kept = 'x';\n"
        "int churn() {\n"
        "    string s = 'y';\n"
        "    int i = 0;\n"
        "    while (i < 22) { s += s; i = i + 1; }\n"
        "    Vector v;\n"
        "    v.pushBack(s + '!');\n"
        "    string* p = new string(s);\n"
        "    delete p;\n"
        "    return 0;\n"
        "}\n"
        "int main() {\n"
        "    int i = 0;\n"
        "    while (i < 20) { kept += kept; i = i + 1; }\n"
        "    churn();\n"
        "    string copy = kept + '';\n"
        "    return 0;\n"
        "}\n");
    ASSERT_EQ(outcome.end, TRunEnd::Completed) << errorText.str();
    const TMemoryBudget* memory = workspace.LastRunMemory();
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->Limit(), std::uint64_t{64} << 20);
    // What stays: kept, 1 MiB in the room of 2 MiB its doubling grew, and
    // the element of churn's Vector, 4 MiB (a declared object lives as long
    // as the run); churn's own text of 4 MiB in 8 of room and its copies
    // went with its call.
    EXPECT_GE(memory->InUse(), 5 * kMiB);
    EXPECT_LE(memory->InUse(), 8 * kMiB);
    EXPECT_GE(memory->Peak(), 12 * kMiB);
    workspace.SetLimits(TRunLimits{});
    ASSERT_EQ(Run("int main() { return 0; }").end, TRunEnd::Completed);
    EXPECT_EQ(workspace.LastRunMemory()->Limit(), TMemoryBudget::kDefaultBytes);
    EXPECT_LE(workspace.LastRunMemory()->InUse(), kMiB);
    workspace.Reset();
    EXPECT_EQ(workspace.LastRunMemory(), nullptr);
}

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

// A stream buffer that goes wrong as a caller's may: its writes, its
// flushes or its reads are refused (as a full disk refuses them) or throw,
// each from a given byte on. It keeps what it took.
class TFaultyBuffer final : public std::streambuf {
public:
    enum class TFault { None, Refuse, Throw };

    TFault writes = TFault::None;
    std::size_t writesFrom = 0;  // the bytes taken before the writes go wrong
    TFault flushes = TFault::None;
    TFault reads = TFault::None;
    std::size_t readsFrom = 0;  // the bytes read before the reads go wrong
    std::string written;
    std::string input;  // what the reads give
    std::size_t read = 0;

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        std::streamsize taken = 0;
        for (; taken < count; ++taken) {
            if (writes != TFault::None && written.size() >= writesFrom) {
                Fault(writes, "the disk is on fire");
                break;
            }
            written += text[taken];
        }
        return taken;
    }
    int sync() override {
        Fault(flushes, "the flush went astray");
        return flushes == TFault::None ? 0 : -1;
    }
    int_type underflow() override {
        if (reads != TFault::None && read >= readsFrom) {
            Fault(reads, "the tape snapped");
            return traits_type::eof();
        }
        return read < input.size() ? traits_type::to_int_type(input[read]) : traits_type::eof();
    }
    int_type uflow() override {
        const int_type c = underflow();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            ++read;
        }
        return c;
    }

private:
    static void Fault(TFault fault, const char* what) {
        if (fault == TFault::Throw) {
            throw std::runtime_error(what);
        }
    }
};

using TFault = TFaultyBuffer::TFault;

// A run over the script text with output, input and error streams on
// faulty buffers, each stream with the exceptions given: what it gives.
struct TStreamRun {
    TRunOutcome outcome;
    TRunReport report;
    std::string printed;
    std::string reported;
    std::ios::iostate outputState;
    std::ios::iostate inputState;
    std::ios::iostate errorState;
};

struct TStreamFaults {
    TFault writes = TFault::None;
    std::size_t writesFrom = 0;
    TFault flushes = TFault::None;
    TFault reads = TFault::None;
    TFault errorWrites = TFault::None;
    std::ios::iostate exceptions = std::ios::goodbit;  // of all three streams
};

TStreamRun RunWithStreams(const std::string& source, const TStreamFaults& faults,
                          const std::string& input = "") {
    TFaultyBuffer outputBuffer;
    outputBuffer.writes = faults.writes;
    outputBuffer.writesFrom = faults.writesFrom;
    outputBuffer.flushes = faults.flushes;
    TFaultyBuffer inputBuffer;
    inputBuffer.reads = faults.reads;
    inputBuffer.input = input;
    TFaultyBuffer errorBuffer;
    errorBuffer.writes = faults.errorWrites;
    std::ostream output(&outputBuffer);
    std::istream in(&inputBuffer);
    std::ostream errors(&errorBuffer);
    output.exceptions(faults.exceptions);
    in.exceptions(faults.exceptions);
    errors.exceptions(faults.exceptions);
    TWorkspace workspace;
    workspace.SetOutput(output);
    workspace.SetInput(in);
    workspace.SetReports(TReportSink(errors));
    std::string program = "tool";
    std::string script = "s.inc";
    char* argv[] = {program.data(), script.data(), nullptr};
    std::istringstream text(source);
    TStreamRun run;
    run.outcome = workspace.RunSource(text, 2, argv);
    run.report = workspace.LastReport();
    run.printed = outputBuffer.written;
    run.reported = errorBuffer.written;
    run.outputState = output.rdstate();
    run.inputState = in.rdstate();
    run.errorState = errors.rdstate();
    return run;
}

constexpr std::ios::iostate kAllExceptions =
    std::ios::badbit | std::ios::failbit | std::ios::eofbit;

// Output that cannot be written ends the run in an error of main that says
// so, and why when the buffer told: at a print, which ends a script that
// prints without end, or at the flush after main returned. The exceptions
// the caller turned on never escape the run; the caller's stream is left
// bad. What was written before the failure is kept.
TEST(WorkspaceStreams, OutputThatCannotBeWrittenIsAnErrorOfMain) {
    // Endless as far as the buffer goes, yet bounded, so that a print that
    // failed silently shows as a failed test, not as a test that hangs.
    const std::string endless =
        "int main() { int n = 0; while (n < 100000) { println('more'); n = n + 1; } return 0; }";
    const std::string once = "int main() { print('x'); println(2); return 3; }";
    const struct {
        const char* name;
        std::string source;
        TStreamFaults faults;
        std::string printed;
        std::string reported;
    } cases[] = {
        {"refused print",
         endless,
         {TFault::Refuse, 10},
         "more\nmore\n",
         "ERROR: cannot write the output\n"
         "構文解析: 関数エラー: cannot write the output\n"
         "  at println (built-in)\n"
         "  at main (s.inc:1)\n"},
        {"throwing print",
         endless,
         {TFault::Throw, 7, TFault::None, TFault::None, TFault::None, kAllExceptions},
         "more\nmo",
         "ERROR: cannot write the output: the disk is on fire\n"
         "構文解析: 関数エラー: cannot write the output: the disk is on fire\n"
         "  at println (built-in)\n"
         "  at main (s.inc:1)\n"},
        {"refused flush",
         once,
         {TFault::None, 0, TFault::Refuse},
         "x2\n",
         "ERROR: cannot write the output\n"
         "構文解析: 関数エラー: cannot write the output\n"},
        {"throwing flush",
         once,
         {TFault::None, 0, TFault::Throw, TFault::None, TFault::None, std::ios::badbit},
         "x2\n",
         "ERROR: cannot write the output: the flush went astray\n"
         "構文解析: 関数エラー: cannot write the output: the flush went astray\n"},
    };
    for (const auto& c : cases) {
        const TStreamRun run = RunWithStreams(c.source, c.faults);
        EXPECT_EQ(run.outcome.end, TRunEnd::RunError) << c.name;
        EXPECT_EQ(run.outcome.value, 1) << c.name;
        EXPECT_EQ(run.printed, c.printed) << c.name;
        EXPECT_EQ(run.reported, c.reported) << c.name;
        EXPECT_EQ(run.report.message, test_support::SplitLines(c.reported)[0].substr(7)) << c.name;
        EXPECT_TRUE(run.outputState & std::ios::badbit) << c.name;
    }
}

// A script may catch the error of a print and go on; its reads still work,
// since only a flush that fails now raises, and main's value stands. The
// caller's stream stays bad, for the caller to see.
TEST(WorkspaceStreams, AScriptMayCatchTheErrorOfAPrint) {
    const TStreamRun run = RunWithStreams(
        "int main() {\n"
        "  int caught = 0;\n"
        "  try { println('lost'); } catch { caught = caught + 1; }\n"
        "  try { print('lost again'); } catch { caught = caught + 10; }\n"
        "  string line = readLine();\n"
        "  return caught + 100 * (line == 'answer');\n"
        "}\n",
        {TFault::Refuse, 0}, "answer\n");
    EXPECT_EQ(run.outcome.end, TRunEnd::Completed);
    EXPECT_EQ(run.outcome.value, 111);
    EXPECT_EQ(run.printed, "");
    EXPECT_EQ(run.reported, "");
    EXPECT_TRUE(run.outputState & std::ios::badbit);
}

// A failure of the output while a run reports another error, or of the
// error stream itself, hides neither the run's result nor its report: the
// report that could not be written is lost, and the error stream is left
// bad, but nothing throws, whatever exceptions the streams have.
TEST(WorkspaceStreams, FailingReportsHideNotTheRunsResult) {
    const struct {
        const char* name;
        TStreamFaults faults;
        std::string reported;
    } cases[] = {
        {"output refuses flushes",
         {TFault::None, 0, TFault::Refuse},
         "ERROR: divide by zero.\n構文解析: 関数エラー: divide by zero.\n  at main (s.inc:3)\n"},
        {"output throws",
         {TFault::Throw, 0, TFault::Throw, TFault::None, TFault::None, kAllExceptions},
         "ERROR: divide by zero.\n構文解析: 関数エラー: divide by zero.\n  at main (s.inc:3)\n"},
        {"errors refused", {TFault::None, 0, TFault::None, TFault::None, TFault::Refuse}, ""},
        {"errors throw",
         {TFault::None, 0, TFault::None, TFault::None, TFault::Throw, kAllExceptions},
         ""},
    };
    for (const auto& c : cases) {
        const TStreamRun run =
            RunWithStreams("int main() {\n  texture('T_Missing');\n  return 1 / 0;\n}\n", c.faults);
        EXPECT_EQ(run.outcome.end, TRunEnd::RunError) << c.name;
        EXPECT_EQ(run.report.message, "divide by zero.") << c.name;
        EXPECT_EQ(run.report.detail, "  at main (s.inc:3)\n") << c.name;
        if (c.reported.empty()) {
            EXPECT_EQ(run.reported, "") << c.name;
            EXPECT_TRUE(run.errorState & std::ios::badbit) << c.name;
        } else {
            // The texture complaint, its detail, then the error.
            ASSERT_GE(run.reported.size(), c.reported.size()) << c.name;
            EXPECT_EQ(run.reported.substr(run.reported.size() - c.reported.size()), c.reported)
                << c.name;
            EXPECT_NE(run.reported.find("T_Missing"), std::string::npos) << c.name;
        }
    }
    // Reports outside a run too: the usage and a file that cannot be read.
    TFaultyBuffer errorBuffer;
    errorBuffer.writes = TFault::Throw;
    std::ostream errors(&errorBuffer);
    errors.exceptions(kAllExceptions);
    TWorkspace workspace;
    workspace.SetReports(TReportSink(errors));
    std::string program = "tool";
    std::string missing = "/nonexistent/missing.inc";
    char* argv[] = {program.data(), missing.data(), nullptr};
    EXPECT_EQ(workspace.Run(1, argv).end, TRunEnd::Usage);
    EXPECT_EQ(workspace.Run(2, argv).end, TRunEnd::CannotOpen);
    EXPECT_TRUE(errors.bad());
}

// Input that cannot be read (a buffer that throws) is an error of main
// naming the input; the end of the input is none, also on a stream whose
// exceptions are all on: the script reads "" and -1, and the caller's
// stream keeps the end for the runs after.
TEST(WorkspaceStreams, InputThatCannotBeReadIsAnErrorOfMain) {
    const struct {
        const char* read;
        std::string input;
        TStreamFaults faults;
        TRunOutcome outcome;
        std::string reported;
    } cases[] = {
        {"readLine",
         "",
         {TFault::None, 0, TFault::None, TFault::Throw},
         {TRunEnd::RunError, 1},
         "ERROR: cannot read the input: the tape snapped\n"
         "構文解析: 関数エラー: cannot read the input: the tape snapped\n"
         "  at readLine (built-in)\n"
         "  at main (s.inc:1)\n"},
        {"getByte",
         "",
         {TFault::None, 0, TFault::None, TFault::Throw, TFault::None, kAllExceptions},
         {TRunEnd::RunError, 1},
         "ERROR: cannot read the input: the tape snapped\n"
         "構文解析: 関数エラー: cannot read the input: the tape snapped\n"
         "  at getByte (built-in)\n"
         "  at main (s.inc:1)\n"},
        {"readLine",
         "",
         {TFault::None, 0, TFault::None, TFault::None, TFault::None, kAllExceptions},
         {TRunEnd::Completed, 7},
         ""},
        {"getByte",
         "",
         {TFault::None, 0, TFault::None, TFault::None, TFault::None, kAllExceptions},
         {TRunEnd::Completed, 7},
         ""},
    };
    for (const auto& c : cases) {
        const TStreamRun run = RunWithStreams(
            std::string("int main() { println(") + c.read + "()); return 7; }", c.faults, c.input);
        EXPECT_EQ(run.outcome.end, c.outcome.end) << c.read;
        EXPECT_EQ(run.outcome.value, c.outcome.value) << c.read;
        EXPECT_EQ(run.reported, c.reported) << c.read;
        EXPECT_TRUE(run.inputState & std::ios::failbit) << c.read;
    }
    const TStreamRun ended = RunWithStreams(
        "int main() {\n"
        "  string first = readLine();\n"
        "  string second = readLine();\n"
        "  println(first + '|' + second + '|' + getByte());\n"
        "  return 7;\n"
        "}\n",
        {TFault::None, 0, TFault::None, TFault::None, TFault::None, kAllExceptions}, "last");
    EXPECT_EQ(ended.printed, "last||-1\n");
    EXPECT_EQ(ended.inputState, std::ios::eofbit | std::ios::failbit);
}

// The end of the input is kept by the caller's stream from run to run,
// as when runs used the stream itself.
TEST(WorkspaceStreams, TheEndOfTheInputOutlivesTheRun) {
    std::istringstream input("only");
    std::ostringstream output;
    TWorkspace workspace;
    workspace.SetInput(input);
    workspace.SetOutput(output);
    std::string program = "tool";
    std::string script = "s.inc";
    char* argv[] = {program.data(), script.data(), nullptr};
    for (int run = 0; run < 2; ++run) {
        std::istringstream text("int main() { println('[' + readLine() + ']'); return 0; }");
        EXPECT_EQ(workspace.RunSource(text, 2, argv).end, TRunEnd::Completed);
        input.str("more\n");  // arrives too late: the end was met
    }
    EXPECT_EQ(output.str(), "[only]\n[]\n");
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
