// The embedding API against the tools: the pictures it gives are those
// pelmar-render writes, its floating colours are the bytes before packing,
// and a calling program's mistakes are errors, never a crash.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <limits>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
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

// The pictures of every render call and of WritePng are those pelmar-render
// writes with the same view: the colours at 8 and 16 bits, the height and
// the normal maps, for plain, tiled, resolution and reference views.
TEST(PelmarApi, EveryPictureIsTheOneThatPelmarRenderWrites) {
    const fs::path script = kSource / "examples/textures/wood.inc";
    pelmar::Workspace workspace;
    std::ostringstream errors;
    workspace.SetErrors(errors);
    ASSERT_TRUE(workspace.RunFile(script.string()).Ok()) << errors.str();
    const struct {
        const char* what;
        std::vector<std::string> arguments;  // of pelmar-render, before the sizes
        pelmar::View view;
    } cases[] = {
        {"plain", {}, {}},
        {"tiled", {"--tile"}, {.tile = true}},
        {"the viewer's view in more pixels", {"--resolution", "40x24"}, {.viewerView = true}},
        {"zoomed and deep", {"--zoom", "0.05"}, {.zoom = 0.05}},
        {"reference", {"--reference"}, {.reference = true}},
    };
    constexpr int kWidth = 40;
    constexpr int kHeight = 24;
    constexpr std::size_t kPixels = kWidth * kHeight;
    for (const auto& c : cases) {
        const pelmar::test_support::TScratchFolder folder;
        std::vector<std::string> arguments = {"--texture", "T_Planks", "--out",
                                              folder.Path().string(), "--height-map",
                                              "--normal-map", "2.5", "--bits", "16"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        if (c.arguments.empty() || c.arguments[0] != "--resolution") {
            arguments.insert(arguments.end(), {"--size", "40x24"});
        }
        arguments.push_back(script.string());
        const pelmar::test_support::TProgramRun run =
            pelmar::test_support::RunProgram(PELMAR_RENDER_TOOL, arguments, "", folder.Path());
        ASSERT_EQ(run.status, 0) << c.what;
        const auto colour16 = pelmar::test_support::ReadPng16(folder.Path() / "frame0000.png");
        const auto height16 =
            pelmar::test_support::ReadPng16(folder.Path() / "frame0000-height.png");
        const auto normal8 = pelmar::test_support::ReadPng(folder.Path() / "frame0000-normal.png");
        ASSERT_TRUE(colour16.read && height16.read && normal8.read) << c.what;

        std::vector<std::uint16_t> rgb16(kPixels * 3);
        std::vector<std::uint16_t> heights(kPixels);
        std::vector<std::uint8_t> normals(kPixels * 3);
        ASSERT_TRUE(workspace.RenderRgb16("T_Planks", kWidth, kHeight, rgb16, c.view)) << c.what;
        ASSERT_TRUE(workspace.RenderHeight16("T_Planks", kWidth, kHeight, heights, c.view));
        ASSERT_TRUE(workspace.RenderNormal8("T_Planks", kWidth, kHeight, normals, c.view, 2.5));
        EXPECT_EQ(rgb16, colour16.samples) << c.what;
        EXPECT_EQ(heights, height16.samples) << c.what;
        EXPECT_EQ(normals, normal8.rgb) << c.what;

        // The same files, written by the API.
        const pelmar::test_support::TScratchFolder written;
        const pelmar::PngFiles files{.color = (written.Path() / "c.png").string(),
                                     .bits = 16,
                                     .height = (written.Path() / "h.png").string(),
                                     .normal = (written.Path() / "n.png").string(),
                                     .normalStrength = 2.5};
        ASSERT_TRUE(workspace.WritePng("T_Planks", kWidth, kHeight, files, c.view)) << c.what;
        EXPECT_EQ(pelmar::test_support::ReadPng16(files.color).samples, colour16.samples);
        EXPECT_EQ(pelmar::test_support::ReadPng16(files.height).samples, height16.samples);
        EXPECT_EQ(pelmar::test_support::ReadPng(files.normal).rgb, normal8.rgb);
    }
}

// The floating colours come from the renderer's threads: the same on every
// thread count as the reference renderer's, and told as the rows are done.
TEST(PelmarApi, FloatingColoursAreTheSameOnEveryThreadCount) {
    pelmar::Workspace workspace;
    ASSERT_TRUE(workspace.RunFile((kSource / "examples/textures/marble.inc").string()).Ok());
    const std::string name = workspace.TextureNames().front();
    constexpr int kSide = 96;
    std::vector<float> reference(kSide * kSide * 3);
    ASSERT_TRUE(workspace.RenderRgbFloat(name, kSide, kSide, reference, {.reference = true}));
    for (const int threads : {1, 2, 5}) {
        workspace.SetRenderThreads(threads);
        std::vector<float> colours(kSide * kSide * 3);
        int rows = 0;
        pelmar::View view;
        view.progress = [&rows](int done) { rows += done; };
        ASSERT_TRUE(workspace.RenderRgbFloat(name, kSide, kSide, colours, view));
        EXPECT_EQ(0, std::memcmp(colours.data(), reference.data(), colours.size() * sizeof(float)))
            << threads << " threads";
        EXPECT_EQ(rows, kSide);
    }
}

// A pattern function that fails while a picture is drawn gives a result
// that says what, where in the script and where in the texture.
TEST(PelmarApi, APatternFunctionsFailureIsTheRendersResult) {
    pelmar::Workspace workspace;
    std::ostringstream errors;
    workspace.SetErrors(errors);
    ASSERT_TRUE(workspace
                    .RunString("float p(float x, float y, float z) {\n"
                               "    if (x > 0.0) {\n"
                               "        return 1 / 0;\n"
                               "    }\n"
                               "    return 0.5;\n"
                               "}\n"
                               "int main() {\n"
                               "    granite(); color_map_(0, 1, rgb(0), rgb(1)); color_map();\n"
                               "    pigment(0); texture(0);\n"
                               "    pattern('p'); color_map_(0, 1, rgb(0), rgb(1)); color_map();\n"
                               "    pigment(0); texture(0); declare('T_Fails');\n"
                               "    return 0;\n"
                               "}\n",
                               {}, "fails.inc")
                    .Ok())
        << errors.str();
    std::vector<std::uint8_t> bytes(8 * 8 * 4, 7);
    for (const bool reference : {false, true}) {
        const pelmar::RenderResult result =
            workspace.RenderRgba8("T_Fails", 8, 8, bytes, {.zoom = 0.5, .reference = reference});
        EXPECT_FALSE(result);
        EXPECT_EQ(result.status, pelmar::RenderStatus::PatternFailed);
        EXPECT_EQ(result.message, "divide by zero.");
        EXPECT_EQ(result.line, 3);
        EXPECT_EQ(result.texture, "T_Fails");
        EXPECT_EQ(result.layer, 2);
        ASSERT_TRUE(result.atPoint);
        // The first failing point in row order from the bottom: x = 0.5.
        EXPECT_EQ(result.point.x, 0.5);
        EXPECT_EQ(result.point.y, -2.0);
        EXPECT_EQ(result.point.z, 0.0);
        EXPECT_EQ(result.detail,
                  "  at p (fails.inc:3)\n"
                  "  drawing texture \"T_Fails\", layer 2 of 2, at the point (0.5, -2, 0)\n");
    }
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(8 * 8 * 4, 7));
    const pelmar::test_support::TScratchFolder folder;
    const pelmar::RenderResult written = workspace.WritePng(
        "T_Fails", 8, 8, {.color = (folder.Path() / "f.png").string()}, {.zoom = 0.5});
    EXPECT_EQ(written.status, pelmar::RenderStatus::PatternFailed);
    EXPECT_FALSE(fs::exists(folder.Path() / "f.png"));
}

// SetMemoryBudget bounds each later run and the pictures of its textures on
// every thread: a run that would go over it fails with the error naming it;
// a pattern function that would, leaves the picture undrawn and the buffer
// as it was. A run made before the change keeps the budget it was made
// with.
TEST(PelmarApi, TheMemoryBudgetBoundsRunsAndTheirPictures) {
    static_assert(pelmar::Workspace::DefaultMemoryBudget == std::uint64_t{1} << 30);
    pelmar::Workspace workspace;
    std::ostringstream errors;
    workspace.SetErrors(errors);
    workspace.SetMemoryBudget(std::uint64_t{16} << 20);
    const pelmar::RunResult doubling = workspace.RunString(
        "int main() {\n"
        "    string s = 'x';\n"
        "    while (1) {\n"
        "        s += s;\n"
        "    }\n"
        "    return 0;\n"
        "}\n",
        {}, "doubling.inc");
    EXPECT_EQ(doubling.status, pelmar::RunStatus::RunError);
    EXPECT_EQ(doubling.message, "The script went over its memory budget of 16 MiB.");
    EXPECT_EQ(doubling.line, 4);
    EXPECT_EQ(doubling.detail, "  at main (doubling.inc:4)\n");

    // A function that makes a text of 2 MiB at every point, on 32 threads.
    const std::string joining =
        "string g = 'x';\n"
        "float p(float x, float y, float z) {\n"
        "    string s = g + 'y';\n"
        "    return x;\n"
        "}\n"
        "int main() {\n"
        "    int i = 0;\n"
        "    while (i < 21) { g += g; i = i + 1; }\n"
        "    pattern('p'); color_map_(0, 1, rgb(0), rgb(1)); color_map();\n"
        "    pigment(0); texture(0); declare('T_Join');\n"
        "    return 0;\n"
        "}\n";
    workspace.SetRenderThreads(32);
    ASSERT_TRUE(workspace.RunString(joining, {}, "join.inc").Ok()) << errors.str();
    std::vector<std::uint8_t> bytes(4 * 256 * 4, 7);
    const pelmar::RenderResult refused = workspace.RenderRgba8("T_Join", 4, 256, bytes);
    EXPECT_EQ(refused.status, pelmar::RenderStatus::PatternFailed);
    EXPECT_EQ(refused.message, "The script went over its memory budget of 16 MiB.");
    EXPECT_EQ(refused.line, 3);
    EXPECT_TRUE(refused.atPoint);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(4 * 256 * 4, 7));
    // The budget of the run stays the run's; the next run has the new one.
    workspace.SetMemoryBudget(pelmar::Workspace::DefaultMemoryBudget);
    EXPECT_EQ(workspace.RenderRgba8("T_Join", 4, 256, bytes).status,
              pelmar::RenderStatus::PatternFailed);
    ASSERT_TRUE(workspace.RunString(joining, {}, "join.inc").Ok()) << errors.str();
    EXPECT_TRUE(workspace.RenderRgba8("T_Join", 4, 256, bytes));
}

// Warnings come as texts beside their count, from runs and from pictures,
// each as the tools write it on standard error.
TEST(PelmarApi, WarningsComeAsTexts) {
    pelmar::Workspace workspace;
    std::ostringstream errors;
    workspace.SetErrors(errors);
    const pelmar::RunResult run = workspace.RunString(
        "int main() { texture('T_Missing'); texture('T_Gone'); pigment(0); texture(0); "
        "declare('T_Flat'); return 0; }");
    ASSERT_TRUE(run.Ok());
    EXPECT_EQ(run.warnings, 2u);
    ASSERT_EQ(run.warningTexts.size(), 2u);
    EXPECT_EQ(run.warningTexts[0].substr(0, run.warningTexts[0].find(": ")),
              errors.str().substr(0, errors.str().find(": ")));
    EXPECT_NE(run.warningTexts[1].find("T_Gone"), std::string::npos) << run.warningTexts[1];
    EXPECT_EQ(errors.str(), run.warningTexts[0] + "\n" + run.warningTexts[1] + "\n");

    std::vector<std::uint8_t> bytes(4 * 4 * 4);
    const pelmar::RenderResult refused = workspace.RenderRgba8("T_Flat", 4, 4, bytes);
    EXPECT_EQ(refused.status, pelmar::RenderStatus::Refused);
    EXPECT_EQ(refused.warnings, 1u);
    EXPECT_EQ(refused.warningTexts,
              std::vector<std::string>{
                  "Typeの指定: Typeがおかしいです．\n  texture \"T_Flat\", layer 1 of 1: its "
                  "pigment has no pattern; call granite(), marble() or a named colour before "
                  "pigment()"});

    // A run that warns in a loop keeps the first texts and counts them all.
    const pelmar::RunResult many = workspace.RunString(
        "int main() { int i = 0; while (i < 1500) { texture('T_No'); i = i + 1; } return 0; }");
    EXPECT_EQ(many.warnings, 1500u);
    EXPECT_EQ(many.warningTexts.size(), pelmar::MaxWarningTexts);
}

// RunResult::line is the line of the token in error, though the report line
// keeps the line the tokenizer had reached; Ok() is false whenever the tools
// count the run as failed.
TEST(PelmarApi, ARunsResultSaysWhereAndWhetherItFailed) {
    const struct {
        const char* source;
        pelmar::RunStatus status;
        int line;
        const char* report;  // the first line on the error stream
    } cases[] = {
        {"int main() {\n  return 1 +;\n}\n", pelmar::RunStatus::ParseError, 2,
         "ERROR: 2: ';' is not allowed here."},
        {"int main() {\n  int 5\n  return 0;\n}\n", pelmar::RunStatus::ParseError, 2,
         "ERROR: 3: Identifier is expected."},
        {"int main() {\n  int x = 3\n  return x;\n}\n", pelmar::RunStatus::ParseError, 3,
         "ERROR: 3: Badly terminated declaration"},
        {"int main() {\n  return (1 + 2\n\n  ;\n}\n", pelmar::RunStatus::ParseError, 4,
         "ERROR: 4: \")\" is expected."},
        {"int main() { return 0; }\nfoo\n\n\nbar\n", pelmar::RunStatus::ParseError, 2,
         "ERROR: 6: Unknown directive: foo"},
        {"int\n\n\n5;\nint main() { return 0; }\n", pelmar::RunStatus::ParseError, 1,
         "ERROR: 5: Unknown directive: int"},
        {"int x = 1 / 0;\nint main() {\n  return 0;\n}\n", pelmar::RunStatus::ParseError, 1,
         "ERROR: 2: divide by zero."},
        {"int main() {\n  int a = 0;\n  return 1 / a;\n}\n", pelmar::RunStatus::RunError, 3,
         "ERROR: divide by zero."},
    };
    for (const auto& c : cases) {
        pelmar::Workspace workspace;
        std::ostringstream errors;
        workspace.SetErrors(errors);
        const pelmar::RunResult result = workspace.RunString(c.source);
        EXPECT_EQ(result.status, c.status) << c.source;
        EXPECT_EQ(result.line, c.line) << c.source;
        EXPECT_EQ(errors.str().substr(0, errors.str().find('\n')), c.report) << c.source;
        EXPECT_FALSE(result.Ok());
    }
    pelmar::Workspace workspace;
    EXPECT_FALSE(workspace.RunString("int main() { return 1; }").Ok());
    EXPECT_TRUE(workspace.RunString("int main() { return 0; }").Ok());
    const pelmar::RunResult other = workspace.RunString("int main() { return 7; }");
    EXPECT_TRUE(other.Ok());
    EXPECT_EQ(other.value, 7);
}

// Reset gives a workspace the state of a new one: what a run left (a colour
// waiting in a register, the zoom, the random generator, the textures) no
// longer changes the next run's pictures.
TEST(PelmarApi, ResetStartsFromTheStateOfANewWorkspace) {
    const char* stray = "int main() { rgb(0.9, 0.1, 0.1); zoom(0.5); srand(7); rand(); "
                        "verstion(3); octaves(2); return 0; }";
    const char* picture =
        "int main() { println(rand()); granite(); color_map_(0.0, 1.0, rgb(0.2), rgb(0.9)); "
        "color_map(); pigment(0); texture(0); declare('T_Picture'); return 0; }";
    const auto render = [&](pelmar::Workspace& workspace, std::string& printed) {
        std::ostringstream output;
        workspace.SetOutput(output);
        EXPECT_TRUE(workspace.RunString(picture).Ok());
        printed = output.str();
        std::vector<std::uint8_t> bytes(32 * 32 * 4);
        EXPECT_TRUE(workspace.RenderRgba8("T_Picture", 32, 32, bytes));
        // The stream dies here; later runs must not print to it.
        workspace.SetOutput(std::cout);
        return bytes;
    };
    pelmar::Workspace fresh;
    std::string freshPrinted;
    const std::vector<std::uint8_t> expected = render(fresh, freshPrinted);

    pelmar::Workspace used;
    std::ostringstream ignored;
    used.SetErrors(ignored);
    ASSERT_TRUE(used.RunString(stray).Ok());
    std::string printed;
    EXPECT_NE(render(used, printed), expected) << "the stray script should change the picture";
    ASSERT_TRUE(used.RunString(stray).Ok());
    used.Reset();
    EXPECT_EQ(used.TextureCount(), 0u);
    EXPECT_EQ(used.Zoom(), 0.015);
    EXPECT_EQ(render(used, printed), expected);
    EXPECT_EQ(printed, freshPrinted);
}

// A texture is reached by its index too, also one whose name an earlier
// texture has.
TEST(PelmarApi, TexturesAreReachedByIndex) {
    pelmar::Workspace workspace;
    ASSERT_TRUE(workspace
                    .RunString("int main() { BeginColorTable(); declare('Red', rgb(1, 0, 0)); "
                               "declare('Blue', rgb(0, 0, 1)); EndColorTable(); "
                               "Red(); pigment(0); texture(0); declare('T'); "
                               "Blue(); pigment(0); texture(0); declare('T'); return 0; }")
                    .Ok());
    ASSERT_EQ(workspace.TextureCount(), 2u);
    std::vector<std::uint8_t> bytes(4);
    ASSERT_TRUE(workspace.RenderRgba8("T", 1, 1, bytes));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{255, 0, 0, 255}));
    ASSERT_TRUE(workspace.RenderRgba8(pelmar::TextureIndex{1}, 1, 1, bytes));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 0, 255, 255}));
    EXPECT_THROW((void)workspace.RenderRgba8(pelmar::TextureIndex{2}, 1, 1, bytes),
                 pelmar::Error);
}

// The calling program's mistakes with views, zooms, files and workspaces
// moved from are errors that name the mistake, never a crash.
TEST(PelmarApi, BadViewsZoomsFilesAndMovedWorkspacesAreErrors) {
    pelmar::Workspace workspace;
    ASSERT_TRUE(workspace
                    .RunString("int main() { granite(); color_map(); pigment(0); texture(0); "
                               "declare('T'); return 0; }")
                    .Ok());
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    for (const double zoom : {0.0, -1.0, kNan, kInfinity, -kInfinity}) {
        EXPECT_THROW(workspace.SetZoom(zoom), pelmar::Error) << zoom;
    }
    EXPECT_EQ(workspace.Zoom(), 0.015);
    std::vector<std::uint8_t> bytes(4 * 4 * 4);
    std::vector<std::uint8_t> normals(4 * 4 * 3);
    for (const pelmar::View& view : {pelmar::View{.zoom = kNan}, pelmar::View{.zoom = kInfinity},
                                     pelmar::View{.depth = kNan}}) {
        EXPECT_THROW((void)workspace.RenderRgba8("T", 4, 4, bytes, view), pelmar::Error);
    }
    EXPECT_THROW((void)workspace.RenderNormal8("T", 4, 4, normals, {}, kNan), pelmar::Error);
    EXPECT_THROW((void)workspace.WritePng("T", 4, 4, {}), pelmar::Error);
    EXPECT_THROW((void)workspace.WritePng("T", 4, 4, {.color = "x.png", .bits = 12}),
                 pelmar::Error);
    const pelmar::RenderResult unwritable =
        workspace.WritePng("T", 4, 4, {.color = "/no/such/folder/x.png"});
    EXPECT_EQ(unwritable.status, pelmar::RenderStatus::CannotWrite);
    EXPECT_NE(unwritable.message.find("/no/such/folder/x.png"), std::string::npos)
        << unwritable.message;

    pelmar::Workspace moved = std::move(workspace);
    EXPECT_EQ(moved.TextureCount(), 1u);
    std::ostringstream stream;
    const auto throwsMovedFrom = [](auto call) {
        try {
            call();
        } catch (const pelmar::Error& error) {
            return std::string(error.what()).find("moved from") != std::string::npos;
        }
        return false;
    };
    EXPECT_TRUE(throwsMovedFrom([&] { (void)workspace.RunString("int main() { return 0; }"); }));
    EXPECT_TRUE(throwsMovedFrom([&] { (void)workspace.RunFile("x.inc"); }));
    EXPECT_TRUE(throwsMovedFrom([&] { (void)workspace.TextureNames(); }));
    EXPECT_TRUE(throwsMovedFrom([&] { (void)workspace.TextureCount(); }));
    EXPECT_TRUE(throwsMovedFrom([&] { (void)workspace.Zoom(); }));
    EXPECT_TRUE(throwsMovedFrom([&] { workspace.SetZoom(1.0); }));
    EXPECT_TRUE(throwsMovedFrom([&] { workspace.SetOutput(stream); }));
    EXPECT_TRUE(throwsMovedFrom([&] { workspace.SetErrors(stream); }));
    EXPECT_TRUE(throwsMovedFrom([&] { workspace.SetMessageHandler(nullptr); }));
    EXPECT_TRUE(throwsMovedFrom([&] { workspace.SetStepBudget(10); }));
    EXPECT_TRUE(throwsMovedFrom([&] { workspace.SetMemoryBudget(std::uint64_t{1} << 20); }));
    EXPECT_TRUE(throwsMovedFrom([&] { workspace.SetRenderThreads(1); }));
    EXPECT_TRUE(throwsMovedFrom([&] { workspace.Reset(); }));
    EXPECT_TRUE(throwsMovedFrom([&] { (void)workspace.RenderRgba8("T", 4, 4, bytes); }));
    EXPECT_TRUE(throwsMovedFrom([&] { (void)workspace.WritePng("T", 4, 4, {.color = "x"}); }));
    workspace = std::move(moved);
    EXPECT_EQ(workspace.TextureCount(), 1u);
}

// A message handler that uses the workspace showing its box, or that
// throws, ends that call of the workspace with Error; the workspace stays
// usable.
TEST(PelmarApi, AHandlerThatReentersOrThrowsIsAnError) {
    class TReentering final : public pelmar::MessageHandler {
    public:
        explicit TReentering(pelmar::Workspace& workspace) : workspace_(workspace) {}
        void Show(std::string_view, std::string_view, std::string_view) override {
            ++shown;
            (void)workspace_.RunString("int main() { declare('T_Other'); return 0; }");
        }
        int shown = 0;

    private:
        pelmar::Workspace& workspace_;
    };
    class TThrowing final : public pelmar::MessageHandler {
    public:
        void Show(std::string_view, std::string_view, std::string_view) override {
            throw std::runtime_error("no room for a box");
        }
    };
    const char* warns = "int main() { texture('T_Undeclared'); texture('T_Again'); return 0; }";
    pelmar::Workspace workspace;
    std::ostringstream errors;
    workspace.SetErrors(errors);
    TReentering reentering(workspace);
    workspace.SetMessageHandler(&reentering);
    try {
        (void)workspace.RunString(warns);
        ADD_FAILURE() << "the handler's use of its workspace was not refused";
    } catch (const pelmar::Error& error) {
        EXPECT_STREQ(error.what(),
                     "the workspace is in use: its message handler may not call it while it "
                     "shows a box");
    }
    EXPECT_EQ(reentering.shown, 2);  // the run went on

    TThrowing throwing;
    workspace.SetMessageHandler(&throwing);
    try {
        (void)workspace.RunString(warns);
        ADD_FAILURE() << "the handler's exception was lost";
    } catch (const pelmar::Error& error) {
        EXPECT_STREQ(error.what(), "the message handler failed: no room for a box");
    }
    workspace.SetMessageHandler(nullptr);
    EXPECT_TRUE(workspace.RunString("int main() { return 0; }").Ok());
}

// Caller streams with their exceptions on, or whose buffers throw, never
// end the program: output that cannot be written is the run's error.
TEST(PelmarApi, StreamsThatThrowAreTheRunsErrors) {
    class TThrowingBuffer final : public std::streambuf {
    protected:
        int_type overflow(int_type) override { throw std::runtime_error("the pipe broke"); }
    };
    TThrowingBuffer buffer;
    std::ostream output(&buffer);
    output.exceptions(std::ios::badbit | std::ios::failbit);
    std::ostringstream errors;
    errors.exceptions(std::ios::badbit | std::ios::failbit);
    pelmar::Workspace workspace;
    workspace.SetOutput(output);
    workspace.SetErrors(errors);
    const pelmar::RunResult result =
        workspace.RunString("int main() { println('hello'); return 0; }");
    EXPECT_EQ(result.status, pelmar::RunStatus::RunError);
    EXPECT_EQ(result.message, "cannot write the output: the pipe broke");
    EXPECT_TRUE(errors.str().starts_with("ERROR: cannot write the output: the pipe broke\n"))
        << errors.str();
}

}  // namespace

namespace {

// Runs work (a call of workspace) while another thread cancels it after
// delay, and again every few milliseconds until the call has returned (a
// Cancel before the call begins does nothing); the call's time.
template <typename TWork>
std::chrono::milliseconds CancelledAfter(pelmar::Workspace& workspace,
                                         std::chrono::milliseconds delay, TWork work) {
    std::atomic<bool> done{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(delay);
        while (!done) {
            workspace.Cancel();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const auto begin = std::chrono::steady_clock::now();
    work();
    const auto end = std::chrono::steady_clock::now();
    done = true;
    canceller.join();
    return std::chrono::duration_cast<std::chrono::milliseconds>(end - begin);
}

// A pattern function that spends most of its step budget at every point:
// a 32 x 32 picture of it takes half a minute on one thread.
const char* const kSlowPattern =
    "float slow(float x, float y, float z) {\n"
    "    float s = 0.0; int i = 0;\n"
    "    while (i < 900000) { s = s + 0.000001; i = i + 1; }\n"
    "    return s;\n"
    "}\n"
    "int main() {\n"
    "    pattern('slow'); color_map_(0, 1, rgb(0), rgb(1)); color_map();\n"
    "    pigment(0); texture(0); declare('T_Slow');\n"
    "    granite(); color_map_(0, 1, rgb(0), rgb(1)); color_map();\n"
    "    pigment(0); texture(0); declare('T_Fast');\n"
    "    return 0;\n"
    "}\n";

}  // namespace

// Every kind of picture of a slow pattern function stops soon after Cancel,
// on the fast path and the reference renderer alike: Cancelled, the buffer
// as it was, no file, nothing reported. The workspace then draws as a new
// one does.
TEST(PelmarApi, CancelStopsAPictureOfASlowPatternFunction) {
    pelmar::Workspace workspace;
    std::ostringstream errors;
    workspace.SetErrors(errors);
    workspace.SetRenderThreads(2);
    ASSERT_TRUE(workspace.RunString(kSlowPattern).Ok()) << errors.str();
    const pelmar::test_support::TScratchFolder folder;
    const fs::path png = folder.Path() / "slow.png";
    const struct {
        const char* what;
        bool reference;
        bool file;
        bool height;
    } cases[] = {
        {"colours", false, false, false},
        {"reference colours", true, false, false},
        {"height map", false, false, true},
        {"png file", false, true, false},
        {"png file, reference", true, true, false},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes(32 * 32 * 4, 7);
        std::vector<std::uint16_t> heights(32 * 32, 7);
        pelmar::RenderResult result;
        const pelmar::View view{.reference = c.reference};
        const auto took = CancelledAfter(workspace, std::chrono::milliseconds(100), [&] {
            result = c.file      ? workspace.WritePng("T_Slow", 32, 32, {.color = png.string()}, view)
                     : c.height ? workspace.RenderHeight16("T_Slow", 32, 32, heights, view)
                                : workspace.RenderRgba8("T_Slow", 32, 32, bytes, view);
        });
        EXPECT_LT(took.count(), 5000) << c.what;
        EXPECT_EQ(result.status, pelmar::RenderStatus::Cancelled) << c.what;
        EXPECT_FALSE(result) << c.what;
        EXPECT_EQ(result.message, "the picture was cancelled") << c.what;
        EXPECT_EQ(result.texture, "T_Slow") << c.what;
        EXPECT_EQ(bytes, std::vector<std::uint8_t>(32 * 32 * 4, 7)) << c.what;
        EXPECT_EQ(heights, std::vector<std::uint16_t>(32 * 32, 7)) << c.what;
        EXPECT_FALSE(fs::exists(png)) << c.what;
        EXPECT_TRUE(fs::is_empty(folder.Path())) << c.what;
    }
    EXPECT_EQ(errors.str(), "");
    // The next pictures are whole, and are those of a workspace that never
    // cancelled anything, on every thread count.
    pelmar::Workspace fresh;
    ASSERT_TRUE(fresh.RunString(kSlowPattern).Ok());
    std::vector<std::uint8_t> expected(64 * 64 * 4);
    ASSERT_TRUE(fresh.RenderRgba8("T_Fast", 64, 64, expected));
    for (const int threads : {1, 3}) {
        workspace.SetRenderThreads(threads);
        std::vector<std::uint8_t> bytes(64 * 64 * 4);
        ASSERT_TRUE(workspace.RenderRgba8("T_Fast", 64, 64, bytes));
        EXPECT_EQ(bytes, expected) << threads;
        ASSERT_TRUE(workspace.WritePng("T_Fast", 64, 64, {.color = png.string()}));
        EXPECT_TRUE(fs::exists(png));
    }
}

// A Cancel made while no call is in progress is not kept for the next one.
TEST(PelmarApi, ACancelBetweenCallsStopsNothing) {
    pelmar::Workspace workspace;
    workspace.Cancel();
    ASSERT_TRUE(workspace.RunString(kSlowPattern).Ok());
    workspace.Cancel();
    std::vector<std::uint8_t> bytes(8 * 8 * 4);
    EXPECT_TRUE(workspace.RenderRgba8("T_Fast", 8, 8, bytes));
    pelmar::Workspace moved = std::move(workspace);
    workspace.Cancel();  // a workspace moved from has nothing to stop
    moved.Cancel();
    EXPECT_TRUE(moved.RenderRgba8("T_Fast", 8, 8, bytes));
}

// A long main stops at its next step, however it spends its time (a loop,
// a recursion, a try that catches the error the step raises, a global's
// initial value while the file is read): Cancelled with its message, not
// reported, and the workspace runs the next script as usual.
TEST(PelmarApi, CancelStopsALongRun) {
    const struct {
        const char* what;
        const char* source;
    } cases[] = {
        {"loop", "int main() { while (1) { } return 0; }"},
        {"calls",
         "int f(int n) { if (n > 100) { return 0; } return f(n + 1); }\n"
         "int main() { while (1) { f(0); } return 0; }"},
        {"caught", "int main() { try { while (1) { } } catch { println('caught'); } return 0; }"},
        {"global", "int forever() { while (1) { } return 0; }\nint g = forever();\n"
                   "int main() { return 0; }"},
        {"pattern and loop",
         "float p(float x, float y, float z) { return 0.5; }\n"
         "int main() { pattern('p'); color_map_(0, 1, rgb(0), rgb(1)); color_map();\n"
         "  pigment(0); texture(0); declare('T_Early'); while (1) { } return 0; }"},
    };
    for (const auto& c : cases) {
        pelmar::Workspace workspace;
        std::ostringstream errors;
        std::ostringstream output;
        workspace.SetErrors(errors);
        workspace.SetOutput(output);
        pelmar::RunResult result;
        const auto took = CancelledAfter(workspace, std::chrono::milliseconds(50),
                                         [&] { result = workspace.RunString(c.source); });
        EXPECT_LT(took.count(), 5000) << c.what;
        EXPECT_EQ(result.status, pelmar::RunStatus::Cancelled) << c.what;
        EXPECT_FALSE(result.Ok()) << c.what;
        EXPECT_EQ(result.value, 1) << c.what;
        EXPECT_EQ(result.message, "The run was cancelled.") << c.what;
        EXPECT_EQ(errors.str(), "") << c.what;
        const pelmar::RunResult next = workspace.RunString("int main() { println('next'); return 3; }");
        EXPECT_EQ(next.status, pelmar::RunStatus::Completed) << c.what;
        EXPECT_EQ(next.value, 3) << c.what;
        EXPECT_TRUE(output.str().ends_with("next\n")) << c.what << output.str();
    }
}
