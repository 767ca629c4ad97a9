// Script functions as patterns (pattern("name")): run by a workspace as the
// tools run them, drawn by the renderers after main has returned.

#include "workspace/TScriptPattern.h"

#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/TMessageBox.h"
#include "tests/RecordingMessageBox.h"
#include "texture/Noise.h"
#include "texture/Patterns.h"
#include "texture/RenderTexture.h"
#include "texture/TTextureModel.h"
#include "texture/TTextureRenderer.h"
#include "texture/TTextureTable.h"
#include "workspace/TWorkspace.h"

namespace pelmar {

namespace {

namespace fs = std::filesystem;

// A frame of 5 x 3 pixels on exact binary coordinates.
constexpr int kWidth = 5;
constexpr int kHeight = 3;
const TVector3 kStart{0.5, 0.25, 0.125};
const TVector3 kColumnStep{0.25, 0.0, 0.0};
const TVector3 kRowStep{0.0, 0.5, 0.0};

// The point of pixel (i, j) of that frame.
TVector3 PointOf(int i, int j) {
    return TVector3{kStart.x + i * kColumnStep.x, kStart.y + j * kRowStep.y, kStart.z};
}

// The lines of main that declare a texture of one layer, a grey ramp drawn
// by the script function given, with settings after pattern().
std::string OneTexture(const std::string& function, const std::string& name = "T_P",
                       const std::string& settings = "") {
    return "  pattern('" + function + "');\n" + settings +
           "  color_map_(0.0, 1.0, rgb(0, 0, 0), rgb(1, 1, 1));\n"
           "  color_map();\n"
           "  pigment(0);\n"
           "  texture(0);\n"
           "  declare('" +
           name + "');\n";
}

class ScriptPatternTest : public testing::Test {
protected:
    ScriptPatternTest()
        : folder(fs::temp_directory_path() /
                 ("pelmar-pattern-" + std::to_string(getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name())),
          script((folder / "main.inc").string()) {
        fs::create_directories(folder);
        workspace.SetOutput(output);
        workspace.SetReports(TReportSink(boxes, errors));
    }
    ~ScriptPatternTest() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Runs the source as the viewer does; true when main returned 0.
    bool Run(const std::string& source) {
        std::ofstream(script) << source;
        std::vector<char*> argv = {script.data(), script.data(), nullptr};
        const TRunOutcome outcome = workspace.Run(2, argv.data());
        return outcome.end == TRunEnd::Completed && outcome.value == 0;
    }

    const TTextureEntry& Texture(const std::string& name = "T_P") {
        const TTextureEntry* entry = workspace.Textures().Table().Find(name);
        EXPECT_NE(entry, nullptr) << name;
        return *entry;
    }

    // The first layer's pattern values of the frame: from the reference
    // (threads 0) or the fast path on that many threads.
    std::vector<double> Values(const TTextureEntry& entry, int threads, bool* drawn = nullptr) {
        std::vector<double> values(static_cast<std::size_t>(kWidth) * kHeight, -1.0);
        bool ok = false;
        if (threads == 0) {
            ok = RenderPatternValuesReference(kStart, kColumnStep, kRowStep, entry, values, kWidth,
                                              kHeight, workspace.Textures().Warnings());
        } else {
            workspace.Renderer().SetThreadCount(threads);
            ok = workspace.Renderer().RenderPatternValues(kStart, kColumnStep, kRowStep, entry,
                                                          values, kWidth, kHeight,
                                                          workspace.Textures().Warnings());
        }
        if (drawn != nullptr) {
            *drawn = ok;
        }
        return values;
    }

    fs::path folder;
    std::string script;
    std::ostringstream output;
    std::ostringstream errors;
    test_support::TRecordingMessageBox boxes;
    TWorkspace workspace;
};

// The function gets the texture point of every pixel (after the layer's
// transform) and reads the globals as main left them; its value, converted
// to floating, is the pattern value.
TEST_F(ScriptPatternTest, ValuesAreTheFunctionsAtTheTexturePoints) {
    ASSERT_TRUE(
        Run("float k = 1;\n"
            "float f(float x, float y, float z) { return x * k + y * y - z; }\n"
            "int whole(float x, float y, float z) { return x * 4; }\n"
            "string text(float x, float y, float z) { return '0.375'; }\n"
            "int main() {\n" +
            OneTexture("f") + "  scale(2, 2, 2);\n" + OneTexture("f", "T_Half") +
            OneTexture("whole", "T_Whole") + OneTexture("text", "T_Text") +
            "  k = 0.5;\n"
            "  return 0;\n"
            "}\n"))
        << errors.str();
    const auto f = [](const TVector3& q) { return q.x * 0.5 + q.y * q.y - q.z; };
    const struct {
        const char* texture;
        std::function<double(const TVector3&)> expected;
    } cases[] = {
        {"T_P", f},
        {"T_Half", [&](const TVector3& p) { return f(p * 0.5); }},
        {"T_Whole", [](const TVector3& p) { return std::trunc(p.x * 4); }},
        {"T_Text", [](const TVector3&) { return 0.375; }},
    };
    for (const auto& c : cases) {
        for (int threads : {0, 1, 2}) {
            const std::vector<double> values = Values(Texture(c.texture), threads);
            for (int j = 0; j < kHeight; ++j) {
                for (int i = 0; i < kWidth; ++i) {
                    EXPECT_EQ(values[static_cast<std::size_t>(j * kWidth + i)],
                              c.expected(PointOf(i, j)))
                        << c.texture << ", " << threads << " threads, pixel " << i << ", " << j;
                }
            }
        }
    }
    EXPECT_EQ(errors.str(), "");
}

// noise() and turbulence_sum() in a pattern function sample the noise with
// the seed, octaves, lambda and omega of the pigment being drawn.
TEST_F(ScriptPatternTest, TheNoiseFunctionsUseThePigmentsSettings) {
    ASSERT_TRUE(Run(
        "float n(float x, float y, float z) { return noise(x, y, z); }\n"
        "float t(float x, float y, float z) { return turbulence_sum(x, y, z); }\n"
        "int main() {\n"
        "  seed(7);\n" +
        OneTexture("n") + OneTexture("t", "T_T", "  octaves(3);\n  lambda(2);\n  omega(0.5);\n") +
        "  return 0;\n"
        "}\n"))
        << errors.str();
    const TVector3 seed = SeedOffset(7);
    const std::vector<double> noise = Values(Texture("T_P"), 2);
    const std::vector<double> turbulence = Values(Texture("T_T"), 2);
    for (int j = 0; j < kHeight; ++j) {
        for (int i = 0; i < kWidth; ++i) {
            const auto at = static_cast<std::size_t>(j * kWidth + i);
            EXPECT_EQ(noise[at], Noise(PointOf(i, j) + seed)) << i << ", " << j;
            EXPECT_EQ(turbulence[at], Turbulence(PointOf(i, j) + seed, 3, 2.0F, 0.5F))
                << i << ", " << j;
        }
    }
}

// Every rule a pattern function breaks is the rule's error, raised before
// anything changed, reported once for the frame as a run's error with the
// call trace and the point where the function failed; the frame is not
// drawn. What a function may do meanwhile (a try that catches a refused
// assignment, reading a global Vector) draws.
TEST_F(ScriptPatternTest, BreakingARuleIsAnErrorThatNamesIt) {
    const std::string at = "  at p (" + script + ":5)\n";
    const std::string point =
        "  drawing texture \"T_P\", layer 1 of 1, at the point (0.5, 0.25, 0.125)\n";
    const std::string writes = "A pattern function may read globals but not change them.";
    const std::string calls =
        "A pattern function may not print, read input or call a function that changes "
        "something: ";
    const std::string objects =
        "A pattern function may not use pointers, new or delete, make objects or call methods "
        "that change them: ";
    const struct {
        const char* body;
        std::string message;  // "" when the frame is drawn
        std::string detail;   // the lines above `at`
    } cases[] = {
        {"g = 1; return x;", writes, ""},
        {"g += 1; return x;", writes, ""},
        {"++g; return x;", writes, ""},
        {"return ++2;", writes, ""},
        {"println(x); return x;", calls + "println", "  at println (built-in)\n"},
        {"readLine(); return x;", calls + "readLine", "  at readLine (built-in)\n"},
        {"return rand();", calls + "rand", "  at rand (built-in)\n"},
        {"granite(); return x;", calls + "granite", "  at granite (built-in)\n"},
        {"return getArgument(0);", calls + "getArgument", "  at getArgument (built-in)\n"},
        {"int* q = new int(1); return x;", objects + "new", ""},
        {"float w = x; int* q = &w; return x;", objects + "&", ""},
        {"return *gp;", objects + "*", ""},
        {"v.pushBack(x); return x;", objects + "Vector.pushBack", ""},
        {"Vector mine(3); return x;", objects + "Vector(...)", ""},
        // A declaration without arguments made its one object when the file
        // was read: read on every thread, never changed.
        {"Vector w; w.pushBack(x); return x;", objects + "Vector.pushBack", ""},
        {"Vector w; return w.size() + 3;", "", ""},
        {"while (1) { } return x;", "A pattern function took more than 1000000 steps at one point.",
         ""},
        {"return nothing(x);", "Unknown function: nothing", "  a pattern function may call"},
        {"return x / 0;", "divide by zero.", ""},
        {"try { g = 1; } catch { } return v.getAt(0) + v.size() + g;", "", ""},
    };
    for (const auto& c : cases) {
        errors.str("");
        boxes.shown.clear();
        boxes.details.clear();
        ASSERT_TRUE(Run(std::string("int g = 0;\nVector v;\nint* gp;\nfloat p(float x, float y, "
                                    "float z) {\n  ") +
                        c.body + "\n}\nint main() {\n  v.pushBack(2);\n  gp = new int(1);\n" +
                        OneTexture("p") + "  return 0;\n}\n"))
            << c.body << "\n"
            << errors.str();
        const std::uint64_t failures = workspace.Textures().Warnings().PatternFailureCount();
        for (int threads : {0, 2}) {
            bool drawn = false;
            const std::vector<double> values = Values(Texture(), threads, &drawn);
            EXPECT_EQ(drawn, c.message.empty()) << c.body << ", " << threads;
            if (drawn) {
                EXPECT_EQ(values.front(), 3.0) << c.body;
            }
        }
        if (c.message.empty()) {
            EXPECT_EQ(errors.str(), "") << c.body;
            continue;
        }
        EXPECT_EQ(workspace.Textures().Warnings().PatternFailureCount(), failures + 2) << c.body;
        // Reported once per frame: two frames, the reference's and the fast one's.
        const std::string report = errors.str();
        const std::string first = report.substr(0, report.size() / 2);
        EXPECT_EQ(report, first + first) << c.body;
        EXPECT_TRUE(first.starts_with("ERROR: " + c.message + "\n" + c.detail)) << first;
        EXPECT_TRUE(first.ends_with(at + point)) << first;
        ASSERT_EQ(boxes.shown.size(), 2u) << c.body;
        EXPECT_EQ(boxes.shown[0].first, "構文解析");
        EXPECT_EQ(boxes.shown[0].second, "関数エラー:\n" + c.message) << c.body;
        EXPECT_EQ("ERROR: " + c.message + "\n" + boxes.details[0], first) << c.body;
    }
}

// The threads drawing a frame and the run share the run's memory budget:
// functions that read a long global text (compare it, copy it into a
// variable, take it out of a Vector) share it and draw the same values on
// every thread count and through the reference; one that makes a long text
// at every point draws on one thread and fails with the budget's error on
// many, reported once, the frame not drawn; a runaway recursion fails at
// the budget before its depth. The budget's high-water mark stays within a
// chunk a thread of it, and the globals stay as main left them.
TEST_F(ScriptPatternTest, FunctionsOnEveryThreadShareTheRunsMemoryBudget) {
    constexpr std::uint64_t kBudget = std::uint64_t{32} << 20;
    TRunLimits limits;
    limits.memoryBytes = kBudget;
    workspace.SetLimits(limits);
    const std::string over = "The script went over its memory budget of 32 MiB.";
    // A frame tall enough that each of many threads draws rows of its own.
    constexpr int kRows = 256;
    const TVector3 start{0.5, 0.25, 0.125};
    const TVector3 rowStep{0.0, 0.5, 0.0};
    const struct {
        const char* body;
        bool drawsAlone;  // on one thread and through the reference
        bool drawsOnMany;
    } cases[] = {
        {"if (g == 'a') { return 1; } return x + y;", true, true},
        {"string s = g; if (s == h) { return x + y; } return 0;", true, true},
        {"string s = v.getAt(0); if (s == g) { return x + y; } return 0;", true, true},
        {"string s = g + 'y'; return x + y;", true, false},
        {"return p(x, y, z);", false, false},
    };
    for (const auto& c : cases) {
        errors.str("");
        ASSERT_TRUE(Run(std::string("string g = 'x';\nstring h = '';\nVector v;\n"
                                    "float p(float x, float y, float z) {\n  ") +
                        c.body +
                        "\n}\n"
                        "float same(float x, float y, float z) {\n"
                        "  if (g == h && v.getAt(0) == h && v.size() == 1) { return 1; }\n"
                        "  return 0;\n"
                        "}\n"
                        "int main() {\n"
                        "  int i = 0;\n"
                        "  while (i < 22) { g += g; i = i + 1; }\n"
                        "  h = g + '';\n"
                        "  v.pushBack(g);\n" +
                        OneTexture("p") + OneTexture("same", "T_Same") + "  return 0;\n}\n"))
            << c.body << "\n"
            << errors.str();
        const TMemoryBudget& memory = *workspace.LastRunMemory();
        EXPECT_EQ(memory.Limit(), kBudget);
        for (const int threads : {1, 0, 4, 64}) {
            std::vector<double> values(kRows, -1.0);
            bool drawn = false;
            const std::uint64_t failures = workspace.Textures().Warnings().PatternFailureCount();
            if (threads == 0) {
                drawn = RenderPatternValuesReference(start, kColumnStep, rowStep, Texture(), values,
                                                     1, kRows, workspace.Textures().Warnings());
            } else {
                workspace.Renderer().SetThreadCount(threads);
                drawn = workspace.Renderer().RenderPatternValues(start, kColumnStep, rowStep,
                                                                 Texture(), values, 1, kRows,
                                                                 workspace.Textures().Warnings());
            }
            const bool alone = threads <= 1;
            EXPECT_EQ(drawn, alone ? c.drawsAlone : c.drawsOnMany) << c.body << ", " << threads;
            if (drawn) {
                for (int j = 0; j < kRows; ++j) {
                    EXPECT_EQ(values[static_cast<std::size_t>(j)], 0.5 + 0.25 + 0.5 * j)
                        << c.body << ", " << threads;
                }
            } else {
                EXPECT_EQ(workspace.Textures().Warnings().PatternFailureCount(), failures + 1);
                EXPECT_EQ(workspace.Textures().Warnings().LastPatternFailure().failure.message,
                          over)
                    << c.body << ", " << threads;
            }
            const auto slack = static_cast<std::int64_t>(threads + 1) * TMemoryBudget::kChunkBytes;
            EXPECT_LE(memory.Peak(), static_cast<std::int64_t>(kBudget) + slack)
                << c.body << ", " << threads;
        }
        // The globals are as main left them: read by a function of the same
        // run after every render.
        std::vector<double> same(1, -1.0);
        EXPECT_TRUE(RenderPatternValuesReference(start, kColumnStep, rowStep, Texture("T_Same"),
                                                 same, 1, 1, workspace.Textures().Warnings()));
        EXPECT_EQ(same.front(), 1.0) << c.body;
    }
}

// A script run again (the viewer's F5 or a save) draws with its new
// functions; a texture kept from the run before (as the viewer keeps the
// table of a run that failed) still draws with the old one.
TEST_F(ScriptPatternTest, ARunAgainDrawsWithItsNewFunctions) {
    ASSERT_TRUE(
        Run("float p(float x, float y, float z) { return 0.25; }\n"
            "int main() {\n" +
            OneTexture("p") + "  return 0;\n}\n"));
    const TTextureEntry kept = Texture();
    EXPECT_EQ(Values(Texture(), 2).front(), 0.25);
    ASSERT_TRUE(
        Run("float p(float x, float y, float z) { return 0.75; }\n"
            "int main() {\n" +
            OneTexture("p") + "  return 0;\n}\n"));
    EXPECT_EQ(Values(Texture(), 2).front(), 0.75);
    EXPECT_FALSE(Run("float p(float x, float y, float z) { return 0.5 }\n"));
    EXPECT_EQ(Values(kept, 2).front(), 0.25);
    EXPECT_EQ(Values(kept, 0).front(), 0.25);
}

// A function that runs its parse tree (it declares a variable as the whole
// body of an if) draws on several threads, one call at a time, with the
// pixels of the functions that run their execution form.
TEST_F(ScriptPatternTest, FunctionsThatRunTheirTreeDrawTheSame) {
    ASSERT_TRUE(
        Run("float form(float x, float y, float z) { return sin(x * 7) * y; }\n"
            "float tree(float x, float y, float z) {\n"
            "  if (x > 100) float never = 1;\n"
            "  return form(x, y, z);\n"
            "}\n"
            "int main() {\n" +
            OneTexture("tree") + OneTexture("form", "T_Form") + "  return 0;\n}\n"));
    const std::vector<double> expected = Values(Texture("T_Form"), 0);
    for (int threads : {0, 1, 4}) {
        EXPECT_EQ(Values(Texture(), threads), expected) << threads;
    }
}

}  // namespace

}  // namespace pelmar
