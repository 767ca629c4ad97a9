#include "app/TViewer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "tests/texture/TextureScenes.h"
#include "texture/TTextureTable.h"
#include "texture/ZoomFactor.h"

namespace {

using scenes::Entry;
using scenes::Layer;
using scenes::PlainPigment;
using scenes::Rgb;

class TFakeWindow final : public TWindow {
public:
    void SetTitle(const std::string& title) override { titles.push_back(title); }
    void Present(const std::uint32_t* pixels) override {
        presented.assign(pixels, pixels + FrameWidth * FrameHeight);
        ++presentCount;
    }
    bool PollEvent(TWindowEvent& event) override {
        if (events.empty()) {
            return false;
        }
        event = events.front();
        events.pop_front();
        return true;
    }

    std::vector<std::string> titles;
    std::vector<std::uint32_t> presented;
    int presentCount = 0;
    std::deque<TWindowEvent> events;
};

class TFakeClock final : public TClock {
public:
    std::uint32_t Milliseconds() override { return now; }
    std::uint32_t now = 0;
};

// A plain texture whose every pixel is the given 0x00RRGGBB colour.
TTextureEntry Plain(const std::string& name, std::uint32_t rgb) {
    const auto component = [rgb](int shift) {
        return static_cast<float>((rgb >> shift) & 0xFFu) / 255.0F + 0.001F;
    };
    return Entry(name, {Layer(PlainPigment(Rgb(component(16), component(8), component(0))))});
}

// A script run that fills the table with the given entries and returns result.
struct TFakeScript {
    std::vector<TTextureEntry> entries;
    int result = 0;
    int runs = 0;
    std::vector<std::string> seenArguments;
};

class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetZoomFactor(DefaultZoomFactor);
        GetTextureTable().Clear();
    }
    void TearDown() override {
        SetZoomFactor(DefaultZoomFactor);
        GetTextureTable().Clear();
    }

    TViewer MakeViewer(const std::string& file = "main.inc") {
        return TViewer(window, clock,
                       [this](int argc, char** argv) {
                           ++script.runs;
                           script.seenArguments.assign(argv, argv + argc);
                           GetTextureTable().Clear();
                           for (const TTextureEntry& entry : script.entries) {
                               GetTextureTable().Append(entry);
                           }
                           return script.result;
                       },
                       file);
    }

    TFakeWindow window;
    TFakeClock clock;
    TFakeScript script;
};

TEST_F(ViewerTest, StartsOnStoneOneThenCyclesAndWraps) {
    script.entries = {Plain("A", 0x102030), Plain("T_Stone1", 0x405060), Plain("C", 0x708090)};
    TViewer viewer = MakeViewer("my file.inc");
    ASSERT_TRUE(viewer.Start());
    EXPECT_EQ(script.seenArguments, (std::vector<std::string>{"my file.inc", "my file.inc"}));
    EXPECT_EQ(window.titles.back(), "Pelmar 構文解析成功");
    EXPECT_EQ(viewer.TextureIndex(), 1);

    const std::vector<std::pair<std::string, std::uint32_t>> expected = {
        {"Pelmar zoom:0.015000 0.000[FPS] Name:T_Stone1 01 ", 0x405060},
        {"Pelmar zoom:0.015000 0.000[FPS] Name:C 02 ", 0x708090},
        {"Pelmar zoom:0.015000 0.000[FPS] Name:A 00 ", 0x102030},
        {"Pelmar zoom:0.015000 0.000[FPS] Name:T_Stone1 01 ", 0x405060},
    };
    for (const auto& [title, pixel] : expected) {
        viewer.Paint();
        EXPECT_EQ(window.titles.back(), title);
        EXPECT_EQ(window.presented.front(), pixel);
        EXPECT_EQ(window.presented.back(), pixel);
    }
    EXPECT_DOUBLE_EQ(viewer.Depth(), 4 * 0.015);
}

TEST_F(ViewerTest, StartsAtZeroWithoutStoneOne) {
    script.entries = {Plain("A", 0x010203), Plain("T_stone1", 0x040506)};
    TViewer viewer = MakeViewer();
    ASSERT_TRUE(viewer.Start());
    EXPECT_EQ(viewer.TextureIndex(), 0);
}

TEST_F(ViewerTest, EmptyTableKeepsBufferAndTitleWhileDepthGrows) {
    TViewer viewer = MakeViewer();
    ASSERT_TRUE(viewer.Start());
    for (int frame = 0; frame < 3; ++frame) {
        viewer.Paint();
    }
    EXPECT_EQ(window.presentCount, 3);
    EXPECT_EQ(window.titles.back(), "Pelmar 構文解析成功");
    EXPECT_EQ(window.presented, std::vector<std::uint32_t>(FrameWidth * FrameHeight, 0u));
    EXPECT_DOUBLE_EQ(viewer.Depth(), 3 * 0.015);
}

TEST_F(ViewerTest, KeypadKeysChangeTheZoom) {
    script.entries = {Plain("A", 0x000000)};
    TViewer viewer = MakeViewer();
    ASSERT_TRUE(viewer.Start());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(viewer.KeyDown(KeyAdd));
    }
    EXPECT_EQ(GetZoomFactor(), 0.015 * 0.6666666666666666 * 0.6666666666666666 * 0.6666666666666666);
    viewer.Paint();
    EXPECT_EQ(window.titles.back(), "Pelmar zoom:0.004444 0.000[FPS] Name:A 00 ");
    ASSERT_TRUE(viewer.KeyDown(KeyMultiply));
    EXPECT_EQ(GetZoomFactor(), 0.015);
    ASSERT_TRUE(viewer.KeyDown(KeySubtract));
    EXPECT_EQ(GetZoomFactor(), 0.015 * 1.5);
    ASSERT_TRUE(viewer.KeyDown(65));  // any other key does nothing
    EXPECT_EQ(GetZoomFactor(), 0.015 * 1.5);
}

TEST_F(ViewerTest, F5ReplacesTheTableAndClearsTheBuffer) {
    script.entries = {Plain("A", 0x112233), Plain("B", 0x445566), Plain("C", 0x778899)};
    TViewer viewer = MakeViewer();
    ASSERT_TRUE(viewer.Start());
    viewer.Paint();
    viewer.Paint();
    viewer.Paint();  // index now 3: past the shorter table of the next run
    script.entries = {Plain("X", 0xAABBCC)};
    window.titles.clear();
    ASSERT_TRUE(viewer.KeyDown(KeyF5));
    EXPECT_EQ(window.titles,
              (std::vector<std::string>{"Pelmar 構文解析中...", "Pelmar 構文解析成功"}));
    EXPECT_EQ(viewer.FrameBuffer(), std::vector<std::uint32_t>(FrameWidth * FrameHeight, 0u));
    viewer.Paint();
    EXPECT_EQ(window.titles.back(), "Pelmar zoom:0.015000 0.000[FPS] Name:X 00 ");
    EXPECT_EQ(window.presented.front(), 0xAABBCCu);
}

TEST_F(ViewerTest, RunResultsDecideWhetherTheProgramGoesOn) {
    {
        script.result = 1;  // a failed first run ends the program
        TViewer viewer = MakeViewer();
        EXPECT_FALSE(viewer.Start());
    }
    {
        script.result = 0;
        TViewer viewer = MakeViewer();
        ASSERT_TRUE(viewer.Start());
        script.result = 1;  // a failed later run does not
        EXPECT_TRUE(viewer.KeyDown(KeyF5));
        EXPECT_EQ(window.titles.back(), "Pelmar 構文解析成功");
        script.result = -1;  // only -1 ends it on F5
        EXPECT_FALSE(viewer.KeyDown(KeyF5));
    }
    {
        script.result = -1;  // at start, -1 goes on
        TViewer viewer = MakeViewer();
        EXPECT_TRUE(viewer.Start());
    }
}

TEST_F(ViewerTest, RunLoopEndsOnQuitOrOnAFatalRun) {
    script.entries = {Plain("A", 0x000000)};
    {
        TViewer viewer = MakeViewer();
        ASSERT_TRUE(viewer.Start());
        window.events = {{TWindowEventKind::KeyDown, KeyAdd}, {TWindowEventKind::Quit, 0}};
        EXPECT_EQ(viewer.Run(), 0);
    }
    {
        TViewer viewer = MakeViewer();
        ASSERT_TRUE(viewer.Start());
        script.result = -1;
        window.events = {{TWindowEventKind::KeyDown, KeyF5}};
        EXPECT_EQ(viewer.Run(), -1);
    }
}

TEST_F(ViewerTest, FrameMeterRenewsOnlyAfterMoreThanASecond) {
    TViewer viewer = MakeViewer();
    ASSERT_TRUE(viewer.Start());
    // The clock is read through the single-precision constant 0.001f.
    const double tick = static_cast<double>(0.001F);
    clock.now = 5000;  // first frame: 5 s since the last renewal at 0 -> 1 frame / 5 s
    EXPECT_DOUBLE_EQ(viewer.GetFramesPerSecond(), 1.0 / (5000 * tick));
    clock.now = 5500;
    EXPECT_DOUBLE_EQ(viewer.GetFramesPerSecond(), 1.0 / (5000 * tick));
    clock.now = 6000;  // exactly 1000 ticks later: 1000 * 0.001f is just above one second
    const double elapsed = 6000 * tick - 5000 * tick;
    ASSERT_GT(elapsed, 1.0);
    EXPECT_DOUBLE_EQ(viewer.GetFramesPerSecond(), 2.0 / elapsed);
    clock.now = 6900;
    EXPECT_DOUBLE_EQ(viewer.GetFramesPerSecond(), 2.0 / elapsed);
}

TEST_F(ViewerTest, FrameMeterStartsNearZero) {
    TViewer viewer = MakeViewer();
    ASSERT_TRUE(viewer.Start());
    clock.now = 120;  // the clock's first reading, early after start
    EXPECT_EQ(viewer.GetFramesPerSecond(), 0.0);
    clock.now = 3'600'000;  // or a clock that has run for an hour
    EXPECT_LT(TViewer(window, clock, [](int, char**) { return 0; }, "x").GetFramesPerSecond(), 0.001);
}

TEST_F(ViewerTest, TitleIsCutAt255BytesWithoutBreakingUtf8) {
    std::string name(217, 'n');  // 37 + 217 bytes: the 255-byte cut splits 名
    name += "名前";  // the cut falls inside these characters
    script.entries = {Plain(name, 0)};
    TViewer viewer = MakeViewer();
    ASSERT_TRUE(viewer.Start());
    viewer.Paint();
    const std::string& title = window.titles.back();
    EXPECT_EQ(title.size(), 254u);
    EXPECT_EQ(title.substr(0, 36), "Pelmar zoom:0.015000 0.000[FPS] Name");
    EXPECT_EQ(title.back(), 'n');
}

}  // namespace
