// Makes a granite texture at load time, as a game would, and writes it to a
// PPM file: stone [OUTPUT.ppm] [SIZE], SIZE pixels square (256 unless given).
#include <pelmar/pelmar.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// Running this script leaves a texture named T_Stone in the workspace; main then renders it by
// that name into an RGBA buffer and writes the pixels out without alpha, so the name here and in
// the render call must match. The two colour ranges meet at 0.5 with the same colour, so the map
// has no jump there.
constexpr const char* Script = R"(
int main() {
    granite();
    color_map_(0.0, 0.5, rgb(0.30, 0.28, 0.26), rgb(0.55, 0.52, 0.48));
    color_map_(0.5, 1.0, rgb(0.55, 0.52, 0.48), rgb(0.85, 0.83, 0.80));
    color_map();
    pigment(0);
    scale(2, 2, 2);
    texture(0);
    declare("T_Stone");
    return 0;
}
)";

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : "stone.ppm";
    int side = 256;
    if (argc > 2) {
        const std::string_view text = argv[2];
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), side);
        // from_chars stops at the first character that doesn't fit: "12x" gives 12 and no error,
        // so only the comparison of end rejects it.
        if (error != std::errc() || end != text.data() + text.size() || side < 1 ||
            side > pelmar::Workspace::MaxSide) {
            std::cerr << "stone: SIZE must be a whole number from 1 to "
                      << pelmar::Workspace::MaxSide << ", not '" << text << "'\n";
            return 2;
        }
    }

    pelmar::Workspace workspace;
    std::ostringstream errors;
    workspace.SetErrors(errors);
    const pelmar::RunResult result = workspace.RunString(Script, {}, "stone.inc");
    if (!result.Ok()) {
        std::cerr << "stone: the script failed: " << result.message << '\n' << errors.str();
        return 1;
    }

    // Widening before multiplying keeps the product out of int; a side of 256 needs 262144 bytes.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4);
    try {
        if (!workspace.RenderRgba8("T_Stone", side, side, rgba)) {
            std::cerr << "stone: the texture could not be drawn\n" << errors.str();
            return 1;
        }
    } catch (const pelmar::Error& error) {
        std::cerr << "stone: " << error.what() << '\n';
        return 1;
    }

    // Binary mode keeps newline bytes in the pixel data from being translated on Windows.
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << side << ' ' << side << "\n255\n";
    // Steps over four bytes but writes three, since P6 has no alpha.
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        out.write(reinterpret_cast<const char*>(&rgba[i]), 3);
    }
    // A failed open or write leaves the stream in a failed state, so this one check after flushing
    // catches both.
    if (!out.flush()) {
        std::cerr << "stone: cannot write " << path << '\n';
        return 1;
    }
    std::cout << path << '\n';
    return 0;
}
