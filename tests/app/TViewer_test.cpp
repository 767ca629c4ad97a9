#include "app/TViewer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/FakePatternFunction.h"
#include "fixtures/TextureScenes.h"
#include "platform/TMessageBox.h"
#include "tests/RecordingMessageBox.h"
#include "texture/TTextureModel.h"
#include "texture/TTextureRenderer.h"
#include "texture/TTextureTable.h"

namespace pelmar {

namespace {

using scenes::Entry;
using scenes::Layer;
using scenes::PlainPigment;
using scenes::Rgb;

class TFakeWindow final : public TWindow {
public:
    void SetTitle(const std::string& title) override { titles.push_back(title); }
    void Present(const std::uint32_t* pixels, int width, int height) override {
        presented.assign(pixels, pixels + static_cast<std::size_t>(width) * height);
        presentedSize = {width, height};
        ++presentCount;
    }
    TFrameSize PixelSize() override { return size; }
    TFrameSize LargestFrame() override { return largest; }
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
    TFrameSize presentedSize;
    int presentCount = 0;
    std::deque<TWindowEvent> events;
    TFrameSize size{256, 256};         // the client area
    TFrameSize largest{16384, 16384};  // what the window system can show
};

class TFakeFile final : public TFileProbe {
public:
    TFileStamp Stamp() override { return stamp; }
    // Another version of the file, as a save makes it.
    void Save() {
        stamp.exists = true;
        ++stamp.modifiedNanoseconds;
    }
    TFileStamp stamp{true, 1, 2, 100, 1000, 0};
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

// A script run: declares the given entries, then ends as end says (main
// returning result when it completes).
struct TFakeScript {
    std::vector<TTextureEntry> entries;
    TRunEnd end = TRunEnd::Completed;
    int result = 0;
    int runs = 0;
    bool running = false;
    bool overlapped = false;  // a run began while another was running
    std::function<void()> during;  // what else happens while it runs
    std::vector<std::string> seenArguments;
};

class ViewerTest : public ::testing::Test {
protected:
    TViewer MakeViewer(const std::string& file = "main.inc") {
        return TViewer(
            window, clock, scriptFile,
            [this](int argc, char** argv) {
                script.overlapped = script.overlapped || script.running;
                script.running = true;
                ++script.runs;
                script.seenArguments.assign(argv, argv + argc);
                textures.Table().Clear();
                for (const TTextureEntry& entry : script.entries) {
                    textures.Table().Append(entry);
                }
                if (script.during) {
                    script.during();
                }
                script.running = false;
                const bool failed =
                    script.end == TRunEnd::ParseError || script.end == TRunEnd::RunError;
                return TRunOutcome{script.end, failed ? 1 : script.result};
            },
            file, textures, renderer);
    }

    // Lets time pass in steps of 10 ms, following the file as the message
    // loop does between frames; false when a run ended the program.
    bool Wait(TViewer& viewer, std::uint32_t milliseconds) {
        for (std::uint32_t t = 0; t < milliseconds; t += 10) {
            clock.now += 10;
            if (!viewer.FollowFile()) {
                return false;
            }
        }
        return true;
    }

    // The last title, its frame rate (which depends on the time waited) as R.
    std::string Title() const {
        std::string title = window.titles.back();
        const std::size_t end = title.find("[FPS]");
        if (end != std::string::npos) {
            const std::size_t start = title.find_last_not_of("0123456789.", end - 1) + 1;
            title.replace(start, end - start, "R");
        }
        return title;
    }

    TFakeWindow window;
    TFakeClock clock;
    TFakeFile scriptFile;
    TFakeScript script;
    TTextureModel textures;  // what the fake runs declare, and the zoom
    TTextureRenderer renderer;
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

// A texture whose pattern function fails part of the way through its frame
// is reported, and the window keeps the last frame that was drawn whole.
TEST_F(ViewerTest, AFailingPatternFunctionKeepsTheLastGoodFrame) {
    const auto upperHalf = std::make_shared<test_patterns::TFakeFunction>(
        "upperHalf", [](const TVector3&) { return 0.5; },
        [](const TVector3& q) { return q.y > 0.0; });
    const auto everywhere =
        std::make_shared<test_patterns::TFakeFunction>("half", [](const TVector3&) { return 0.5; });
    script.entries = {Plain("A", 0x102030),
                      Entry("B", {Layer(test_patterns::FunctionPigment(upperHalf))}),
                      Entry("C", {Layer(test_patterns::FunctionPigment(everywhere))})};
    std::ostringstream errors;
    test_support::TRecordingMessageBox boxes;
    textures.SetReports(TReportSink(boxes, errors));
    TViewer viewer = MakeViewer();
    ASSERT_TRUE(viewer.Start());
    viewer.Paint();
    const std::vector<std::uint32_t> first = window.presented;
    EXPECT_EQ(first, std::vector<std::uint32_t>(first.size(), 0x102030u));
    viewer.Paint();
    EXPECT_EQ(window.presented, first);
    EXPECT_EQ(textures.Warnings().PatternFailureCount(), 1u);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].second, "関数エラー:\nupperHalf failed");
    EXPECT_EQ(window.titles.back(), "Pelmar zoom:0.015000 0.000[FPS] Name:B 01 ");
    viewer.Paint();
    // 0.5 in the ramp from 0 to the end mark 1.01.
    EXPECT_EQ(window.presented, std::vector<std::uint32_t>(first.size(), 0x7e7e7eu));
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
    EXPECT_EQ(textures.Zoom(),
              0.015 * 0.6666666666666666 * 0.6666666666666666 * 0.6666666666666666);
    viewer.Paint();
    EXPECT_EQ(window.titles.back(), "Pelmar zoom:0.004444 0.000[FPS] Name:A 00 ");
    ASSERT_TRUE(viewer.KeyDown(KeyMultiply));
    EXPECT_EQ(textures.Zoom(), 0.015);
    ASSERT_TRUE(viewer.KeyDown(KeySubtract));
    EXPECT_EQ(textures.Zoom(), 0.015 * 1.5);
    ASSERT_TRUE(viewer.KeyDown(65));  // any other key does nothing
    EXPECT_EQ(textures.Zoom(), 0.015 * 1.5);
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

TEST_F(ViewerTest, MainsValueDecidesWhetherTheProgramGoesOn) {
    {
        script.result = 1;  // a first main returning 1 ends the program
        TViewer viewer = MakeViewer();
        EXPECT_FALSE(viewer.Start());
    }
    {
        script.result = 0;
        TViewer viewer = MakeViewer();
        ASSERT_TRUE(viewer.Start());
        script.result = 1;  // a later one does not
        EXPECT_TRUE(viewer.KeyDown(KeyF5));
        EXPECT_EQ(window.titles.back(), "Pelmar 構文解析成功");
        script.result = -1;  // only -1 ends it later, on F5
        EXPECT_FALSE(viewer.KeyDown(KeyF5));
    }
    {
        script.result = 0;
        TViewer viewer = MakeViewer();
        ASSERT_TRUE(viewer.Start());
        script.result = -1;  // or on a save
        const int runs = script.runs;
        scriptFile.Save();
        EXPECT_FALSE(Wait(viewer, 500));
        EXPECT_EQ(script.runs, runs + 1);
    }
    {
        script.result = -1;  // at start, -1 goes on
        TViewer viewer = MakeViewer();
        EXPECT_TRUE(viewer.Start());
    }
    {
        script.end = TRunEnd::CannotOpen;  // the runner has said why
        TViewer viewer = MakeViewer();
        ASSERT_TRUE(viewer.Start());
        EXPECT_EQ(window.titles.back(), "Pelmar 構文解析成功");
    }
}

TEST_F(ViewerTest, FailedFirstRunKeepsTheWindowUntilASaveMendsIt) {
    for (const TRunEnd failure : {TRunEnd::ParseError, TRunEnd::RunError}) {
        SCOPED_TRACE(static_cast<int>(failure));
        window.titles.clear();
        textures.Table().Clear();
        script = {};
        // Textures declared before the fault are dropped with the run.
        script.entries = {Plain("A", 0x102030), Plain("T_Stone1", 0x405060)};
        script.end = failure;
        TViewer viewer = MakeViewer();
        ASSERT_TRUE(viewer.Start());
        EXPECT_EQ(textures.Table().Count(), 0u);
        EXPECT_EQ(window.titles.back(), "Pelmar [run failed: save or press F5]");
        viewer.Paint();
        EXPECT_EQ(window.presented, std::vector<std::uint32_t>(256 * 256, 0u));
        EXPECT_EQ(window.titles.back(), "Pelmar [run failed: save or press F5]");

        // Nothing happens until the file changes.
        EXPECT_TRUE(Wait(viewer, 2000));
        EXPECT_EQ(script.runs, 1);
        script.end = TRunEnd::Completed;
        scriptFile.Save();
        EXPECT_TRUE(Wait(viewer, 500));
        EXPECT_EQ(script.runs, 2);
        EXPECT_EQ(window.titles.back(), "Pelmar 構文解析成功");
        // The first run to succeed starts on T_Stone1, as start-up does.
        viewer.Paint();
        EXPECT_EQ(Title(), "Pelmar zoom:0.015000 R[FPS] Name:T_Stone1 01 ");
        EXPECT_EQ(window.presented.front(), 0x405060u);
    }
}

TEST_F(ViewerTest, FailedLaterRunKeepsTheTexturesItHad) {
    script.entries = {Plain("A", 0x112233), Plain("B", 0x445566)};
    TViewer viewer = MakeViewer();
    ASSERT_TRUE(viewer.Start());
    viewer.Paint();

    script.entries = {Plain("Half", 0x778899)};
    script.end = TRunEnd::RunError;
    window.titles.clear();
    ASSERT_TRUE(viewer.KeyDown(KeyF5));
    EXPECT_EQ(window.titles, (std::vector<std::string>{"Pelmar 構文解析中...",
                                                       "Pelmar [run failed: save or press F5]"}));
    EXPECT_EQ(textures.Table().Count(), 2u);
    viewer.Paint();
    EXPECT_EQ(window.titles.back(),
              "Pelmar zoom:0.015000 0.000[FPS] Name:B 01 [run failed: save or press F5]");
    EXPECT_EQ(window.presented.front(), 0x445566u);

    // The next run that succeeds clears the note.
    script.end = TRunEnd::Completed;
    ASSERT_TRUE(viewer.KeyDown(KeyF5));
    EXPECT_EQ(window.titles.back(), "Pelmar 構文解析成功");
    viewer.Paint();
    EXPECT_EQ(window.titles.back(), "Pelmar zoom:0.015000 0.000[FPS] Name:Half 00 ");
}

TEST_F(ViewerTest, RunsOnceForEachSaveWithinHalfASecond) {
    script.entries = {Plain("A", 0x000000)};
    TViewer viewer = MakeViewer();
    ASSERT_TRUE(viewer.Start());
    EXPECT_TRUE(Wait(viewer, 1000));
    EXPECT_EQ(script.runs, 1);  // no save, no run

    scriptFile.Save();
    std::uint32_t waited = 0;
    while (script.runs == 1 && waited < 2000) {
        ASSERT_TRUE(Wait(viewer, 10));
        waited += 10;
    }
    EXPECT_EQ(script.runs, 2);
    EXPECT_LE(waited, 500u);
    EXPECT_TRUE(Wait(viewer, 1000));
    EXPECT_EQ(script.runs, 2);

    // A save in several writes, 50 ms apart: one run, after the last one.
    for (int write = 0; write < 6; ++write) {
        scriptFile.Save();
        ++scriptFile.stamp.size;
        EXPECT_TRUE(Wait(viewer, 50));
    }
    EXPECT_EQ(script.runs, 2);
    EXPECT_TRUE(Wait(viewer, 1000));
    EXPECT_EQ(script.runs, 3);

    // F5 reads the saved file: the save does not run it again.
    scriptFile.Save();
    ASSERT_TRUE(viewer.KeyDown(KeyF5));
    EXPECT_TRUE(Wait(viewer, 1000));
    EXPECT_EQ(script.runs, 4);
}

TEST_F(ViewerTest, AScriptThatSavesItselfRunsOneRunAtATime) {
    script.entries = {Plain("A", 0x000000)};
    TViewer viewer = MakeViewer();
    ASSERT_TRUE(viewer.Start());
    // Every run writes the file three times: each run is followed by one
    // more, after the writes have settled; never two at once, no backlog.
    script.during = [this] {
        for (int write = 0; write < 3; ++write) {
            scriptFile.Save();
        }
    };
    scriptFile.Save();
    EXPECT_TRUE(Wait(viewer, 3000));
    EXPECT_FALSE(script.overlapped);
    EXPECT_GE(script.runs, 1 + 3000 / 400);
    EXPECT_LE(script.runs, 1 + 3000 / 300);
    script.during = nullptr;
    const int runs = script.runs;
    EXPECT_TRUE(Wait(viewer, 1000));
    EXPECT_LE(script.runs, runs + 1);  // the last save, if one was settling
}

TEST_F(ViewerTest, DeletedFileKeepsTexturesAndRunsWhenItReappears) {
    script.entries = {Plain("A", 0x123456)};
    TViewer viewer = MakeViewer();
    ASSERT_TRUE(viewer.Start());
    scriptFile.stamp = {};
    EXPECT_TRUE(Wait(viewer, 1000));
    EXPECT_EQ(script.runs, 1);
    viewer.Paint();
    EXPECT_EQ(Title(), "Pelmar zoom:0.015000 R[FPS] Name:A 00 [file deleted: waiting for it to reappear]");
    EXPECT_EQ(window.presented.front(), 0x123456u);

    script.entries = {Plain("Back", 0x654321)};
    scriptFile.Save();
    EXPECT_TRUE(Wait(viewer, 500));
    EXPECT_EQ(script.runs, 2);
    viewer.Paint();
    EXPECT_EQ(Title(), "Pelmar zoom:0.015000 R[FPS] Name:Back 00 ");
}

TEST_F(ViewerTest, SpaceHoldsTheTextureWhileTheDepthGoesOn) {
    script.entries = {Plain("A", 0x010101), Plain("B", 0x020202), Plain("C", 0x030303)};
    TViewer viewer = MakeViewer();
    ASSERT_TRUE(viewer.Start());
    viewer.Paint();
    viewer.Paint();  // B on screen
    ASSERT_TRUE(viewer.KeyDown(KeySpace));
    for (int frame = 0; frame < 4; ++frame) {
        viewer.Paint();
        EXPECT_EQ(window.titles.back(), "Pelmar zoom:0.015000 0.000[FPS] Name:B 01 [held]");
        EXPECT_EQ(window.presented.front(), 0x020202u);
    }
    EXPECT_DOUBLE_EQ(viewer.Depth(), 6 * 0.015);
    // Space again: the cycle goes on after the held texture.
    ASSERT_TRUE(viewer.KeyDown(KeySpace));
    const std::vector<std::string> names = {"C 02 ", "A 00 ", "B 01 "};
    for (const std::string& name : names) {
        viewer.Paint();
        EXPECT_EQ(window.titles.back(), "Pelmar zoom:0.015000 0.000[FPS] Name:" + name);
    }
}

TEST_F(ViewerTest, ArrowsStepThroughTheTexturesAndHold) {
    script.entries = {Plain("A", 0x010101), Plain("B", 0x020202), Plain("C", 0x030303)};
    TViewer viewer = MakeViewer();
    ASSERT_TRUE(viewer.Start());
    viewer.Paint();  // A on screen, cycling
    const struct {
        std::vector<int> keys;  // pressed before the next frame
        const char* shown;
    } steps[] = {
        {{KeyRight}, "B 01 "},
        {{}, "B 01 "},  // held
        {{KeyRight, KeyRight}, "A 00 "},  // two presses, two steps, over the end
        {{KeyLeft}, "C 02 "},  // back over the start
        {{KeyLeft, KeyRight, KeyLeft}, "B 01 "},
    };
    for (const auto& step : steps) {
        for (const int key : step.keys) {
            ASSERT_TRUE(viewer.KeyDown(key));
        }
        viewer.Paint();
        EXPECT_EQ(window.titles.back(),
                  std::string("Pelmar zoom:0.015000 0.000[FPS] Name:") + step.shown + "[held]");
    }
    // Space after stepping cycles on from the texture on screen.
    ASSERT_TRUE(viewer.KeyDown(KeySpace));
    viewer.Paint();
    EXPECT_EQ(window.titles.back(), "Pelmar zoom:0.015000 0.000[FPS] Name:C 02 ");

    // A run that leaves fewer textures: the held index wraps.
    ASSERT_TRUE(viewer.KeyDown(KeyLeft));
    script.entries = {Plain("X", 0x0A0A0A)};
    ASSERT_TRUE(viewer.KeyDown(KeyF5));
    EXPECT_EQ(window.titles.back(), "Pelmar 構文解析成功 [held]");
    viewer.Paint();
    viewer.Paint();
    EXPECT_EQ(window.titles.back(), "Pelmar zoom:0.015000 0.000[FPS] Name:X 00 [held]");
    ASSERT_TRUE(viewer.KeyDown(KeyRight));
    viewer.Paint();
    EXPECT_EQ(window.titles.back(), "Pelmar zoom:0.015000 0.000[FPS] Name:X 00 [held]");
}

TEST_F(ViewerTest, KeysWithoutTexturesChangeNothingButTheTitle) {
    TViewer viewer = MakeViewer();
    ASSERT_TRUE(viewer.Start());
    for (const int key : {KeyRight, KeyLeft, KeySpace, KeySpace, KeyLeft}) {
        ASSERT_TRUE(viewer.KeyDown(key));
        viewer.Paint();
    }
    EXPECT_TRUE(viewer.Held());
    EXPECT_EQ(window.titles.back(), "Pelmar [held]");
    ASSERT_TRUE(viewer.KeyDown(KeySpace));
    viewer.Paint();
    EXPECT_EQ(window.titles.back(), "Pelmar 構文解析成功");
    EXPECT_EQ(window.presented, std::vector<std::uint32_t>(256 * 256, 0u));
}

// A texture that differs from pixel to pixel in both directions.
TTextureEntry Stone() { return scenes::Entry("Stone", {scenes::Layer(scenes::StonePigment())}); }

// The greatest difference of one colour component between two pixels.
int ComponentDifference(std::uint32_t a, std::uint32_t b) {
    int most = 0;
    for (const int shift : {0, 8, 16}) {
        most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFFu) -
                                       static_cast<int>((b >> shift) & 0xFFu)));
    }
    return most;
}

TEST_F(ViewerTest, FramesFollowTheWindowsSizeAroundTheSameCentre) {
    script.entries = {Stone()};
    TViewer viewer = MakeViewer();
    ASSERT_TRUE(viewer.Start());
    // The window at its first size shows exactly the frame it always has.
    viewer.Paint();
    EXPECT_EQ(window.presentedSize, (TFrameSize{256, 256}));
    EXPECT_EQ(window.presented, scenes::RenderFrame(Stone(), 0.0));

    // Wider and lower: more of the plane at the same zoom, the same point
    // in the middle. The pixels the two frames share agree (the steps are
    // added up from another start, so a component may differ by one).
    const std::vector<std::uint32_t> square = scenes::RenderFrame(Stone(), 0.015);
    window.size = {320, 200};
    viewer.Paint();
    ASSERT_EQ(window.presentedSize, (TFrameSize{320, 200}));
    ASSERT_EQ(window.presented.size(), 320u * 200u);
    EXPECT_EQ(viewer.FrameSize(), (TFrameSize{320, 200}));
    int most = 0;
    for (int row = 0; row < 200; ++row) {
        for (int column = 32; column < 288; ++column) {
            const std::uint32_t wide = window.presented[static_cast<std::size_t>(row) * 320 + column];
            const std::uint32_t seen = square[static_cast<std::size_t>(row + 28) * 256 + column - 32];
            most = std::max(most, ComponentDifference(wide, seen));
        }
    }
    EXPECT_LE(most, 1);
    EXPECT_EQ(window.titles.back().substr(0, 21), "Pelmar zoom:0.015000 ");

    // One pixel wide.
    window.size = {1, 3};
    viewer.Paint();
    EXPECT_EQ(window.presentedSize, (TFrameSize{1, 3}));
}

TEST_F(ViewerTest, RefusesWindowsLargerThanItCanRender) {
    script.entries = {Plain("A", 0x336699)};
    TViewer viewer = MakeViewer();
    ASSERT_TRUE(viewer.Start());
    window.size = {300, 200};
    viewer.Paint();
    const struct {
        TFrameSize size;
        TFrameSize largest;
        const char* note;
    } cases[] = {
        {{8193, 100}, {16384, 16384}, "[window too large: at most 8192 x 8192]"},
        {{100, 1 << 30}, {16384, 16384}, "[window too large: at most 8192 x 8192]"},
        {{5000, 5000}, {4096, 16384}, "[window too large: at most 4096 x 8192]"},
        {{0, 0}, {16384, 16384}, ""},  // minimised: nothing to refuse
    };
    for (const auto& c : cases) {
        window.size = c.size;
        window.largest = c.largest;
        viewer.Paint();
        // The frame stays at the last size that was not refused.
        EXPECT_EQ(window.presentedSize, (TFrameSize{300, 200})) << c.note;
        EXPECT_EQ(window.presented.front(), 0x336699u) << c.note;
        EXPECT_EQ(Title(), std::string("Pelmar zoom:0.015000 R[FPS] Name:A 00 ") + c.note);
    }
    window.size = {8192, 2};
    viewer.Paint();
    EXPECT_EQ(window.presentedSize, (TFrameSize{8192, 2}));
    EXPECT_EQ(Title(), "Pelmar zoom:0.015000 R[FPS] Name:A 00 ");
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
    EXPECT_LT(TViewer(
                  window, clock, scriptFile, [](int, char**) { return TRunOutcome{}; }, "x",
                  textures, renderer)
                  .GetFramesPerSecond(),
              0.001);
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

}  // namespace pelmar
