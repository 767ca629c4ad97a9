// The public headers as a program of another standard sees them: this one
// file is built as C++17 and as C++20 (-Wall -Wextra -pedantic -Werror), in
// each against the static library and, when there is one, the shared one,
// and uses every part of the API: the buffers a Span is made from, the ways
// of naming a texture, the views, the results, a message handler of its
// own, the errors thrown across the library's boundary, the version, and a
// workspace moved from. Exits with 0 when everything did what it says.

#include <pelmar/pelmar.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if __cplusplus != PELMAR_TEST_CPLUSPLUS
#error "this file is built with another standard than its target asks for"
#endif

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::cerr << "FAIL: " << what << '\n';
        ++failures;
    }
}

// Keeps the message boxes instead of showing them.
class TBoxes final : public pelmar::MessageHandler {
public:
    void Show(std::string_view caption, std::string_view text, std::string_view detail) override {
        shown.push_back(std::string(caption) + ": " + std::string(text) + std::string(detail));
    }
    std::vector<std::string> shown;
};

constexpr const char* kScript = R"(
int main() {
    println("hello " + getArgument(2));
    BeginColorTable();
    declare("Brick", rgb(0.6, 0.2, 0.1));
    EndColorTable();
    Brick();
    pigment(0);
    texture(0);
    declare("T_Brick");
    granite();
    color_map_(0.0, 1.0, rgb(0.2, 0.2, 0.2), rgb(0.9, 0.9, 0.9));
    color_map();
    pigment(0);
    texture(0);
    declare("T_Stone");
    return 0;
}
)";

// Whether call throws pelmar::Error.
template <typename TCall>
bool ThrowsError(TCall&& call) {
    try {
        call();
    } catch (const pelmar::Error&) {
        return true;
    }
    return false;
}

}  // namespace

int main() {
    Check(std::string(pelmar::LibraryVersion()) == pelmar::VersionText, "the library's version");
    Check(pelmar::VersionMajor >= 0 && pelmar::VersionMinor >= 0 && pelmar::VersionPatch >= 0,
          "the version numbers");

    pelmar::Workspace workspace;
    std::ostringstream output;
    std::ostringstream errors;
    std::istringstream input;
    TBoxes boxes;
    workspace.SetOutput(output);
    workspace.SetErrors(errors);
    workspace.SetInput(input);
    workspace.SetMessageHandler(&boxes);
    workspace.SetStepBudget(pelmar::Workspace::UnlimitedSteps);
    workspace.SetMemoryBudget(pelmar::Workspace::DefaultMemoryBudget);
    workspace.SetRenderThreads(2);

    // 1. Runs: one that completes, one that fails, a file that is not there.
    const pelmar::RunResult run = workspace.RunString(kScript, {"standard"}, "headers.inc");
    Check(run.Ok() && run.status == pelmar::RunStatus::Completed && run.value == 0,
          "the script ran");
    Check(output.str() == "hello standard\n", "the script printed");
    Check(workspace.TextureNames() == std::vector<std::string>{"T_Brick", "T_Stone"} &&
              workspace.TextureCount() == 2,
          "the textures");
    const pelmar::RunResult failed =
        workspace.RunString("int main() {\n    return 1 / 0;\n}\n", {}, "fails.inc");
    Check(!failed.Ok() && failed.status == pelmar::RunStatus::RunError && failed.line == 2 &&
              failed.file == "fails.inc" && !failed.message.empty(),
          "the failed run's result");
    Check(boxes.shown.size() == 1, "the failed run's message box");
    const std::filesystem::path missing =
        std::filesystem::temp_directory_path() / "pelmar-headers-test-none.inc";
    Check(workspace.RunFile(missing.string()).status == pelmar::RunStatus::CannotOpen,
          "a missing file");

    // 2. Pictures into every kind of buffer, of textures named every way.
    Check(workspace.RunString(kScript, {"again"}).Ok(), "the script ran again");
    constexpr int kSide = 4;
    constexpr std::size_t kPixels = kSide * kSide;
    std::vector<std::uint8_t> rgba(kPixels * 4);
    const pelmar::RenderResult brick = workspace.RenderRgba8("T_Brick", kSide, kSide, rgba);
    Check(brick.Ok() && static_cast<bool>(brick) && brick.status == pelmar::RenderStatus::Drawn,
          "the brick drawn");
    Check(rgba[0] == 153 && rgba[1] == 51 && rgba[2] == 25 && rgba[3] == 255, "the brick's colour");

    std::array<float, kPixels * 3> colours{};
    const std::string stone = "T_Stone";
    Check(workspace.RenderRgbFloat(stone, kSide, kSide, colours).Ok(), "floating colours");
    std::uint16_t samples[kPixels * 3] = {};
    Check(workspace.RenderRgb16(std::string_view(stone), kSide, kSide, samples).Ok(),
          "16-bit colours");
    std::vector<std::uint16_t> heights(kPixels);
    Check(workspace
              .RenderHeight16(pelmar::TextureIndex{1}, kSide, kSide,
                              pelmar::Span<std::uint16_t>(heights.data(), heights.size()))
              .Ok(),
          "the height map");
    std::vector<std::uint8_t> normals(kPixels * 3);
    Check(workspace.RenderNormal8(pelmar::TextureIndex{1}, kSide, kSide, normals, {}, 2.0).Ok(),
          "the normal map");

    pelmar::View view;
    view.zoom = 0.05;
    view.depth = 1.5;
    view.tile = true;
    int rows = 0;
    view.progress = [&rows](int done) { rows = done; };
    Check(workspace.RenderRgba8(stone.c_str(), kSide, kSide, rgba, view).Ok(), "a tiled view");
    Check(rows == kSide, "the progress told");
    view = pelmar::View{};
    view.viewerView = true;
    view.reference = true;
    Check(workspace.RenderRgba8(pelmar::TextureRef(stone), kSide, kSide, rgba, view).Ok(),
          "the viewer's view by the reference renderer");

    pelmar::PngFiles files;
    const std::filesystem::path png =
        std::filesystem::temp_directory_path() / "pelmar-headers-test.png";
    files.color = png.string();
    files.bits = 16;
    Check(workspace.WritePng("T_Stone", kSide, kSide, files).Ok() &&
              std::filesystem::file_size(png) > 0,
          "a PNG file");
    std::filesystem::remove(png);

    // 3. The calling program's mistakes, thrown across the library's boundary.
    Check(ThrowsError([&] { (void)workspace.RenderRgba8("T_None", kSide, kSide, rgba); }),
          "an unknown texture");
    Check(ThrowsError([&] {
              (void)workspace.RenderRgba8("T_Brick", kSide, kSide,
                                          pelmar::Span<std::uint8_t>(rgba.data(), 3));
          }),
          "a buffer too small");
    Check(ThrowsError([&] { (void)workspace.WritePng("T_Brick", kSide, kSide, {}); }),
          "a PNG without a file name");

    // 4. The zoom, Reset, and a workspace moved from.
    workspace.SetZoom(0.5);
    Check(workspace.Zoom() == 0.5, "the zoom");
    workspace.Reset();
    Check(workspace.TextureCount() == 0 && workspace.Zoom() == 0.015, "Reset");
    pelmar::Workspace moved = std::move(workspace);
    Check(moved.Zoom() == 0.015, "the moved workspace");
    Check(ThrowsError([&] { (void)workspace.Zoom(); }), "a workspace moved from");  // NOLINT

    return failures == 0 ? 0 : 1;
}
