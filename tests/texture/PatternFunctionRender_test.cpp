// The renderers with layers drawn by a pattern function (TPatternFunction):
// the function's values where the frame is drawn, and, where the function
// fails, the same first failure from the reference and from the fast path
// on any number of threads, reported once.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/FakePatternFunction.h"
#include "fixtures/TextureScenes.h"
#include "platform/TMessageBox.h"
#include "tests/RecordingMessageBox.h"
#include "texture/RenderTexture.h"
#include "texture/TPatternFunction.h"
#include "texture/TTextureRenderer.h"
#include "texture/TTextureWarnings.h"

namespace pelmar {

namespace {

using scenes::Entry;
using scenes::Group;
using scenes::Layer;
using scenes::Rgb;
using test_patterns::FunctionPigment;
using test_patterns::TFakeFunction;

// A frame of 300 x 9 pixels: more than one segment of a row and several
// blocks of rows, on exact binary coordinates.
constexpr int kWidth = 300;
constexpr int kHeight = 9;
const TVector3 kStart{-1.0, -0.5, 0.25};
const TVector3 kColumnStep{0.0078125, 0.0, 0.0};
const TVector3 kRowStep{0.0, 0.125, 0.0};

// What one render gave: whether it drew, the pixels (or values) and every
// report line and box.
struct TOutcome {
    bool drawn = false;
    std::vector<std::uint64_t> bits;  // each pixel, or each value's bits
    std::string errors;
    std::vector<std::string> boxes;  // text, then the detail
    std::uint64_t failures = 0;
};

enum class TWhat { Pixels, Values };

// Renders entry with the reference (threads 0) or the fast path on threads.
TOutcome Render(const TTextureEntry& entry, int threads, TWhat what) {
    std::ostringstream errors;
    test_support::TRecordingMessageBox boxes;
    TTextureWarnings warnings(TReportSink(boxes, errors));
    const std::size_t n = static_cast<std::size_t>(kWidth) * kHeight;
    TOutcome outcome;
    if (what == TWhat::Pixels) {
        std::vector<std::uint32_t> pixels(n, 0xdeadbeefU);
        if (threads == 0) {
            outcome.drawn = RenderTextureReference(kStart, kColumnStep, kRowStep, entry, pixels,
                                                   kWidth, kHeight, warnings);
        } else {
            TTextureRenderer renderer(threads);
            outcome.drawn = renderer.Render(kStart, kColumnStep, kRowStep, entry, pixels, kWidth,
                                            kHeight, warnings);
        }
        outcome.bits.assign(pixels.begin(), pixels.end());
    } else {
        std::vector<double> values(n, -1.0);
        if (threads == 0) {
            outcome.drawn = RenderPatternValuesReference(kStart, kColumnStep, kRowStep, entry,
                                                         values, kWidth, kHeight, warnings);
        } else {
            TTextureRenderer renderer(threads);
            outcome.drawn = renderer.RenderPatternValues(kStart, kColumnStep, kRowStep, entry,
                                                         values, kWidth, kHeight, warnings);
        }
        for (double value : values) {
            outcome.bits.push_back(std::bit_cast<std::uint64_t>(value));
        }
    }
    outcome.errors = errors.str();
    for (std::size_t k = 0; k < boxes.shown.size(); ++k) {
        outcome.boxes.push_back(boxes.shown[k].first + ": " + boxes.shown[k].second + "\n" +
                                boxes.details[k]);
    }
    outcome.failures = warnings.PatternFailureCount();
    return outcome;
}

// The pattern values are the function's at the layer's texture points: the
// rendered point through the layer's transform.
TEST(PatternFunctionRender, ValuesAreTheFunctionsAtTheTexturePoints) {
    const auto function = std::make_shared<TFakeFunction>(
        "sum", [](const TVector3& q) { return q.x + 2.0 * q.y + 4.0 * q.z; });
    TMatrix4 half;
    MatrixScale(half, 0.5, 0.5, 0.5);
    const TTextureEntry entry = Entry("T_Sum", {Layer(FunctionPigment(function), half)});
    for (int threads : {0, 1, 3}) {
        const TOutcome outcome = Render(entry, threads, TWhat::Values);
        ASSERT_TRUE(outcome.drawn) << threads;
        for (int j = 0; j < kHeight; ++j) {
            for (int i = 0; i < kWidth; ++i) {
                const double expected = 0.5 * (kStart.x + i * kColumnStep.x) +
                                        2.0 * 0.5 * (kStart.y + j * kRowStep.y) +
                                        4.0 * 0.5 * kStart.z;
                ASSERT_EQ(
                    std::bit_cast<double>(outcome.bits[static_cast<std::size_t>(j * kWidth + i)]),
                    expected)
                    << threads << " threads, pixel " << i << ", " << j;
            }
        }
        EXPECT_EQ(outcome.errors, "");
    }
}

// Layers of functions and of built-in patterns, some failing: every thread
// count gives the reference's pixels, or the reference's one report of the
// first failing point (row-major; at one point the lower layer's).
TEST(PatternFunctionRender, EveryThreadCountFindsTheReferencesFirstFailure) {
    const auto wave = std::make_shared<TFakeFunction>(
        "wave", [](const TVector3& q) { return 0.5 + 0.5 * std::sin(8.0 * q.x + 3.0 * q.y); });
    // Fails in the right half of the rows above the middle, from column 180.
    const auto upperRight = std::make_shared<TFakeFunction>(
        "upperRight", [](const TVector3& q) { return q.x * q.y; },
        [](const TVector3& q) { return q.y > 0.0 && q.x >= -1.0 + 180 * 0.0078125; });
    // Fails from column 60 of every row from the third: earlier in the
    // frame than upperRight, but on a higher layer.
    const auto lowerLeft = std::make_shared<TFakeFunction>(
        "lowerLeft", [](const TVector3& q) { return q.y; },
        [](const TVector3& q) { return q.y >= -0.25 && q.x >= -1.0 + 60 * 0.0078125; });
    // Fails at the same point as upperRight's first, on a higher layer.
    const auto sameAsUpperRight = std::make_shared<TFakeFunction>(
        "same", [](const TVector3&) { return 0.5; },
        [](const TVector3& q) { return q.y > 0.0 && q.x >= -1.0 + 180 * 0.0078125; });
    // Fail from columns 200 and 100 of every row: in the same segment of the
    // first row, where the lower layer fails first, at the later point.
    const auto from200 = std::make_shared<TFakeFunction>(
        "from200", [](const TVector3&) { return 0.25; },
        [](const TVector3& q) { return q.x >= -1.0 + 200 * 0.0078125; });
    const auto from100 = std::make_shared<TFakeFunction>(
        "from100", [](const TVector3&) { return 0.75; },
        [](const TVector3& q) { return q.x >= -1.0 + 100 * 0.0078125; });
    const struct {
        const char* name;
        TTextureEntry entry;
        const char* failing;  // the function reported; null when the frame is drawn
        TWhat what;
    } cases[] = {
        {"one function", Entry("T_A", {Layer(FunctionPigment(wave))}), nullptr, TWhat::Pixels},
        {"over granite",
         Entry("T_B", {Layer(scenes::StonePigment()), Layer(FunctionPigment(wave))}), nullptr,
         TWhat::Pixels},
        {"fails late", Entry("T_C", {Layer(FunctionPigment(upperRight))}), "upperRight",
         TWhat::Pixels},
        {"the earlier point wins over the lower layer",
         Entry("T_D", {Layer(FunctionPigment(upperRight)), Layer(FunctionPigment(wave)),
                       Layer(FunctionPigment(lowerLeft))}),
         "lowerLeft", TWhat::Pixels},
        {"at one point the lower layer wins",
         Entry("T_E",
               {Layer(FunctionPigment(upperRight)), Layer(FunctionPigment(sameAsUpperRight))}),
         "upperRight", TWhat::Pixels},
        {"a higher layer's earlier point in the same segment",
         Entry("T_H", {Layer(FunctionPigment(from200)), Layer(FunctionPigment(from100))}),
         "from100", TWhat::Pixels},
        {"values read the first layer only",
         Entry("T_F", {Layer(FunctionPigment(upperRight)), Layer(FunctionPigment(lowerLeft))}),
         "upperRight", TWhat::Values},
        {"values of a layer that does not fail",
         Entry("T_G", {Layer(FunctionPigment(wave)), Layer(FunctionPigment(lowerLeft))}), nullptr,
         TWhat::Values},
    };
    for (const auto& c : cases) {
        const TOutcome reference = Render(c.entry, 0, c.what);
        EXPECT_EQ(reference.drawn, c.failing == nullptr) << c.name;
        if (c.failing != nullptr) {
            ASSERT_EQ(reference.boxes.size(), 1u) << c.name;
            EXPECT_EQ(reference.errors.substr(0, reference.errors.find('\n')),
                      std::string("ERROR: ") + c.failing + " failed")
                << c.name;
            EXPECT_EQ(reference.failures, 1u) << c.name;
        } else {
            EXPECT_EQ(reference.errors, "") << c.name;
        }
        for (int threads : {1, 2, 3, 8}) {
            const TOutcome fast = Render(c.entry, threads, c.what);
            EXPECT_EQ(fast.drawn, reference.drawn) << c.name << ", " << threads;
            EXPECT_EQ(fast.errors, reference.errors) << c.name << ", " << threads;
            EXPECT_EQ(fast.boxes, reference.boxes) << c.name << ", " << threads;
            EXPECT_EQ(fast.failures, reference.failures) << c.name << ", " << threads;
            if (reference.drawn) {
                EXPECT_EQ(fast.bits, reference.bits) << c.name << ", " << threads;
            }
        }
    }
}

// The report is a run's error: the message, its detail, and where in the
// frame: the texture, the layer and the texture point.
TEST(PatternFunctionRender, TheReportSaysWhereTheFunctionFailed) {
    const auto right = std::make_shared<TFakeFunction>(
        "right", [](const TVector3&) { return 0.5; }, [](const TVector3& q) { return q.x >= 0.0; });
    const TTextureEntry entry =
        Entry("T_Right", {Layer(scenes::StonePigment()), Layer(FunctionPigment(right))});
    const TOutcome outcome = Render(entry, 2, TWhat::Pixels);
    EXPECT_FALSE(outcome.drawn);
    const std::string where =
        "  at right\n"
        "  drawing texture \"T_Right\", layer 2 of 2, at the point (0, -0.5, 0.25)\n";
    EXPECT_EQ(outcome.errors, "ERROR: right failed\n" + where);
    EXPECT_EQ(outcome.boxes,
              std::vector<std::string>{"構文解析: 関数エラー:\nright failed\n" + where});
}

// A caller that cannot be made ends the frame before anything is drawn.
TEST(PatternFunctionRender, AFunctionWithoutACallerDrawsNothing) {
    const auto none = std::make_shared<TFakeFunction>(
        "none", [](const TVector3&) { return 0.5; }, TFakeFunction::TFailsAt{}, true);
    const TTextureEntry entry = Entry("T_None", {Layer(FunctionPigment(none))});
    for (int threads : {0, 2}) {
        const TOutcome outcome = Render(entry, threads, TWhat::Pixels);
        EXPECT_FALSE(outcome.drawn);
        EXPECT_EQ(outcome.errors,
                  "ERROR: no caller for none\n"
                  "  drawing texture \"T_None\", layer 1 of 1\n");
        EXPECT_EQ(outcome.bits, std::vector<std::uint64_t>(outcome.bits.size(), 0xdeadbeefU));
    }
}

}  // namespace

}  // namespace pelmar
