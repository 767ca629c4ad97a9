// The embedding API against the tools: the pictures it gives are those
// pelmar-render writes, its floating colours are the bytes before packing,
// and a calling program's mistakes are errors, never a crash.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "pelmar/pelmar.h"
#include "tests/ToolRun.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = PELMAR_SOURCE_DIR;

// The picture of the texture as RGB bytes, top row first.
std::vector<std::uint8_t> ApiPicture(pelmar::Workspace& workspace, const std::string& name,
                                     int side, const pelmar::View& view) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(side) * side * 4);
    EXPECT_TRUE(workspace.RenderRgba8(name, side, side, rgba, view));
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        EXPECT_EQ(rgba[i + 3], 255);
        rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    }
    return rgb;
}

// Every texture of the example scripts, at the view pelmar-render draws by
// default and at another zoom and size: the same pixels, the same rows.
TEST(PelmarApi, PicturesAreThoseThatPelmarRenderWrites) {
    const struct {
        const char* script;
        const char* zoom;  // for pelmar-render; null for the default
        int side;
    } cases[] = {
        {"examples/textures/marble.inc", nullptr, 256},
        {"examples/textures/layers.inc", "0.04", 96},
        {"examples/textures/transforms.inc", nullptr, 64},
    };
    for (const auto& c : cases) {
        const fs::path script = kSource / c.script;
        pelmar::Workspace workspace;
        std::ostringstream errors;
        workspace.SetErrors(errors);
        ASSERT_TRUE(workspace.RunFile(script.string()).Ok()) << c.script << errors.str();
        const pelmar::View view{c.zoom != nullptr ? std::stod(c.zoom) : 0.0, 0.0};
        for (const std::string& name : workspace.TextureNames()) {
            const pelmar::test_support::TScratchFolder folder;
            std::vector<std::string> arguments = {
                "--texture", name, "--out", folder.Path().string(),
                "--size", std::to_string(c.side) + "x" + std::to_string(c.side)};
            if (c.zoom != nullptr) {
                arguments.insert(arguments.end(), {"--zoom", c.zoom});
            }
            arguments.push_back(script.string());
            const pelmar::test_support::TProgramRun run =
                pelmar::test_support::RunProgram(PELMAR_RENDER_TOOL, arguments, "", folder.Path());
            ASSERT_EQ(run.status, 0) << c.script << " " << name;
            const pelmar::test_support::TPngPicture png = pelmar::test_support::ReadPng(folder.Path() / "frame0000.png");
            ASSERT_TRUE(png.read) << png.error;
            EXPECT_EQ(ApiPicture(workspace, name, c.side, view), png.rgb) << c.script << " " << name;
        }
    }
}

// The floating colours are the colours the bytes were packed from: each
// byte is the colour times 255, truncated (within the float's rounding).
TEST(PelmarApi, FloatingColoursAreTheBytesBeforePacking) {
    pelmar::Workspace workspace;
    ASSERT_TRUE(workspace.RunFile((kSource / "examples/textures/granite.inc").string()).Ok());
    const std::string name = workspace.TextureNames().front();
    constexpr int kSide = 48;
    std::vector<std::uint8_t> bytes(kSide * kSide * 4);
    std::vector<float> colours(kSide * kSide * 3);
    const pelmar::View view{0.05, 1.5};
    ASSERT_TRUE(workspace.RenderRgba8(name, kSide, kSide, bytes, view));
    ASSERT_TRUE(workspace.RenderRgbFloat(name, kSide, kSide, colours, view));
    int differing = 0;
    for (std::size_t pixel = 0; pixel < kSide * kSide; ++pixel) {
        for (std::size_t channel = 0; channel < 3; ++channel) {
            const float colour = colours[pixel * 3 + channel];
            ASSERT_GE(colour, 0.0F);
            ASSERT_LE(colour, 1.0F);
            const int packed = static_cast<int>(colour * 255.0);
            const int byte = bytes[pixel * 4 + channel];
            ASSERT_LE(std::abs(packed - byte), 1) << "pixel " << pixel;
            differing += packed != byte ? 1 : 0;
        }
    }
    EXPECT_LT(differing, kSide * kSide / 100);
}

// The calling program's mistakes throw pelmar::Error and change nothing; a
// script file that cannot be opened is a result, as any script's failure.
TEST(PelmarApi, MistakesOfTheCallerAreErrors) {
    pelmar::Workspace workspace;
    std::ostringstream errors;
    workspace.SetErrors(errors);
    ASSERT_TRUE(workspace
                    .RunString("int main() { granite(); color_map_(0, 1, rgb(0), rgb(1)); "
                               "color_map(); pigment(0); texture(0); declare('T'); return 0; }")
                    .Ok());
    std::vector<std::uint8_t> bytes(16 * 16 * 4, 7);
    std::vector<float> colours(16 * 16 * 3);
    const struct {
        const char* name;
        int width;
        int height;
        std::size_t bytes;
    } cases[] = {
        {"T_Nothing", 16, 16, bytes.size()},
        {"T", 0, 16, bytes.size()},
        {"T", 16, -1, bytes.size()},
        {"T", 8193, 1, bytes.size()},
        {"T", 16, 16, bytes.size() - 1},
    };
    for (const auto& c : cases) {
        EXPECT_THROW((void)workspace.RenderRgba8(c.name, c.width, c.height,
                                                 std::span(bytes).first(c.bytes)),
                     pelmar::Error)
            << c.name << " " << c.width << "x" << c.height;
        EXPECT_THROW((void)workspace.RenderRgbFloat(c.name, c.width, c.height,
                                                    std::span(colours).first(c.bytes / 4 * 3)),
                     pelmar::Error)
            << c.name << " " << c.width << "x" << c.height;
    }
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(16 * 16 * 4, 7));

    const pelmar::RunResult missing = workspace.RunFile("no-such-script.inc");
    EXPECT_EQ(missing.status, pelmar::RunStatus::CannotOpen);
    EXPECT_EQ(missing.message, "unable to open no-such-script.inc");
    EXPECT_EQ(workspace.TextureNames(), std::vector<std::string>{"T"});

    // A script sees its arguments after the program and its own name.
    const pelmar::RunResult arguments = workspace.RunString(
        "int main() { return numberOfArguments() * 10 + (getArgument(2) == 'extra') + "
        "(getArgument(1) == 'args.inc') * 100; }",
        {"extra"}, "args.inc");
    EXPECT_EQ(arguments.value, 131);
}

// A texture the renderer refuses (a pigment without a pattern) is reported
// as a warning box and leaves the buffer alone.
TEST(PelmarApi, ARefusedTextureIsAWarningAndDrawsNothing) {
    class TBoxes final : public pelmar::MessageHandler {
    public:
        void Show(std::string_view caption, std::string_view text, std::string_view detail) override {
            shown.push_back(std::string(caption) + "|" + std::string(text) + "|" + std::string(detail));
        }
        std::vector<std::string> shown;
    } boxes;
    pelmar::Workspace workspace;
    std::ostringstream errors;
    workspace.SetErrors(errors);
    workspace.SetMessageHandler(&boxes);
    ASSERT_TRUE(workspace.RunString("int main() { pigment(0); texture(0); declare('T_Flat'); "
                                    "return 0; }").Ok());
    std::vector<std::uint8_t> bytes(4 * 4 * 4, 7);
    std::vector<float> colours(4 * 4 * 3, 0.5F);
    EXPECT_FALSE(workspace.RenderRgba8("T_Flat", 4, 4, bytes));
    EXPECT_FALSE(workspace.RenderRgbFloat("T_Flat", 4, 4, colours));
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(4 * 4 * 4, 7));
    EXPECT_EQ(colours, std::vector<float>(4 * 4 * 3, 0.5F));
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0],
              "Typeの指定|Typeがおかしいです．|  texture \"T_Flat\", layer 1 of 1: its pigment has no "
              "pattern; call granite(), marble() or a named colour before pigment()\n");
}

// A pattern function draws in the embedding program's pictures as in the
// tools' (run again, the new function draws); one that fails is reported as
// a run's error and leaves the buffer alone.
TEST(PelmarApi, PatternFunctionsDrawAndTheirFailuresAreReported) {
    pelmar::Workspace workspace;
    std::ostringstream errors;
    workspace.SetErrors(errors);
    const auto script = [](const std::string& body) {
        return "float p(float x, float y, float z) { " + body +
               " }\n"
               "int main() { pattern('p'); color_map_(0.0, 1.0, rgb(0, 0, 0), rgb(1, 1, 1)); "
               "color_map(); pigment(0); texture(0); declare('T_Own'); return 0; }";
    };
    std::vector<std::uint8_t> bytes(4 * 4 * 4, 7);
    ASSERT_TRUE(workspace.RunString(script("return 0.25;")).Ok());
    ASSERT_TRUE(workspace.RenderRgba8("T_Own", 4, 4, bytes));
    EXPECT_EQ(bytes[0], 63);  // 0.25 of the way to the end mark 1.01, of 255
    ASSERT_TRUE(workspace.RunString(script("return 0.75;")).Ok());
    ASSERT_TRUE(workspace.RenderRgba8("T_Own", 4, 4, bytes));
    EXPECT_EQ(bytes[0], 189);
    ASSERT_TRUE(workspace.RunString(script("println(x); return 0.5;")).Ok());
    std::vector<float> colours(4 * 4 * 3, 0.5F);
    const std::vector<std::uint8_t> before = bytes;
    EXPECT_FALSE(workspace.RenderRgba8("T_Own", 4, 4, bytes));
    EXPECT_FALSE(workspace.RenderRgbFloat("T_Own", 4, 4, colours));
    EXPECT_EQ(bytes, before);
    EXPECT_EQ(colours, std::vector<float>(4 * 4 * 3, 0.5F));
    EXPECT_TRUE(errors.str().starts_with(
        "ERROR: A pattern function may not print, read input or call a function that changes "
        "something: println\n"))
        << errors.str();
}

}  // namespace
