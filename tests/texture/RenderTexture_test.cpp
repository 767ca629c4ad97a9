/*
 * Checks that rendering a layered texture into a caller's pixel buffer gives the expected 32-bit
 * values, from packing one colour component up to whole frames. The fixture's Render fills a
 * buffer with a marker value, draws into it and hands it back, so a test sees both what was drawn
 * and what was left alone, while complaints about unusable patterns land in a recorder. Small
 * textures are checked against values worked out by hand, larger scenes against stored checksums
 * and a second, reference renderer. Pixels are compared exactly, so even a changed order of
 * floating-point additions can fail a test.
 */
#include "texture/RenderTexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/TextureScenes.h"
#include "platform/TMessageBox.h"
#include "tests/RecordingMessageBox.h"
#include "texture/Patterns.h"
#include "texture/TTextureRenderer.h"
#include "texture/TTextureWarnings.h"

namespace pelmar {

namespace {

using namespace scenes;

// Marks a pixel that nobody has written. The packed colours expected in these tests have a zero
// top byte and this value has 0xDE there, so it cannot be mistaken for one of them.
constexpr std::uint32_t kUntouched = 0xDEADBEEFU;

using test_support::TRecordingMessageBox;

// Googletest builds a fresh fixture for each test, so messages and the warning count start anew
// there. Within one test they add up across Render calls.
class RenderTextureTest : public ::testing::Test {
protected:
    // Renders a width x height buffer prefilled with kUntouched, warnings
    // to the recorder.
    std::vector<std::uint32_t> Render(const TTextureEntry& entry, int width, int height,
                                      TVector3 start = TVector3{0.1, 0.2, 0.3},
                                      TVector3 columnStep = TVector3{0.05, 0.0, 0.0},
                                      TVector3 rowStep = TVector3{0.0, 0.05, 0.0}) {
        // A negative size is raised to 0 here, because -1 converted to size_t would ask for an
        // enormous vector. RenderTexture still gets the sizes as they were passed in.
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(std::max(width, 0)) *
                                              static_cast<std::size_t>(std::max(height, 0)),
                                          kUntouched);
        RenderTexture(start, columnStep, rowStep, entry, pixels, width, height, warnings);
        return pixels;
    }

    // Must stay declared before warnings: members are initialised in declaration order, and the
    // sink inside warnings is built from recorder. A test may assign a new value to recorder,
    // since the object stays in place and warnings goes on reporting to it.
    TRecordingMessageBox recorder;
    TTextureWarnings warnings{TReportSink(recorder, std::cerr)};

    // True for an empty buffer too, so a test that means to prove something was drawn has to use
    // sizes above zero.
    static bool AllEqual(const std::vector<std::uint32_t>& pixels, std::uint32_t value) {
        for (std::uint32_t pixel : pixels) {
            if (pixel != value) {
                return false;
            }
        }
        return true;
    }
};

TEST(PackComponent, TruncatesAndWrapsWithoutClamping) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double x;
        std::uint32_t expected;
    } cases[] = {
        {0.0, 0},    {1.0, 255},        {0.5, 127}, {0.999, 254}, {1.2, 50},
        {-0.1, 231}, {-1.0, 1},         {2.0, 254}, {-0.001, 0},  {inf, 0},
        {-inf, 0},   {std::nan(""), 0}, {1e10, 0},  {-1e10, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PackComponent(c.x), c.expected) << "x = " << c.x;
    }
    // Red goes to bits 16 to 23, green to 8 to 15 and blue to 0 to 7. The filter, 0.7 here, leaves
    // no trace, and the top byte stays 0.
    EXPECT_EQ(PackPixel(TRenderColor{1.0, 0.5, 0.0, 0.7}), 0x00FF7F00U);
    // Each component wraps on its own, without a carry into its neighbour: -0.1, 1.2 and 2.0
    // become 231, 50 and 254, in hex E7, 32 and FE.
    EXPECT_EQ(PackPixel(TRenderColor{-0.1, 1.2, 2.0, 0.0}), 0x00E732FEU);
}

TEST_F(RenderTextureTest, PlainLayerFillsEveryPixel) {
    const TTextureEntry entry = Entry("plain", {Layer(PlainPigment(Rgb(1.0F, 0.5F, 0.0F)))});
    EXPECT_TRUE(AllEqual(Render(entry, 7, 5), 0x00FF7F00U));
}

// A filter is the share of what lies beneath that shows through: colour x (1 - filter) + beneath x
// filter. Quarter-clear blue over red leaves 0.25 red and 0.75 blue, packed as 63 and 191. A
// second such layer leaves 0.0625 red, packed as 15, and 0.75 + 0.25 x 0.75 = 0.9375 blue, packed
// as 239.
TEST_F(RenderTextureTest, LayersCombineThroughTheirFilter) {
    const TTextureLayer red = Layer(PlainPigment(Rgb(1, 0, 0)));
    const TTextureLayer quarterClearBlue = Layer(PlainPigment(Rgb(0, 0, 1, 0.25F)));
    const TTextureLayer clear = Layer(PlainPigment(Rgb(0, 1, 0, 1.0F)));
    const TTextureLayer opaqueGreen = Layer(PlainPigment(Rgb(0, 1, 0, 0.0F)));
    const struct {
        std::vector<TTextureLayer> layers;
        std::uint32_t expected;
    } cases[] = {
        {{red, quarterClearBlue}, (63U << 16) | 191U},
        {{red, clear}, 0x00FF0000U},
        {{red, opaqueGreen}, 0x0000FF00U},
        // The first layer's own filter is not applied to anything beneath.
        {{quarterClearBlue}, 0x000000FFU},
        {{red, quarterClearBlue, quarterClearBlue}, (15U << 16) | 239U},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(AllEqual(Render(Entry("", c.layers), 3, 2), c.expected))
            << std::hex << c.expected;
    }
}

TEST_F(RenderTextureTest, EntryWithoutLayersIsBlack) {
    EXPECT_TRUE(AllEqual(Render(Entry("empty", {}), 4, 3), 0U));
}

TEST_F(RenderTextureTest, LayerWithoutPigmentIsBlackBelowAndClearAbove) {
    const TTextureLayer bare;  // as texture() makes it when no pigment was made
    const TTextureLayer red = Layer(PlainPigment(Rgb(1, 0, 0)));
    // The pigment list is empty here, so its first element must not be read. At the bottom such a
    // layer gives black; on top it acts as if its filter were 1, and the red beneath stays
    // unchanged.
    EXPECT_TRUE(AllEqual(Render(Entry("", {bare}), 3, 3), 0U));
    EXPECT_TRUE(AllEqual(Render(Entry("", {bare, red}), 3, 3), 0x00FF0000U));
    EXPECT_TRUE(AllEqual(Render(Entry("", {red, bare}), 3, 3), 0x00FF0000U));
}

TEST_F(RenderTextureTest, PixelLayoutFollowsStartAndAccumulatedSteps) {
    // Marble without turbulence is x itself: black at 0 to white at 1.01.
    const TTextureEntry entry =
        Entry("ramp", {Layer(MarblePigment(Group({{0.0F, 1.0F, Rgb(0, 0, 0), Rgb(1, 1, 1)}}), 0.0,
                                           0, 0.0F, 0.0F))});
    const TVector3 start{0.02, 5.0, -3.0};
    // The z step here and the y step per row move coordinates this pigment ignores. Only the x
    // parts, 0.1 and 0.01, may show in the picture.
    const TVector3 columnStep{0.1, 0.0, 1.0};
    const TVector3 rowStep{0.01, 1.0, 0.0};
    const int width = 5;
    const int height = 3;
    const std::vector<std::uint32_t> pixels =
        Render(entry, width, height, start, columnStep, rowStep);
    const TPreparedColorMap map = PrepareColorMap(entry.layers[0].pigments[0]);

    // Repeats the renderer's running additions on purpose. Computing start + i * columnStep can
    // round differently in the last bit and tip a truncated component to its neighbour. Along the
    // first row x runs through 0.02, 0.12, 0.22, 0.32 and 0.42.
    TVector3 rowStart = start;
    for (int j = 0; j < height; ++j) {
        TVector3 p = rowStart;
        for (int i = 0; i < width; ++i) {
            EXPECT_EQ(pixels[j * width + i], PackPixel(EvaluateColorMap(p.x, map)))
                << "pixel " << i << ", " << j;
            p = p + columnStep;
        }
        rowStart = rowStart + rowStep;
    }
    // Guards against a ramp that is one flat colour, for which the comparisons above could pass
    // whatever the layout.
    EXPECT_NE(pixels[0], pixels[width - 1]);
}

// A step may be added only after a sample is taken. NaN spreads through every addition, so a step
// applied too early would spoil the sampled point.
TEST_F(RenderTextureTest, SinglePixelSamplesOnlyTheStart) {
    const TTextureEntry entry = GraniteScene();
    const double nan = std::nan("");
    const TVector3 start{0.37, -1.25, 2.5};
    const std::vector<std::uint32_t> pixels =
        Render(entry, 1, 1, start, TVector3{nan, nan, nan}, TVector3{nan, nan, nan});
    const TPreparedColorMap map = PrepareColorMap(entry.layers[0].pigments[0]);
    EXPECT_EQ(pixels, std::vector<std::uint32_t>{PackPixel(EvaluateColorMap(Granite(start), map))});
}

TEST_F(RenderTextureTest, ScaledLayerIsDrawnLarger) {
    // scale(2, 2, 2) stores the inverse, a diagonal of 0.5: the texture at p
    // looks like the unscaled one at p / 2.
    TMatrix4 half;
    MatrixScale(half, 0.5, 0.5, 0.5);
    const TTextureEntry scaled = Entry("scaled", {Layer(VeinedMarblePigment(), half)});
    const TTextureEntry plain = MarbleScene();
    const TFrame frame = ViewerFrame(0.6);
    const std::vector<std::uint32_t> big =
        Render(scaled, 64, 48, frame.start, frame.columnStep, frame.rowStep);
    // Halving the start and both steps is exact in binary floating point, so every accumulated
    // point is halved just as the matrix halves it. That is why the frames can be compared for
    // equality; a factor such as 1/3 could round differently on the two sides.
    const std::vector<std::uint32_t> reference =
        Render(plain, 64, 48, frame.start * 0.5, frame.columnStep * 0.5, frame.rowStep * 0.5);
    EXPECT_EQ(big, reference);
    // Rules out a scene that looks the same at both scales, for which the equality above would
    // prove little.
    EXPECT_NE(big, Render(plain, 64, 48, frame.start, frame.columnStep, frame.rowStep));
}

TEST_F(RenderTextureTest, NothingIsWrittenForEmptyOrShortBuffers) {
    TTextureEntry bad = GraniteScene();
    bad.layers[0].pigments[0].pattern.kind = TPatternKind::PatternNone;

    // A check of the product alone would not do: -1 x -1 is 1, which fits in 16 pixels, and
    // INT32_MIN x 2 overflows a 32-bit int. Each side has to be tested by itself.
    for (const auto& [width, height] :
         {std::pair{0, 5}, {5, 0}, {-1, -1}, {-3, 4}, {INT32_MIN, 2}}) {
        std::vector<std::uint32_t> pixels(16, kUntouched);
        RenderTexture(TVector3{}, TVector3{}, TVector3{}, GraniteScene(), pixels, width, height,
                      warnings);
        // An unusable pattern normally brings a message. Here the size is turned down first, so
        // the bad entry goes unreported, as the empty recorder at the end confirms.
        RenderTexture(TVector3{}, TVector3{}, TVector3{}, bad, pixels, width, height, warnings);
        EXPECT_TRUE(AllEqual(pixels, kUntouched)) << width << " x " << height;
    }
    // 4 x 3 needs 12 pixels and 11 are there; nothing is drawn, not even the rows that would fit.
    std::vector<std::uint32_t> shortBuffer(11, kUntouched);
    RenderTexture(TVector3{}, TVector3{}, TVector3{}, GraniteScene(), shortBuffer, 4, 3, warnings);
    EXPECT_TRUE(AllEqual(shortBuffer, kUntouched));
    // The product must not be formed in 32 bits: (2^31 - 1) squared leaves 1 in the low 32 bits,
    // and one pixel would seem to fit into this buffer.
    RenderTexture(TVector3{}, TVector3{}, TVector3{}, GraniteScene(), shortBuffer, INT32_MAX,
                  INT32_MAX, warnings);
    EXPECT_TRUE(AllEqual(shortBuffer, kUntouched));
    // No pixel loop, so no complaint either.
    EXPECT_TRUE(recorder.shown.empty());
}

TEST_F(RenderTextureTest, BadPatternKindIsReportedAndLeavesTheBuffer) {
    const std::uint16_t badKinds[] = {0, 3, 5, 65535};
    for (std::uint16_t kind : badKinds) {
        // With the bad pigment in the second layer, the first could still be drawn, yet the buffer
        // has to stay untouched. The layers are therefore judged before any pixel is written.
        for (std::size_t badLayer : {0U, 1U}) {
            TTextureEntry entry = FilterScene();
            entry.layers[badLayer].pigments[0].pattern.kind = static_cast<TPatternKind>(kind);

            recorder = TRecordingMessageBox{};
            // The recorder is replaced in each round but warnings is not, and its count keeps
            // growing, so it is compared as a difference.
            const std::uint64_t before = warnings.Count();
            EXPECT_TRUE(AllEqual(Render(entry, 6, 4), kUntouched));
            // Ends the test if nothing was shown, since the lines below index the first message. A
            // single message for 24 pixels also means that the complaint is made per frame, not
            // per pixel.
            ASSERT_EQ(recorder.shown.size(), 1U) << "kind " << kind;
            EXPECT_EQ(recorder.shown[0].first, "Typeの指定");
            EXPECT_EQ(recorder.shown[0].second, "Typeがおかしいです．");
            // The detail names the texture and the layer, and for the kind a
            // script makes (a pigment before any pattern), what to do.
            const std::string where =
                "  texture \"T_Glazed\", layer " + std::to_string(badLayer + 1) + " of 2: ";
            EXPECT_EQ(
                recorder.details[0],
                where + (kind == 0 ? std::string("its pigment has no pattern; call granite(), "
                                                 "marble() or a named colour before "
                                                 "pigment()\n")
                                   : "its pigment has an unknown pattern kind " +
                                         std::to_string(kind) + "\n"));

            // Again on the next frame, by the reference renderer too.
            (void)Render(entry, 6, 4);
            std::vector<std::uint32_t> pixels(24, kUntouched);
            RenderTextureReference(TVector3{}, TVector3{0.1, 0, 0}, TVector3{0, 0.1, 0}, entry,
                                   pixels, 6, 4, warnings);
            // One message each from the first Render, its repeat and the reference renderer: a
            // repeated complaint is not suppressed.
            EXPECT_EQ(recorder.shown.size(), 3U);
            EXPECT_EQ(warnings.Count() - before, 3U);
        }
    }
}

TEST_F(RenderTextureTest, OnlyTheFirstPigmentOfALayerCounts) {
    TTextureEntry entry = Entry("", {Layer(PlainPigment(Rgb(0, 1, 0)))});
    TPigment unused = GranitePigment(Group({}));
    unused.pattern.kind = TPatternKind::PatternNone;  // would be rejected if it were drawn
    // In second place the broken pigment must be neither drawn nor checked; a check over the
    // layer's whole pigment list would raise a message.
    entry.layers[0].pigments.push_back(unused);

    EXPECT_TRUE(AllEqual(Render(entry, 2, 2), 0x0000FF00U));
    EXPECT_TRUE(recorder.shown.empty());
}

// Golden frames: any change that alters a pixel changes these. Record new
// values only on purpose, after looking at a dump of the frame.
struct TGoldenFrame {
    const char* scene;
    // A function pointer, so the scene is built when a test calls it and not during static
    // initialisation.
    TTextureEntry (*make)();
    double depth;
    // Taken over the whole frame, so it tells that something changed but not where; the named
    // pixels give a first hint.
    std::uint64_t checksum;
    struct {
        int i, j;
        std::uint32_t pixel;
    } named[3];  // bottom-left corner, centre, top-right corner
};

// Also feeds the comparison with the reference renderer, so a scene added here is covered by both
// tests.
const TGoldenFrame kGoldenFrames[] = {
    {"granite",
     &GraniteScene,
     0.0,
     0xc972535327583d30ULL,
     {{0, 0, 0x00BCBCBF}, {128, 128, 0x00333340}, {255, 255, 0x005A5A64}}},
    {"granite",
     &GraniteScene,
     0.75,
     0x7d49539ddba33d21ULL,
     {{0, 0, 0x00686162}, {128, 128, 0x006D6565}, {255, 255, 0x00B6B6B9}}},
    {"marble",
     &MarbleScene,
     0.0,
     0x1d09aaad199e3b5aULL,
     {{0, 0, 0x00862626}, {128, 128, 0x00C59B96}, {255, 255, 0x00AD6E6B}}},
    {"marble",
     &MarbleScene,
     0.75,
     0xb03bedb981a2a3adULL,
     {{0, 0, 0x00832121}, {128, 128, 0x00B57C79}, {255, 255, 0x00923D3B}}},
    {"filter",
     &FilterScene,
     0.0,
     0x8410832372934b2dULL,
     {{0, 0, 0x004267C9}, {128, 128, 0x002B3670}, {255, 255, 0x003B4E9A}}},
    {"filter",
     &FilterScene,
     0.75,
     0x9307dac352521ca2ULL,
     {{0, 0, 0x002B50B4}, {128, 128, 0x00495595}, {255, 255, 0x004D6CC8}}},
    {"transformed",
     &TransformedScene,
     0.0,
     0xbc39d39ebc4666d2ULL,
     {{0, 0, 0x00C1938E}, {128, 128, 0x00C59B96}, {255, 255, 0x00AA6966}}},
    {"transformed",
     &TransformedScene,
     0.75,
     0xcc6795b6deb7e078ULL,
     {{0, 0, 0x00C39691}, {128, 128, 0x00964342}, {255, 255, 0x00DDC6C0}}},
    {"three layers",
     &ThreeLayerScene,
     0.0,
     0x2a579bcad5b93d15ULL,
     {{0, 0, 0x0087807E}, {128, 128, 0x007B6751}, {255, 255, 0x00837366}}},
};

TEST_F(RenderTextureTest, GoldenFrames) {
    for (const TGoldenFrame& golden : kGoldenFrames) {
        const std::vector<std::uint32_t> pixels = RenderFrame(golden.make(), golden.depth);
        EXPECT_EQ(Checksum(pixels), golden.checksum) << golden.scene << " at " << golden.depth;
        for (const auto& n : golden.named) {
            // Rows lie one after another from the bottom up, so column i of row j is at j *
            // kFrameSize + i.
            EXPECT_EQ(pixels[n.j * kFrameSize + n.i], n.pixel)
                << golden.scene << " at " << golden.depth << ", pixel " << n.i << ", " << n.j;
        }
    }
}

TEST_F(RenderTextureTest, MatchesTheReferenceRenderer) {
    // One renderer serves the frames in turn, so anything it carried over from an earlier scene or
    // depth would show as a difference from the reference.
    TTextureRenderer renderer;
    for (const TGoldenFrame& golden : kGoldenFrames) {
        const TTextureEntry entry = golden.make();
        EXPECT_EQ(RenderFrame(entry, golden.depth, PooledRenderer(renderer)),
                  RenderFrame(entry, golden.depth, &RenderReference))
            << golden.scene << " at " << golden.depth;
    }
}

// The golden frames of the patterns beyond granite and marble, at depth 0.3
// (PatternScenes), pinned as those above.
struct TPatternGolden {
    const char* scene;
    std::uint64_t checksum;
    std::uint32_t centre;  // pixel (128, 128)
};

// Has to keep the order in which PatternScenes returns its scenes, because the test pairs the two
// by index.
const TPatternGolden kPatternGoldens[] = {
    {"fbm", 0xf669524c1aa22874ULL, 0x00A35B25},      {"ridged", 0x4c2ceab5605b83d8ULL, 0x00D8A762},
    {"billow", 0xf879d245b239b4e4ULL, 0x00403354},   {"cells", 0x7951aede886af725ULL, 0x00B4C9EC},
    {"wood", 0x12b350db413ae439ULL, 0x00C3894A},     {"waves", 0x1f232b9f99f8d271ULL, 0x00C5DDF9},
    {"checker", 0xb802af6f9a0f6725ULL, 0x00C08546},  {"bricks", 0xa346b8764fcf7965ULL, 0x00838FC5},
    {"gradient", 0x56bff0fb25f47884ULL, 0x00ECC378},
};

TEST_F(RenderTextureTest, PatternGoldenFrames) {
    const auto scenes = PatternScenes();
    // A scene without a stored value, or the reverse, ends the test before the loop can read past
    // the table.
    ASSERT_EQ(scenes.size(), std::size(kPatternGoldens));
    for (std::size_t k = 0; k < scenes.size(); ++k) {
        const TPatternGolden& golden = kPatternGoldens[k];
        // Compares the text of the names, not the pointers. A mismatch ends the test, as the
        // values that follow would belong to other scenes.
        ASSERT_STREQ(scenes[k].first, golden.scene);
        const std::vector<std::uint32_t> pixels = RenderFrame(scenes[k].second, 0.3);
        EXPECT_EQ(Checksum(pixels), golden.checksum) << golden.scene;
        EXPECT_EQ(pixels[128 * kFrameSize + 128], golden.centre) << golden.scene;
    }
}

// The same seed always gives the same picture, another seed another one,
// and seed 0 today's; the patterns without noise ignore the seed.
TEST_F(RenderTextureTest, SeedsMoveTheNoiseOfEveryNoiseBasedPattern) {
    std::vector<std::pair<std::string, TTextureEntry>> entries = {{"granite", GraniteScene()},
                                                                  {"marble", MarbleScene()}};
    for (auto& [name, entry] : PatternScenes()) {
        entries.emplace_back(name, entry);
    }
    // Takes the entry by value, so the caller's copy stays unseeded for the next comparison. Only
    // the first pigment of the first layer gets the offset.
    const auto seeded = [](TTextureEntry entry, std::int32_t seed) {
        entry.layers[0].pigments[0].pattern.seedOffset = SeedOffset(seed);
        return entry;
    };
    for (const auto& [name, entry] : entries) {
        SCOPED_TRACE(name);
        const std::vector<std::uint32_t> unseeded = RenderFrame(entry, 0.3);
        EXPECT_EQ(RenderFrame(seeded(entry, 0), 0.3), unseeded);
        const std::vector<std::uint32_t> one = RenderFrame(seeded(entry, 1), 0.3);
        EXPECT_EQ(RenderFrame(seeded(entry, 1), 0.3), one);
        EXPECT_EQ(RenderFrame(seeded(entry, 1), 0.3, &RenderReference), one);
        // A new pattern that uses no noise has to be added to this list, or the test will expect
        // its picture to change with the seed.
        const bool noise = name != "checker" && name != "bricks" && name != "gradient";
        if (noise) {
            EXPECT_NE(one, unseeded);
            EXPECT_NE(RenderFrame(seeded(entry, 2), 0.3), one);
        } else {
            EXPECT_EQ(one, unseeded);
        }
    }
}

// A layer moved by t shows at p what the unmoved layer shows at p + t.
TEST_F(RenderTextureTest, ATranslatedLayerIsDrawnMoved) {
    for (auto& [name, entry] : PatternScenes()) {
        SCOPED_TRACE(name);
        TTextureEntry moved = entry;
        // At start the moved layer samples (-1 + 0.75, -0.5 - 1.5, 0.25 + 0.25) = (-0.25, -2,
        // 0.5), the point where the unmoved frame below begins. Only layer 0 is moved, so a scene
        // with another patterned layer in view would need that one moved too.
        moved.layers[0].translation = TVector3{0.75, -1.5, 0.25};
        // Steps and points of a few bits, so that every sum is exact.
        const TVector3 start{-1.0, -0.5, 0.25};
        const TVector3 step{0.0625, 0.0, 0.0};
        const TVector3 rowStep{0.0, 0.125, 0.0};
        EXPECT_EQ(Render(moved, 16, 8, start, step, rowStep),
                  Render(entry, 16, 8, start + moved.layers[0].translation, step, rowStep));
    }
}

}  // namespace

}  // namespace pelmar
