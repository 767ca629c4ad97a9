// pelmar-render and pelmar as a user runs them: exit statuses, the frames
// they write and what they print.

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/PixelChecksum.h"
#include "tests/scripts/ScriptToolRun.h"

extern char** environ;

namespace pelmar {

namespace {

namespace fs = std::filesystem;
using script_tool_test::RenderTool;
using script_tool_test::RunProgram;
using script_tool_test::TRunResult;
using script_tool_test::Viewer;

// A frame read back from a PNG: pixels 0x00RRGGBB, row 0 at the bottom, as
// the renderer's buffer holds them.
struct TFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

TFrame ReadFrame(const fs::path& path) {
    TFrame frame;
    const test_support::TPngPicture picture = test_support::ReadPng(path);
    if (!picture.read) {
        ADD_FAILURE() << path << ": " << picture.error;
        return frame;
    }
    frame.width = static_cast<int>(picture.width);
    frame.height = static_cast<int>(picture.height);
    frame.pixels.resize(static_cast<std::size_t>(frame.width) * frame.height);
    for (int row = 0; row < frame.height; ++row) {
        for (int column = 0; column < frame.width; ++column) {
            const std::uint8_t* p =
                &picture.rgb[3 * (static_cast<std::size_t>(row) * frame.width + column)];
            frame.pixels[static_cast<std::size_t>(frame.height - 1 - row) * frame.width + column] =
                (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        }
    }
    return frame;
}

using test_support::Checksum;

class RenderToolTest : public ::testing::Test {
protected:
    void WriteScript(const std::string& name, const std::string& text) const {
        (void)scratch.Write(name, text);
    }

    TRunResult Render(const std::vector<std::string>& arguments) const {
        return RunProgram(RenderTool(), arguments, "", folder);
    }

    const test_support::TScratchFolder scratch;  // the test's own folder
    const fs::path folder = scratch.Path();
};

// The textures of the renderer's golden frames, built by a script.
constexpr const char* GoldenScript = R"(
int stone() {
    granite();
    color_map_(0.0, 0.3, rgb(0.95, 0.95, 0.95), rgb(0.6, 0.6, 0.62));
    color_map_(0.3, 0.6, rgb(0.6, 0.6, 0.62), rgb(0.2, 0.2, 0.25));
    color_map_(0.6, 1.0, rgb(0.2, 0.2, 0.25), rgb(0.9, 0.8, 0.7));
    color_map();
    pigment(0);
    texture(0);
    return 0;
}
int veins() {
    marble(); turbulence(0.5); octaves(6); lambda(2); omega(0.5);
    color_map_(0.0, 0.5, rgb(0.95, 0.93, 0.9), rgb(0.5, 0.1, 0.1));
    color_map_(0.5, 1.0, rgb(0.5, 0.1, 0.1), rgb(0.95, 0.93, 0.9));
    color_map();
    pigment(0);
    texture(0);
    return 0;
}
int glaze() {
    marble(); turbulence(0.5); octaves(6); lambda(2); omega(0.5);
    color_map_(0.0, 0.5, rgbf(0.1, 0.2, 0.9, 1.0), rgbf(0.1, 0.3, 0.8, 0.2));
    color_map_(0.5, 1.0, rgbf(0.1, 0.3, 0.8, 0.2), rgbf(0.1, 0.2, 0.9, 1.0));
    color_map();
    pigment(0);
    texture(0);
    return 0;
}
int main() {
    BeginColorTable();
    declare("Tint", rgb(0.8, 0.6, 0.2));
    EndColorTable();
    stone(); declare("T_Stone1");
    veins(); declare("T_Marble");
    stone(); glaze(); declare("T_Glazed");
    stone(); glaze(); Tint(); filter(0.5); pigment(0); texture(0); declare("T_Three");
    return 0;
}
)";

TEST_F(RenderToolTest, ScriptsGiveTheGoldenFrames) {
    WriteScript("golden.inc", GoldenScript);
    const struct {
        const char* texture;
        std::uint64_t checksum;
    } cases[] = {
        {"T_Stone1", 0xc972535327583d30ULL},
        {"T_Marble", 0x1d09aaad199e3b5aULL},
        {"T_Glazed", 0x8410832372934b2dULL},
        {"T_Three", 0x2a579bcad5b93d15ULL},
    };
    // The fast renderer and, with --reference, the reference renderer.
    for (const std::string path : {"", "--reference"}) {
        for (const auto& c : cases) {
            const fs::path out = folder / (c.texture + path);
            std::vector<std::string> arguments = {"--out",    out.string(), "--texture", c.texture,
                                                  "--frames", "1",          "golden.inc"};
            if (!path.empty()) {
                arguments.insert(arguments.begin(), path);
            }
            const TRunResult run = Render(arguments);
            ASSERT_EQ(run.status, 0) << c.texture << " " << path;
            const TFrame frame = ReadFrame(out / "frame0000.png");
            EXPECT_EQ(frame.width, 256);
            EXPECT_EQ(frame.height, 256);
            EXPECT_EQ(Checksum(frame.pixels), c.checksum) << c.texture << " " << path;
        }
    }
}

TEST_F(RenderToolTest, PlainColourFillsEveryPixelAtAnySize) {
    WriteScript("plain.inc", R"(
int main() {
    BeginColorTable();
    declare("Orange", rgb(1, 0.5, 0));
    EndColorTable();
    Orange(); pigment(0); texture(0); declare("T_Orange");
    return 0;
}
)");
    const TRunResult run = Render({"--out", "frames", "--size", "7x3", "plain.inc"});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out, (std::vector<std::string>{"frames/frame0000.png 0 T_Orange"}));
    const TFrame frame = ReadFrame(folder / "frames" / "frame0000.png");
    EXPECT_EQ(frame.width, 7);
    EXPECT_EQ(frame.height, 3);
    EXPECT_EQ(frame.pixels, std::vector<std::uint32_t>(21, 0xFF7F00u));  // 0.5 * 255 = 127.5 -> 127
}

constexpr const char* ThreeColours = R"(
int plain(string name, double r, double g, double b) {
    BeginColorTable();
    declare("C", rgb(r, g, b));
    EndColorTable();
    C(); pigment(0); texture(0); declare(name);
    return 0;
}
int main() {
    plain("A", 1, 0, 0);
    plain("T_Stone1", 0, 1, 0);
    plain("C3", 0, 0, 1);
    return 0;
}
)";

TEST_F(RenderToolTest, FramesCycleFromStoneOneAndWrap) {
    WriteScript("three.inc", ThreeColours);
    const TRunResult run = Render({"--out", "f", "--frames", "4", "--size", "2x2", "three.inc"});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              (std::vector<std::string>{"f/frame0000.png 1 T_Stone1", "f/frame0001.png 2 C3",
                                        "f/frame0002.png 0 A", "f/frame0003.png 1 T_Stone1"}));
    EXPECT_EQ(ReadFrame(folder / "f" / "frame0002.png").pixels,
              std::vector<std::uint32_t>(4, 0xFF0000u));

    const TRunResult one = Render({"--out", "g", "--texture", "C3", "--frames", "2", "three.inc"});
    ASSERT_EQ(one.status, 0);
    EXPECT_EQ(one.out, (std::vector<std::string>{"g/frame0000.png 2 C3", "g/frame0001.png 2 C3"}));
}

// --each: every texture once, at depth 0, in table order, each file named
// after its texture, made safe and unique; nothing lands outside the folder.
TEST_F(RenderToolTest, EachWritesEveryTextureOnceNamedAfterIt) {
    WriteScript("names.inc", R"(
int main() {
    BeginColorTable();
    declare("Red", rgb(1, 0, 0));
    declare("Green", rgb(0, 1, 0));
    declare("Blue", rgb(0, 0, 1));
    declare("White", rgb(1, 1, 1));
    EndColorTable();
    Red(); pigment(0); texture(0); declare("Rock");
    Green(); pigment(0); texture(0); declare("Rock");
    Blue(); pigment(0); texture(0); declare("../up");
    White(); pigment(0); texture(0); declare("a b");
    return 0;
}
)");
    const TRunResult run = Render({"--out", "each", "--each", "--size", "2x2", "names.inc"});
    ASSERT_EQ(run.status, 0) << (run.err.empty() ? "" : run.err[0]);
    EXPECT_EQ(run.out, (std::vector<std::string>{"each/Rock.png 0 Rock", "each/Rock-2.png 1 Rock",
                                                 "each/_._up.png 2 ../up", "each/a_b.png 3 a b"}));
    EXPECT_EQ(ReadFrame(folder / "each" / "Rock-2.png").pixels,
              std::vector<std::uint32_t>(4, 0x00FF00u));
    EXPECT_EQ(ReadFrame(folder / "each" / "_._up.png").pixels,
              std::vector<std::uint32_t>(4, 0x0000FFu));
    EXPECT_FALSE(fs::exists(folder / "up.png"));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder / "each")) {
        ++files;
    }
    EXPECT_EQ(files, 4U);

    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--each", "--frames", "2", "names.inc"},
          std::vector<std::string>{"--each", "--texture", "Rock", "names.inc"}}) {
        const TRunResult refused = Render(bad);
        EXPECT_EQ(refused.status, 2);
        ASSERT_FALSE(refused.err.empty());
        EXPECT_NE(refused.err[0].find("--each"), std::string::npos) << refused.err[0];
    }
}

// --bits 16: the colours before packing, clamped to 0..1 and scaled to
// 0..65535; the fast and the reference renderer give the same file, band
// by band over a frame taller than a band.
TEST_F(RenderToolTest, SixteenBitImagesHoldTheClampedColours) {
    WriteScript("deep.inc", R"(
int main() {
    BeginColorTable();
    declare("Odd", rgb(0.25, 1.5, -0.5));
    EndColorTable();
    Odd(); pigment(0); texture(0); declare("A");
    granite(); color_map_(0.0, 1.0, rgb(0, 0, 0), rgb(1, 0.5, 0.25)); color_map();
    pigment(0); texture(0); declare("T_Stone1");
    return 0;
}
)");
    const TRunResult plain =
        Render({"--out", "p", "--bits", "16", "--texture", "A", "--size", "3x2", "deep.inc"});
    ASSERT_EQ(plain.status, 0);
    const test_support::TPng16Picture picture =
        test_support::ReadPng16(folder / "p" / "frame0000.png");
    ASSERT_TRUE(picture.read) << picture.error;
    EXPECT_EQ(picture.bitDepth, 16);
    ASSERT_EQ(picture.samples.size(), 3U * 3 * 2);
    for (std::size_t k = 0; k < picture.samples.size(); k += 3) {
        EXPECT_EQ(picture.samples[k], 16384);  // 0.25 x 65535, rounded
        EXPECT_EQ(picture.samples[k + 1], 65535);
        EXPECT_EQ(picture.samples[k + 2], 0);
    }

    ASSERT_EQ(Render({"--out", "f", "--bits", "16", "--size", "40x150", "deep.inc"}).status, 0);
    ASSERT_EQ(Render({"--out", "r", "--bits", "16", "--reference", "--size", "40x150", "deep.inc"})
                  .status,
              0);
    const test_support::TPng16Picture fast =
        test_support::ReadPng16(folder / "f" / "frame0000.png");
    const test_support::TPng16Picture reference =
        test_support::ReadPng16(folder / "r" / "frame0000.png");
    ASSERT_TRUE(fast.read && reference.read);
    EXPECT_EQ(fast.samples, reference.samples);
    EXPECT_NE(std::adjacent_find(fast.samples.begin(), fast.samples.end(),
                                 std::not_equal_to<std::uint16_t>()),
              fast.samples.end())
        << "a granite is not one colour";

    for (const char* bits : {"12", "0", "sixteen", ""}) {
        const TRunResult refused = Render({"--bits", bits, "deep.inc"});
        EXPECT_EQ(refused.status, 2) << bits;
        ASSERT_FALSE(refused.err.empty());
        EXPECT_NE(refused.err[0].find("--bits"), std::string::npos) << refused.err[0];
    }
}

// A texture named alone is one frame of it; the other textures do not set
// the count.
TEST_F(RenderToolTest, ATextureNamedAloneIsOneFrame) {
    WriteScript("three.inc", ThreeColours);
    const TRunResult run = Render({"--out", "f", "--texture", "A", "--size", "2x2", "three.inc"});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::vector<std::string>{"f/frame0000.png 0 A"});
    EXPECT_FALSE(fs::exists(folder / "f" / "frame0001.png"));
}

// A texture drawn by a pattern function gets every image the tool makes,
// the same from the fast path as from the reference renderer.
TEST_F(RenderToolTest, PatternFunctionsDrawEveryKindOfImage) {
    WriteScript("own.inc", R"(
float rings(float x, float y, float z) {
    float d = sqrt(x * x + y * y) * 4 + noise(x, y, z);
    return d - floor(d);
}
int main() {
    pattern('rings');
    color_map_(0.0, 0.5, rgb(0.9, 0.7, 0.4), rgb(0.6, 0.4, 0.2));
    color_map_(0.5, 1.0, rgb(0.6, 0.4, 0.2), rgb(0.9, 0.7, 0.4));
    color_map();
    pigment(0);
    texture(0);
    declare('T_Own');
    return 0;
}
)");
    for (const std::vector<std::string>& options : {std::vector<std::string>{},
                                                    {"--tile", "--bits", "16"},
                                                    {"--height-map", "--normal-map"}}) {
        std::vector<std::string> fast = {"--out", "fast", "--size", "40x24", "--threads", "3"};
        std::vector<std::string> reference = {"--out", "reference", "--size", "40x24",
                                              "--reference"};
        for (const std::string& option : options) {
            fast.push_back(option);
            reference.push_back(option);
        }
        fast.push_back("own.inc");
        reference.push_back("own.inc");
        const TRunResult drawn = Render(fast);
        ASSERT_EQ(drawn.status, 0) << (drawn.err.empty() ? "" : drawn.err.front());
        ASSERT_EQ(Render(reference).status, 0);
        ASSERT_FALSE(drawn.out.empty());
        for (const std::string& line : drawn.out) {
            const std::string file = fs::path(line.substr(0, line.find(' '))).filename();
            const std::string bytes = test_support::ReadText(folder / "fast" / file);
            EXPECT_FALSE(bytes.empty()) << file;
            EXPECT_EQ(bytes, test_support::ReadText(folder / "reference" / file)) << file;
        }
    }
}

// A pattern function that fails ends the run with the status of a failed
// script, after its error: the frames before are written, the failing one
// is not, and nothing comes after.
TEST_F(RenderToolTest, APatternFunctionThatFailsEndsTheRun) {
    WriteScript("fails.inc", R"(
int drawn = 0;
float good(float x, float y, float z) { return x; }
float bad(float x, float y, float z) { drawn = drawn + 1; return x; }
int main() {
    pattern('good'); pigment(0); texture(0); declare('T_Good');
    pattern('bad'); pigment(0); texture(0); declare('T_Bad');
    pattern('good'); pigment(0); texture(0); declare('T_Later');
    return 0;
}
)");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--out", "e", "--each", "--size", "8x8", "fails.inc"},
          {"--out", "r", "--each", "--size", "8x8", "--reference", "--height-map", "fails.inc"}}) {
        const TRunResult run = Render(arguments);
        EXPECT_EQ(run.status, 1) << (run.err.empty() ? "" : run.err.front());
        const fs::path out = folder / arguments[1];
        EXPECT_TRUE(fs::exists(out / "T_Good.png"));
        EXPECT_FALSE(fs::exists(out / "T_Bad.png"));
        EXPECT_FALSE(fs::exists(out / "T_Bad-height.png"));
        EXPECT_FALSE(fs::exists(out / "T_Later.png"));
        ASSERT_FALSE(run.err.empty());
        EXPECT_EQ(run.err.front(),
                  "ERROR: A pattern function may read globals but not change them.");
        EXPECT_EQ(run.err.back(),
                  "pelmar-render: fails.inc: the pattern function of texture \"T_Bad\" failed; no "
                  "image of frame 1 was written");
    }
}

// A script that warned (a texture name not declared, a colour lost) or a
// texture the renderer refused (a pigment without a pattern) still gets
// every frame, but not the status of success: 7, after a line that counts
// the warnings. The statuses of worse failures come first.
TEST_F(RenderToolTest, WarningsGiveTheirOwnStatusAfterEveryFrame) {
    WriteScript("misspelt.inc", R"(
int main() {
    BeginColorTable();
    declare("Grey", rgb(0.5));
    EndColorTable();
    Grey(); pigment(0); texture(0); declare("T_Stone1");
    texture("T_stone"); declare("T_Copy");
    return 0;
}
)");
    WriteScript("patternless.inc", R"(
int main() {
    BeginColorTable();
    declare("Grey", rgb(0.5));
    EndColorTable();
    Grey(); pigment(0); texture(0);
    rgb(1, 0, 0); pigment(0); texture(0);
    declare("T_Flat");
    return 0;
}
)");
    WriteScript("warnedThenFailed.inc", "int main() { texture('T_x'); return 1; }\n");
    const std::string misspelt[] = {
        "色の指定: 色が定義されていません．",
        "  texture \"T_stone\" is not defined; defined: T_Stone1",
    };
    const std::string patternless[] = {
        "Typeの指定: Typeがおかしいです．",
        "  texture \"T_Flat\", layer 2 of 2: its pigment has no pattern; call granite(), "
        "marble() or a named colour before pigment()",
    };
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> out;
        std::vector<std::string> err;
    } cases[] = {
        {{"--out", "a", "--size", "2x2", "misspelt.inc"},
         7,
         {"a/frame0000.png 0 T_Stone1", "a/frame0001.png 1 T_Copy"},
         {misspelt[0], misspelt[1],
          "pelmar-render: 1 warning from the script or the renderer (see above); every frame was "
          "written"}},
        // The renderer complains on every frame that shows the texture.
        {{"--out", "b", "--size", "2x2", "--frames", "2", "patternless.inc"},
         7,
         {"b/frame0000.png 0 T_Flat", "b/frame0001.png 0 T_Flat"},
         {patternless[0], patternless[1], patternless[0], patternless[1],
          "pelmar-render: 2 warnings from the script or the renderer (see above); every frame "
          "was written"}},
        {{"--time", "--size", "2x2", "patternless.inc"},
         7,
         {"frames: 1  ms/frame: "},
         {patternless[0], patternless[1],
          "pelmar-render: 1 warning from the script or the renderer (see above); every frame was "
          "rendered"}},
        // Worse failures keep their statuses.
        {{"--out", "c", "--texture", "Nope", "misspelt.inc"},
         6,
         {},
         {misspelt[0], misspelt[1],
          "pelmar-render: no texture is named 'Nope'; the script declared: T_Stone1, T_Copy"}},
        {{"--out", "d", "warnedThenFailed.inc"},
         1,
         {},
         {"色の指定: 色が定義されていません．",
          "  texture \"T_x\" is not defined; no texture is defined yet",
          "pelmar-render: warnedThenFailed.inc: main returned 1"}},
    };
    for (const auto& c : cases) {
        const std::string arguments = ::testing::PrintToString(c.arguments);
        const TRunResult run = Render(c.arguments);
        EXPECT_EQ(run.status, c.status) << arguments;
        if (c.arguments[0] == "--time") {  // the time varies
            ASSERT_EQ(run.out.size(), 1u) << arguments;
            EXPECT_EQ(run.out[0].rfind(c.out[0], 0), 0u) << arguments;
        } else {
            EXPECT_EQ(run.out, c.out) << arguments;
        }
        EXPECT_EQ(run.err, c.err) << arguments;
    }
    // Every frame was written whole; the frame the renderer refused keeps
    // the frame before it, here the black of a fresh buffer.
    EXPECT_EQ(ReadFrame(folder / "a" / "frame0000.png").pixels,
              std::vector<std::uint32_t>(4, 0x7F7F7Fu));
    EXPECT_EQ(ReadFrame(folder / "b" / "frame0001.png").pixels, std::vector<std::uint32_t>(4, 0u));
}

// --resolution draws the viewer's 256 x 256 view in more (or fewer) pixels:
// the pixel spacing is zoom x 256 / the shorter side, the view centred, the
// depth growing by the zoom. With a zoom of 1/64 every sample point and
// depth is exact in binary, so a render at twice the resolution holds the
// render at the zoom, pixel for pixel, at its even positions; frame 1 shows
// that the depth grows by the zoom, not by the finer spacing.
TEST_F(RenderToolTest, ResolutionDrawsTheViewersViewInMorePixels) {
    WriteScript("golden.inc", GoldenScript);
    // The viewer's own size gives the viewer's picture.
    ASSERT_EQ(
        Render({"--out", "r256", "--resolution", "256x256", "--texture", "T_Marble", "golden.inc"})
            .status,
        0);
    EXPECT_EQ(Checksum(ReadFrame(folder / "r256" / "frame0000.png").pixels), 0x1d09aaad199e3b5aULL);

    const std::string zoom = "0.015625";
    const struct {
        const char* resolution;
        const char* size;  // the same view at the zoom
    } cases[] = {
        {"512x512", "256x256"},
        // Not square: the shorter side holds 256 zoom steps.
        {"1024x512", "512x256"},
    };
    for (const auto& c : cases) {
        const std::string fine = std::string("fine") + c.resolution;
        const std::string coarse = std::string("coarse") + c.resolution;
        ASSERT_EQ(Render({"--out", fine, "--resolution", c.resolution, "--zoom", zoom, "--frames",
                          "2", "--texture", "T_Marble", "golden.inc"})
                      .status,
                  0);
        ASSERT_EQ(Render({"--out", coarse, "--size", c.size, "--zoom", zoom, "--frames", "2",
                          "--texture", "T_Marble", "golden.inc"})
                      .status,
                  0);
        for (const char* name : {"frame0000.png", "frame0001.png"}) {
            SCOPED_TRACE(std::string(c.resolution) + " " + name);
            const TFrame big = ReadFrame(folder / fine / name);
            const TFrame small = ReadFrame(folder / coarse / name);
            ASSERT_EQ(big.width, 2 * small.width);
            ASSERT_EQ(big.height, 2 * small.height);
            std::vector<std::uint32_t> even;
            for (int row = 0; row < big.height; row += 2) {
                for (int column = 0; column < big.width; column += 2) {
                    even.push_back(big.pixels[static_cast<std::size_t>(row) * big.width + column]);
                }
            }
            EXPECT_EQ(even, small.pixels);
            // The other positions are new detail, not copies of their neighbours.
            std::vector<std::uint32_t> copied;
            for (int row = 0; row < big.height; ++row) {
                for (int column = 0; column < big.width; ++column) {
                    copied.push_back(small.pixels[static_cast<std::size_t>(row / 2) * small.width +
                                                  static_cast<std::size_t>(column / 2)]);
                }
            }
            EXPECT_NE(big.pixels, copied);
        }
    }
}

TEST_F(RenderToolTest, TimeRendersWithoutWritingImages) {
    WriteScript("three.inc", ThreeColours);
    const TRunResult run =
        Render({"--out", "t", "--time", "--threads", "1", "--frames", "5", "three.inc"});
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.out.size(), 1u);
    // "frames: 5  ms/frame: " and a time with three decimals.
    const std::string prefix = "frames: 5  ms/frame: ";
    const std::string& line = run.out[0];
    const std::size_t point = line.find('.', prefix.size());
    const auto digits = [&](std::size_t from, std::size_t to) {
        return from < to && std::all_of(line.begin() + static_cast<std::ptrdiff_t>(from),
                                        line.begin() + static_cast<std::ptrdiff_t>(to),
                                        [](char c) { return c >= '0' && c <= '9'; });
    };
    EXPECT_TRUE(line.rfind(prefix, 0) == 0 && point != std::string::npos &&
                digits(prefix.size(), point) && line.size() == point + 4 &&
                digits(point + 1, line.size()))
        << line;
    EXPECT_FALSE(fs::exists(folder / "t"));
}

TEST_F(RenderToolTest, FailuresHaveTheirOwnStatus) {
    WriteScript("three.inc", ThreeColours);
    WriteScript("broken.inc", "int main() { return 1 +; }\n");
    WriteScript("failing.inc", "int main() { return 1 / 0; }\n");
    WriteScript("one.inc", "int main() { return 1; }\n");
    WriteScript("empty.inc", "int main() { return 0; }\n");
    WriteScript("flat.inc", "int main() { zoom(0); BeginColorTable(); declare('C', rgb(1)); "
                            "EndColorTable(); C(); pigment(0); texture(0); declare('T'); "
                            "return 0; }\n");
    WriteScript("binary.inc", std::string("int main() {\0\x01\x02 return 0; }\n", 28));
    std::ofstream(folder / "file") << "not a folder";
    fs::create_symlink(folder / "nowhere", folder / "dangling");
    fs::create_directories(folder / "dir.inc");
    // The first frame's name is taken by a folder.
    fs::create_directories(folder / "taken" / "frame0000.png");
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string errorStart;
    } cases[] = {
        // 2: usage.
        {{}, 2, "pelmar-render: SCRIPT is required"},
        {{"--bogus", "three.inc"}, 2, "pelmar-render: The following argument was not expected"},
        {{"--size", "0x5", "three.inc"}, 2, "pelmar-render: --size: expected WxH"},
        {{"--size", "9000x1", "three.inc"}, 2, "pelmar-render: --size: expected WxH"},
        {{"--size", "3x", "three.inc"}, 2, "pelmar-render: --size: expected WxH"},
        {{"--size", "-3x3", "three.inc"}, 2, "pelmar-render: --size: expected WxH"},
        {{"--size", "3x3x3", "three.inc"}, 2, "pelmar-render: --size: expected WxH"},
        {{"--size", "99999999999x3", "three.inc"}, 2, "pelmar-render: --size: expected WxH"},
        {{"--resolution", "0x5", "three.inc"}, 2, "pelmar-render: --resolution: expected WxH"},
        {{"--resolution", "8193x8", "three.inc"}, 2, "pelmar-render: --resolution: expected WxH"},
        {{"--resolution", "512", "three.inc"}, 2, "pelmar-render: --resolution: expected WxH"},
        {{"--resolution", "512x512", "--size", "8x8", "three.inc"},
         2,
         "pelmar-render: --size and --resolution cannot be given together"},
        {{"--frames", "-1", "three.inc"}, 2, "pelmar-render: --frames"},
        {{"--frames", "x", "three.inc"}, 2, "pelmar-render: --frames"},
        {{"--frames", "1.5", "three.inc"}, 2, "pelmar-render: --frames"},
        {{"--frames", "99999999999999999999", "three.inc"}, 2, "pelmar-render: --frames"},
        {{"--zoom", "nan", "three.inc"}, 2, "pelmar-render: --zoom"},
        {{"--zoom", "inf", "three.inc"}, 2, "pelmar-render: --zoom"},
        {{"--zoom", "x", "three.inc"}, 2, "pelmar-render: --zoom"},
        {{"--zoom", "0.5x", "three.inc"}, 2, "pelmar-render: --zoom"},
        {{"--zoom", "1e999", "three.inc"}, 2, "pelmar-render: --zoom"},
        {{"--zoom", "0", "three.inc"}, 2, "pelmar-render: --zoom: expected a finite number above 0"},
        {{"--zoom", "-0", "three.inc"}, 2, "pelmar-render: --zoom: expected a finite number above 0"},
        {{"--zoom", "-1", "three.inc"}, 2, "pelmar-render: --zoom: expected a finite number above 0"},
        {{"--threads", "0", "three.inc"}, 2, "pelmar-render: --threads"},
        {{"--threads", "257", "three.inc"}, 2, "pelmar-render: --threads"},
        {{"--threads", "two", "three.inc"}, 2, "pelmar-render: --threads"},
        {{"--reference", "--threads", "2", "three.inc"}, 2, "pelmar-render: --reference renders"},
        {{"--frame-timeout", "0", "three.inc"},
         2,
         "pelmar-render: --frame-timeout: expected a finite number of seconds above 0, got '0'"},
        {{"--frame-timeout", "-2", "three.inc"}, 2, "pelmar-render: --frame-timeout: expected"},
        {{"--frame-timeout", "inf", "three.inc"}, 2, "pelmar-render: --frame-timeout: expected"},
        {{"--frame-timeout", "nan", "three.inc"}, 2, "pelmar-render: --frame-timeout: expected"},
        {{"--frame-timeout", "1s", "three.inc"}, 2, "pelmar-render: --frame-timeout: expected"},
        {{"--frame-timeout", "three.inc"}, 2, "pelmar-render: SCRIPT is required"},
        // 3: no script to read.
        {{"missing.inc"}, 3, "pelmar-render: missing.inc: No such file or directory"},
        {{"dir.inc"}, 3, "pelmar-render: dir.inc: is a folder, not a script"},
        {{"binary.inc"}, 3, "pelmar-render: binary.inc: is a binary file, not a script"},
        // 1: the script failed.
        {{"broken.inc"}, 1, "ERROR: 1: "},
        {{"failing.inc"}, 1, "ERROR: divide by zero."},
        {{"one.inc"}, 1, "pelmar-render: one.inc: main returned 1"},
        {{"flat.inc"}, 1, "pelmar-render: flat.inc: the script's zoom() is 0, not a finite number"},
        // 4: nowhere to write.
        {{"--out", "file", "three.inc"}, 4, "pelmar-render: cannot make the folder 'file': "},
        {{"--out", "file/sub", "three.inc"},
         4,
         "pelmar-render: cannot make the folder 'file/sub': "},
        {{"--out", "taken", "three.inc"}, 4, "pelmar-render: taken/frame0000.png: cannot write: "},
        {{"--out", "dangling", "three.inc"},
         4,
         "pelmar-render: cannot make the folder 'dangling': it is a link to '"},
        // 5 and 6: nothing to render.
        {{"empty.inc"}, 5, "pelmar-render: empty.inc declared no texture"},
        {{"--texture", "Nope", "three.inc"}, 6, "pelmar-render: no texture is named 'Nope'"},
    };
    for (const auto& c : cases) {
        const TRunResult run = Render(c.arguments);
        const std::string arguments = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(run.status, c.status) << arguments;
        ASSERT_FALSE(run.err.empty()) << arguments;
        EXPECT_EQ(run.err[0].rfind(c.errorStart, 0), 0u) << arguments << ": " << run.err[0];
        // The tool's own errors take one line; a script's error is the
        // runner's ERROR line and the message box line.
        if (c.errorStart.rfind("pelmar-render: ", 0) == 0) {
            EXPECT_EQ(run.err.size(), 1u) << arguments;
        }
        EXPECT_TRUE(run.out.empty()) << arguments;
    }
    // No image and no temporary file was written anywhere.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            EXPECT_NE(entry.path().extension(), ".png") << entry.path();
            EXPECT_NE(entry.path().extension(), ".part") << entry.path();
        }
    }
}

// Several scripts in one call: each runs from the state of a new run, a
// file name an earlier script wrote gets the script's name in front, and
// the status is the worst of theirs.
TEST_F(RenderToolTest, SeveralScriptsRenderOneAfterTheOther) {
    // a.inc leaves a colour in a register and a zoom; b.inc's picture must
    // not see them.
    const char* stray = R"(
int main() {
    BeginColorTable();
    declare("Grey", rgb(0.5));
    EndColorTable();
    Grey(); pigment(0); texture(0); declare("T_Stone");
    rgb(0.9, 0.1, 0.1);
    zoom(0.5);
    return 0;
}
)";
    const char* granite = R"(
int main() {
    granite();
    color_map_(0.0, 1.0, rgb(0.2), rgb(0.9));
    color_map();
    pigment(0); texture(0); declare("T_Stone"); declare("T_Other");
    return 0;
}
)";
    WriteScript("a.inc", stray);
    fs::create_directories(folder / "dir");
    WriteScript("dir/b.inc", granite);
    WriteScript("warns.inc",
                "int main() { texture('T_None'); BeginColorTable(); declare('Grey', rgb(0.5)); "
                "EndColorTable(); Grey(); pigment(0); texture(0); declare('T_W'); return 0; }");
    WriteScript("empty.inc", "int main() { return 0; }\n");

    const TRunResult alone = Render({"--each", "--out", "alone", "dir/b.inc"});
    ASSERT_EQ(alone.status, 0) << ::testing::PrintToString(alone.err);
    const TRunResult both = Render({"--each", "--out", "both", "a.inc", "dir/b.inc"});
    ASSERT_EQ(both.status, 0) << ::testing::PrintToString(both.err);
    EXPECT_EQ(both.out, (std::vector<std::string>{"both/T_Stone.png 0 T_Stone",
                                                  "both/b-T_Stone.png 0 T_Stone",
                                                  "both/T_Other.png 1 T_Other"}));
    EXPECT_EQ(test_support::ReadText(folder / "both/b-T_Stone.png"),
              test_support::ReadText(folder / "alone/T_Stone.png"));

    // The worst status: a script that declared nothing (5) is worse than
    // warnings (7), and a failed one (1) worse than both; the others are
    // still rendered.
    const struct {
        std::vector<std::string> scripts;
        int status;
    } cases[] = {
        {{"warns.inc", "a.inc"}, 7},
        {{"warns.inc", "empty.inc", "a.inc"}, 5},
        {{"missing.inc", "empty.inc", "warns.inc"}, 3},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"--each", "--out", "worst"};
        arguments.insert(arguments.end(), c.scripts.begin(), c.scripts.end());
        const TRunResult run = Render(arguments);
        EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(c.scripts);
        EXPECT_FALSE(run.out.empty()) << ::testing::PrintToString(c.scripts);
    }
}

// A script is read once, so that every kind of file a shell hands over
// works (standard input as -, a process substitution, a named pipe), and
// standard output that cannot be written ends the tool with status 4.
TEST_F(RenderToolTest, ScriptsComeFromAnyKindOfFileAndTheListMustBeWritten) {
    WriteScript("three.inc", ThreeColours);
    const std::string text = test_support::ReadText(folder / "three.inc");
    const struct {
        const char* how;
        const char* command;  // run by bash with the tool as $0
        std::string input;
        int status;
        std::vector<std::string> err;
    } cases[] = {
        {"-", "exec \"$0\" --out o1 -", text, 0, {}},
        {"process substitution", "exec \"$0\" --out o2 <(cat three.inc)", "", 0, {}},
        {"named pipe",
         "mkfifo pipe.inc && { cat three.inc > pipe.inc & } && exec timeout 60 \"$0\" --out o3 "
         "pipe.inc",
         "", 0, {}},
        {"- twice", "exec \"$0\" --out o4 - -", text, 2,
         {"pelmar-render: standard input (-) can be read once: give - at most once (see --help)"}},
        {"a full disk", "exec \"$0\" --out o5 three.inc > /dev/full", "", 4,
         {"pelmar-render: cannot write the output: No space left on device"}},
        {"--version on a full disk", "exec \"$0\" --version > /dev/full", "", 4,
         {"pelmar-render: cannot write the output: No space left on device"}},
    };
    for (const auto& c : cases) {
        const TRunResult run =
            RunProgram("/bin/bash", {"-c", c.command, RenderTool()}, c.input, folder);
        EXPECT_EQ(run.status, c.status) << c.how;
        EXPECT_EQ(run.err, c.err) << c.how;
        if (c.status == 0) {
            EXPECT_EQ(run.out.size(), 3u) << c.how;
        }
    }
    // The full disk stopped the work at the first frame whose files could
    // not be listed.
    int written = 0;
    for ([[maybe_unused]] const fs::directory_entry& entry : fs::directory_iterator(folder / "o5")) {
        ++written;
    }
    EXPECT_EQ(written, 1);
}

// Every image and map reaches the disk before its name does, and its name
// after: a power cut cannot leave an empty file under the final name. The
// system calls are watched with strace: each file's descriptor is synced
// before it is linked (or renamed) into place, and the folder after.
TEST_F(RenderToolTest, ImagesAreSyncedBeforeTheyAreNamedAndTheFolderAfter) {
    WriteScript("three.inc", ThreeColours);
    const TRunResult run = RunProgram(
        "/usr/bin/strace",
        {"-f", "-o", "calls.txt", "-e", "trace=openat,fsync,linkat,rename,renameat,renameat2",
         RenderTool(), "--out", "out", "--height-map", "--normal-map", "three.inc"},
        "", folder,
        // The leak checker of the sanitizer build cannot work under a tracer.
        {{"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}});
    ASSERT_EQ(run.status, 0) << ::testing::PrintToString(run.err);
    std::istringstream calls(test_support::ReadText(folder / "calls.txt"));
    std::set<std::string> synced;  // descriptors synced since they were opened
    std::string folderDescriptor;  // of the folder opened after the last naming
    int named = 0;
    int folderSyncs = 0;
    bool folderPending = false;  // a name not yet followed by the folder's sync
    for (std::string line; std::getline(calls, line);) {
        const auto result = [&line] { return line.substr(line.rfind('=') + 2); };
        if (line.find(" openat(") != std::string::npos && line.find("= -1") == std::string::npos) {
            synced.erase(result());
            if (line.find("O_DIRECTORY") != std::string::npos) {
                folderDescriptor = result();
            }
        } else if (line.find(" fsync(") != std::string::npos) {
            const std::string fd =
                line.substr(line.find("fsync(") + 6, line.find(')') - line.find("fsync(") - 6);
            synced.insert(fd);
            if (folderPending && fd == folderDescriptor) {
                folderPending = false;
                ++folderSyncs;
            }
        } else if (line.find(" linkat(") != std::string::npos ||
                   line.find(" rename") != std::string::npos) {
            EXPECT_FALSE(folderPending) << "a name before the folder was synced: " << line;
            const std::size_t self = line.find("/proc/self/fd/");
            if (self != std::string::npos) {
                const std::string fd =
                    line.substr(self + 14, line.find('"', self) - self - 14);
                EXPECT_EQ(synced.count(fd), 1u) << "linked before it was synced: " << line;
            }
            if (line.find(".png\"") != std::string::npos && line.find(".part\"") == std::string::npos) {
                ++named;
                folderPending = true;
            }
        }
    }
    EXPECT_FALSE(folderPending);
    EXPECT_EQ(named, 9);  // three frames, each with two maps
    EXPECT_EQ(folderSyncs, 9);
}

// --version names the tool and the version.
TEST_F(RenderToolTest, VersionIsTheProjectsVersion) {
    const TRunResult run = Render({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::vector<std::string>{"pelmar-render 0.1.0"});
    EXPECT_TRUE(run.err.empty());
}

// A write that fails half way (here the file size limit, as a full disk
// would) is reported, and neither the image nor a temporary file is left;
// the frames written before stay whole.
TEST_F(RenderToolTest, AFailedWriteLeavesNothingHalfWritten) {
    WriteScript("stone.inc", GoldenScript);
    // A granite frame of 256 x 256 takes far more than the limit.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 20000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The child must see a failed write, not die of the signal.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    const TRunResult run =
        Render({"--out", "f", "--frames", "3", "--texture", "T_Stone1", "stone.inc"});
    std::signal(SIGXFSZ, previous);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(run.status, 4);
    ASSERT_EQ(run.err.size(), 1u);
    EXPECT_EQ(run.err[0], "pelmar-render: f/frame0000.png: cannot write: File too large");
    EXPECT_TRUE(fs::is_empty(folder / "f"));
}

// Killed while it writes frame after frame, the tool leaves only complete
// images, never a temporary file, whatever the signal.
TEST_F(RenderToolTest, KilledMidWayLeavesOnlyCompleteImages) {
    WriteScript("stone.inc", GoldenScript);
    for (const int signal : {SIGTERM, SIGINT, SIGKILL}) {
        const fs::path out = folder / ("out" + std::to_string(signal));
        std::vector<std::string> texts = {
            RenderTool(), "--out", out.string(), "--size", "1024x1024",
            "--frames",   "1000",  "--threads",  "1",      (folder / "stone.inc").string()};
        std::vector<char*> argv;
        for (std::string& text : texts) {
            argv.push_back(text.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The list of files goes to a file, which the tool's output buffers
        // as it would a pipe.
        const std::string list = (folder / ("list" + std::to_string(signal))).string();
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, list.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, RenderTool(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // Wait for the second frame, then strike while the next ones are
        // being made or written.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(out / "frame0001.png") && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(37 * signal));
        kill(child, signal);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status)) << signal;
        int frames = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(out)) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(entry.path().extension(), ".png") << name;
            const TFrame frame = ReadFrame(entry.path());
            EXPECT_EQ(frame.width, 1024) << name;
            ++frames;
        }
        EXPECT_GE(frames, 2) << signal;
        // Every image is listed, but for one whose line the signal may have
        // cut off; every image listed is there.
        std::istringstream lines(test_support::ReadText(folder / ("list" + std::to_string(signal))));
        int listed = 0;
        for (std::string line; std::getline(lines, line); ++listed) {
            EXPECT_TRUE(fs::exists(line.substr(0, line.find(' ')))) << line;
        }
        EXPECT_GE(listed, frames - 1) << signal;
    }
}
// A texture whose pattern function spends most of its step budget at every
// point (a 64 x 64 frame takes minutes), after one that draws at once.
constexpr const char* SlowScript = R"(
float slow(float x, float y, float z) {
    float s = 0.0; int i = 0;
    while (i < 900000) { s = s + 0.000001; i = i + 1; }
    return s;
}
int main() {
    granite(); color_map_(0, 1, rgb(0), rgb(1)); color_map();
    pigment(0); texture(0); declare('T_Fast');
    pattern('slow'); color_map_(0, 1, rgb(0), rgb(1)); color_map();
    pigment(0); texture(0); declare('T_Slow');
    return 0;
}
)";

// --frame-timeout stops the slow frame: its own message and status, the
// frames before it written and listed, nothing of it left. A frame within
// the limit is as without one.
TEST_F(RenderToolTest, AFrameTimeoutStopsASlowFrame) {
    WriteScript("slow.inc", SlowScript);
    const auto begin = std::chrono::steady_clock::now();
    const TRunResult run =
        Render({"--out", "out", "--size", "64x64", "--frame-timeout", "0.3", "slow.inc"});
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(run.status, 8);
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(run.err, std::vector<std::string>{
                           "pelmar-render: slow.inc: frame 1 (texture \"T_Slow\") took longer "
                           "than the 0.3 seconds of --frame-timeout; no image of it was written"});
    EXPECT_EQ(run.outText, "out/frame0000.png 0 T_Fast\n");
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder / "out")) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"frame0000.png"});
    const TRunResult within = Render(
        {"--out", "fast", "--size", "64x64", "--texture", "T_Fast", "--frame-timeout", "30",
         "slow.inc"});
    const TRunResult without =
        Render({"--out", "plain", "--size", "64x64", "--texture", "T_Fast", "slow.inc"});
    EXPECT_EQ(within.status, 0);
    EXPECT_EQ(test_support::ReadText(folder / "fast" / "frame0000.png"),
              test_support::ReadText(folder / "plain" / "frame0000.png"));
}

// SIGINT and SIGTERM stop the frame in progress, in the middle of a slow
// pattern function's row or of a main that loops for ever, and the tool
// ends by the signal soon after, leaving only the complete images.
TEST_F(RenderToolTest, ASignalStopsTheFrameInProgressAndEndsTheTool) {
    WriteScript("slow.inc", SlowScript);
    WriteScript("forever.inc", "int main() { while (1) { } return 0; }\n");
    const struct {
        int signal;
        const char* script;
        std::vector<std::string> extra;
    } cases[] = {
        {SIGTERM, "slow.inc", {}},
        {SIGINT, "slow.inc", {}},
        {SIGTERM, "slow.inc", {"--reference"}},
        {SIGTERM, "slow.inc", {"--tile", "--height-map"}},
        {SIGINT, "forever.inc", {}},
    };
    int round = 0;
    for (const auto& c : cases) {
        const fs::path out = folder / ("out" + std::to_string(round++));
        std::vector<std::string> texts = {RenderTool(), "--out", out.string(), "--size", "64x64"};
        texts.insert(texts.end(), c.extra.begin(), c.extra.end());
        texts.push_back((folder / c.script).string());
        std::vector<char*> argv;
        for (std::string& text : texts) {
            argv.push_back(text.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string list = out.string() + ".list";
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, list.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, RenderTool(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The fast frame first, then well into the slow one (or the loop).
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        const auto struck = std::chrono::steady_clock::now();
        kill(child, c.signal);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_LT(std::chrono::steady_clock::now() - struck, std::chrono::seconds(2)) << round;
        ASSERT_TRUE(WIFSIGNALED(status)) << round << " " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal) << round;
        const std::string listed = test_support::ReadText(list);
        if (std::string(c.script) == "forever.inc") {
            EXPECT_FALSE(fs::exists(out)) << round;
            continue;
        }
        // The fast frame is written and listed; nothing else is left.
        std::vector<std::string> left;
        for (const fs::directory_entry& entry : fs::directory_iterator(out)) {
            left.push_back(entry.path().filename().string());
        }
        std::sort(left.begin(), left.end());
        std::vector<std::string> complete = {"frame0000.png"};
        if (c.extra.size() == 2) {
            complete.insert(complete.begin(), "frame0000-height.png");
        }
        EXPECT_EQ(left, complete) << round;
        EXPECT_TRUE(listed.starts_with((out / "frame0000.png").string() + " 0 T_Fast\n"))
            << round << listed;
        EXPECT_EQ(ReadFrame(out / "frame0000.png").width, 64) << round;
    }
}

// The seams of an image of samples (channels a pixel, top row first): the
// mean difference between neighbours across each boundary between two
// columns, and between two rows; the last entry is the boundary across the
// edge, from the last column (row) round to the first.
struct TSeams {
    std::vector<double> columns;
    std::vector<double> rows;
};

template <typename TSample>
TSeams SeamsOf(const std::vector<TSample>& samples, int width, int height, int channels) {
    const auto at = [&](int x, int y, int c) {
        return static_cast<double>(
            samples[(static_cast<std::size_t>(y) * width + x) * channels + c]);
    };
    TSeams seams;
    for (int x = 0; x < width; ++x) {
        double sum = 0.0;
        for (int y = 0; y < height; ++y) {
            for (int c = 0; c < channels; ++c) {
                sum += std::abs(at((x + 1) % width, y, c) - at(x, y, c));
            }
        }
        seams.columns.push_back(sum / (height * channels));
    }
    for (int y = 0; y < height; ++y) {
        double sum = 0.0;
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                sum += std::abs(at(x, (y + 1) % height, c) - at(x, y, c));
            }
        }
        seams.rows.push_back(sum / (width * channels));
    }
    return seams;
}

// Whether the boundary across the edge (the last one) is no worse than a
// typical one inside: at most the median inner boundary times 1.5.
bool SeamIsTypical(std::vector<double> boundaries) {
    const double edge = boundaries.back();
    boundaries.pop_back();
    std::sort(boundaries.begin(), boundaries.end());
    return edge <= 1.5 * boundaries[boundaries.size() / 2];
}

std::vector<std::uint8_t> RgbOf(const fs::path& path) {
    const test_support::TPngPicture picture = test_support::ReadPng(path);
    EXPECT_TRUE(picture.read) << path << ": " << picture.error;
    return picture.rgb;
}

// --tile: the right edge of a tiled granite runs on into its left, its top
// into its bottom, no more sharply than neighbouring pixels inside it differ;
// its height map too. Without --tile the same edges are seams.
TEST_F(RenderToolTest, TiledImagesWrapWithoutASeam) {
    WriteScript("stone.inc", GoldenScript);
    for (const char* texture : {"T_Stone1", "T_Marble"}) {
        ASSERT_EQ(Render({"--out", "t", "--tile", "--height-map", "--texture", texture, "--size",
                          "96x64", "stone.inc"})
                      .status,
                  0);
        ASSERT_EQ(
            Render({"--out", "u", "--texture", texture, "--size", "96x64", "stone.inc"}).status, 0);
        const TSeams tiled = SeamsOf(RgbOf(folder / "t" / "frame0000.png"), 96, 64, 3);
        EXPECT_TRUE(SeamIsTypical(tiled.columns)) << texture << ": " << tiled.columns.back();
        EXPECT_TRUE(SeamIsTypical(tiled.rows)) << texture << ": " << tiled.rows.back();
        const TSeams plain = SeamsOf(RgbOf(folder / "u" / "frame0000.png"), 96, 64, 3);
        EXPECT_FALSE(SeamIsTypical(plain.columns) && SeamIsTypical(plain.rows)) << texture;
        // The granite's heights; a marble's wrap round from 1 to 0 along its
        // bands, which makes some boundaries steps however it is tiled.
        if (texture[2] == 'S') {
            const test_support::TPng16Picture height =
                test_support::ReadPng16(folder / "t" / "frame0000-height.png");
            ASSERT_TRUE(height.read) << height.error;
            const TSeams heights = SeamsOf(height.samples, 96, 64, 1);
            EXPECT_TRUE(SeamIsTypical(heights.columns)) << texture;
            EXPECT_TRUE(SeamIsTypical(heights.rows)) << texture;
        }
    }
    // The reference renderer blends the same colours.
    ASSERT_EQ(Render({"--out", "r", "--tile", "--reference", "--texture", "T_Marble", "--size",
                      "96x64", "stone.inc"})
                  .status,
              0);
    EXPECT_EQ(RgbOf(folder / "r" / "frame0000.png"), RgbOf(folder / "t" / "frame0000.png"));
}

// A plain colour is a flat surface: its normal map is (128, 128, 255) at
// every pixel, and its height map the plain pattern's value everywhere. A
// ramp rising to the right tilts every normal left (red below 128), one
// rising up the image tilts it down (green below 128), by the slope over a
// pixel of the viewer's view times the strength; its height map rises
// evenly.
TEST_F(RenderToolTest, NormalMapsTiltAgainstTheSlope) {
    WriteScript("ramps.inc", R"(
int main() {
    BeginColorTable();
    declare("Sand", rgb(0.8, 0.7, 0.5));
    EndColorTable();
    Sand(); pigment(0); texture(0); declare("Flat");
    gradient(0.25, 0, 0); color_map_(0, 1, rgb(0, 0, 0), rgb(1, 1, 1)); color_map();
    pigment(0); translate(2, 0, 0); texture(0); declare("RampX");
    gradient(0, 0.25, 0); color_map_(0, 1, rgb(0, 0, 0), rgb(1, 1, 1)); color_map();
    pigment(0); translate(0, 2, 0); texture(0); declare("RampY");
    return 0;
}
)");
    // Slope: 0.25 a unit, 0.015 units a pixel, times 100: 0.375; the normal
    // (-0.375, 0, 1) / 1.068 is stored as (83, 128, 247).
    struct TCase {
        const char* texture;
        const char* strength;
        std::uint8_t red, green, blue;
    };
    const TCase cases[] = {
        {"Flat", "100", 128, 128, 255},
        {"RampX", "100", 83, 128, 247},
        {"RampY", "100", 128, 83, 247},
        {"RampX", "-100", 172, 128, 247},
    };
    for (const TCase& c : cases) {
        for (const char* size : {"--size", "--resolution"}) {
            // --resolution 512x520 draws the same view with half a viewer
            // pixel per pixel, in two bands: the same normals.
            const std::string out = std::string(c.texture) + c.strength + size;
            ASSERT_EQ(Render({"--out", out, "--texture", c.texture, "--height-map", "--normal-map",
                              c.strength, size, size[2] == 's' ? "30x20" : "512x520", "ramps.inc"})
                          .status,
                      0)
                << out;
            const std::vector<std::uint8_t> normals = RgbOf(folder / out / "frame0000-normal.png");
            ASSERT_FALSE(normals.empty());
            for (std::size_t k = 0; k < normals.size(); k += 3) {
                ASSERT_NEAR(normals[k], c.red, 1) << out << ", pixel " << k / 3;
                ASSERT_NEAR(normals[k + 1], c.green, 1) << out << ", pixel " << k / 3;
                ASSERT_NEAR(normals[k + 2], c.blue, 1) << out << ", pixel " << k / 3;
            }
        }
    }
    // The heights: the plain value everywhere; the ramp (the fraction of
    // 0.25 (x - 2)) 0.5 + 0.25 x, left to right, the same down every column.
    const test_support::TPng16Picture flat =
        test_support::ReadPng16(folder / "Flat100--size" / "frame0000-height.png");
    ASSERT_TRUE(flat.read) << flat.error;
    EXPECT_EQ(flat.colorType, 0);
    for (std::uint16_t sample : flat.samples) {
        ASSERT_EQ(sample, 655);  // 0.01 x 65535, rounded
    }
    const test_support::TPng16Picture ramp =
        test_support::ReadPng16(folder / "RampX100--size" / "frame0000-height.png");
    ASSERT_TRUE(ramp.read) << ramp.error;
    ASSERT_EQ(ramp.samples.size(), 30U * 20);
    for (int x = 0; x < 30; ++x) {
        const double expected = (0.5 + 0.25 * ((x - 15) * 0.015)) * 65535.0;
        for (int y = 0; y < 20; ++y) {
            ASSERT_NEAR(ramp.samples[static_cast<std::size_t>(y) * 30 + x], expected, 1.0)
                << x << ", " << y;
        }
    }
    // Without a number after it, --normal-map takes the default strength and
    // the script is the script; a strength that is not a number is refused.
    EXPECT_EQ(Render({"--out", "d", "--texture", "RampX", "--normal-map", "ramps.inc"}).status, 0);
    EXPECT_TRUE(fs::exists(folder / "d" / "frame0000-normal.png"));
    for (const char* bad : {"--normal-map=steep", "--normal-map=", "--normal-map=inf"}) {
        const TRunResult refused = Render({bad, "ramps.inc"});
        EXPECT_EQ(refused.status, 2) << bad;
        ASSERT_FALSE(refused.err.empty());
        EXPECT_NE(refused.err[0].find("--normal-map"), std::string::npos) << refused.err[0];
    }
}

// Runs pelmar-render in folder with its standard error on a pseudo-terminal,
// its standard output thrown away, and the extra environment; what the
// terminal received.
std::string RunOnTerminal(const fs::path& folder, std::vector<std::string> arguments,
                          const std::vector<std::string>& environment) {
    int terminal = -1;
    int side = -1;
    if (openpty(&terminal, &side, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return {};
    }
    arguments.insert(arguments.begin(), RenderTool());
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variables = environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        variables.emplace_back(*variable);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    const std::string inFolder = folder.string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, inFolder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, side, STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, terminal);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, RenderTool(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(side);
    std::string received;
    if (spawned == 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t count = ::read(terminal, buffer, sizeof buffer);
            if (count <= 0) {
                break;  // the child closed the terminal (EIO) or ended
            }
            received.append(buffer, static_cast<std::size_t>(count));
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << received;
    } else {
        ADD_FAILURE() << "cannot start " << RenderTool();
    }
    ::close(terminal);
    return received;
}

// On a terminal, a run long enough shows a line of progress (the wait before
// it is shortened here to none) that is cleared at the end: frames for
// several, rows for one. Into a pipe, or for a short run, nothing.
TEST_F(RenderToolTest, ProgressIsShownOnlyOnATerminal) {
    WriteScript("stone.inc", GoldenScript);
    const std::vector<std::string> atOnce = {"PELMAR_PROGRESS_AFTER_MS=0"};
    const std::string frames = RunOnTerminal(
        folder, {"--out", "f", "--frames", "4", "--size", "64x64", "stone.inc"}, atOnce);
    EXPECT_NE(frames.find("frame 2 of 4 (25%), about "), std::string::npos) << frames;
    EXPECT_TRUE(frames.ends_with("\r\033[K")) << frames;

    // 64 x 5000 pixels: two bands, and a line after the first.
    const std::string rows = RunOnTerminal(
        folder, {"--out", "r", "--texture", "T_Stone1", "--size", "64x5000", "stone.inc"}, atOnce);
    EXPECT_NE(rows.find("rows 4096 of 5000 (81%), about "), std::string::npos) << rows;
    EXPECT_NE(rows.find("s left"), std::string::npos) << rows;
    EXPECT_TRUE(rows.ends_with("\r\033[K")) << rows;

    // Short: no line at all.
    EXPECT_EQ(
        RunOnTerminal(folder, {"--out", "s", "--frames", "4", "--size", "64x64", "stone.inc"}, {}),
        "");
    // Not a terminal: nothing, however long.
    const TRunResult piped = test_support::RunProgram(
        RenderTool(), {"--out", "p", "--frames", "4", "--size", "64x64", "stone.inc"}, "", folder,
        {{"PELMAR_PROGRESS_AFTER_MS", "0"}});
    EXPECT_EQ(piped.status, 0);
    EXPECT_TRUE(piped.err.empty()) << piped.err[0];
}

TEST_F(RenderToolTest, HelpDescribesOptionsAndStatuses) {
    const TRunResult render = Render({"--help"});
    EXPECT_EQ(render.status, 0);
    std::string text;
    for (const std::string& line : render.out) {
        text += line + "\n";
    }
    for (const char* word : {"--out", "--frames", "--texture", "--size", "--resolution", "--zoom",
                             "--threads", "--time", "Exit status", "frame0000.png"}) {
        EXPECT_NE(text.find(word), std::string::npos) << word;
    }

    if (std::string(Viewer()).empty()) {
        GTEST_SKIP() << "built without the viewer";
    }
    const TRunResult viewer = RunProgram(Viewer(), {"--help"}, "", folder);
    EXPECT_EQ(viewer.status, 0);
    ASSERT_FALSE(viewer.out.empty());
    EXPECT_EQ(viewer.out[0], "Usage: pelmar [SCRIPT]");
}

// The viewer checks its script before it opens a window, so that the
// problem is told on the terminal in one line with its own status.
TEST_F(RenderToolTest, TheViewerRefusesScriptsItCannotRead) {
    if (std::string(Viewer()).empty()) {
        GTEST_SKIP() << "built without the viewer";
    }
    fs::create_directories(folder / "dir.inc");
    WriteScript("binary.inc", std::string("int main() {\0 return 0; }\n", 26));
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string error;
    } cases[] = {
        {{"--bogus"}, 2, "pelmar: unknown option '--bogus' (see --help)"},
        {{"missing.inc"}, 3, "pelmar: missing.inc: No such file or directory"},
        {{"dir.inc"}, 3, "pelmar: dir.inc: is a folder, not a script"},
        {{"binary.inc"}, 3, "pelmar: binary.inc: is a binary file, not a script"},
    };
    for (const auto& c : cases) {
        const TRunResult run = RunProgram(Viewer(), c.arguments, "", folder);
        EXPECT_EQ(run.status, c.status) << c.error;
        EXPECT_EQ(run.err, std::vector<std::string>{c.error});
        EXPECT_TRUE(run.out.empty()) << c.error;
    }
}

}  // namespace

}  // namespace pelmar
