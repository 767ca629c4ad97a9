// A host program that loads the texture plugin at run time, as an editor
// or an engine loads its plugins, and has it draw a granite texture:
//
//   plugin_host PLUGIN [OUTPUT.ppm] [SIZE]
//
// It checks what the plugin gives (an opaque picture of more than one
// colour, and the errors of a script that fails and of a texture that no
// script declared), unloads the plugin and writes the picture to OUTPUT.ppm
// (stone.ppm unless given), SIZE pixels square (256 unless given).
#include <dlfcn.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// The plugin's entry point (plugin.cpp).
using TRenderScriptTexture = int (*)(const char* script, const char* texture, int side,
                                     std::uint8_t* rgba, char* message, std::size_t messageSize);

// The script of examples/embed: both draw the same picture.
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

int Fail(const std::string& what) {
    std::cerr << "plugin_host: " << what << '\n';
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: plugin_host PLUGIN [OUTPUT.ppm] [SIZE]\n";
        return 2;
    }
    const std::string path = argc > 2 ? argv[2] : "stone.ppm";
    int side = 256;
    if (argc > 3) {
        const std::string_view text = argv[3];
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), side);
        if (error != std::errc() || end != text.data() + text.size() || side < 1 || side > 8192) {
            std::cerr << "plugin_host: SIZE must be a whole number from 1 to 8192, not '" << text
                      << "'\n";
            return 2;
        }
    }

    void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (plugin == nullptr) {
        return Fail(std::string("cannot load the plugin: ") + dlerror());
    }
    const auto render =
        reinterpret_cast<TRenderScriptTexture>(dlsym(plugin, "RenderScriptTexture"));
    if (render == nullptr) {
        return Fail("the plugin has no RenderScriptTexture");
    }

    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) *
                                   4);
    char message[512];
    if (render(Script, "T_Stone", side, rgba.data(), message, sizeof message) != 0) {
        return Fail(std::string("the plugin did not draw the texture: ") + message);
    }
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        if (rgba[i + 3] != 255) {
            return Fail("a pixel is not opaque");
        }
        colours.insert(std::uint32_t{rgba[i]} << 16 | std::uint32_t{rgba[i + 1]} << 8 |
                       rgba[i + 2]);
    }
    if (side > 1 && colours.size() < 2) {
        return Fail("the picture is one flat colour");
    }

    // A script that fails, and a texture that no script declared, are told.
    std::vector<std::uint8_t> spare(4 * 4 * 4);
    if (render("int main() { granite(; }", "T_Stone", 4, spare.data(), message, sizeof message) !=
            1 ||
        std::string_view(message).find("plugin.inc:1: ") != 0) {
        return Fail(std::string("a failing script was not told as such: ") + message);
    }
    if (render(Script, "T_Missing", 4, spare.data(), message, sizeof message) != 2 ||
        std::string_view(message).empty()) {
        return Fail("a texture no script declared was not told as such");
    }

    if (dlclose(plugin) != 0) {
        return Fail(std::string("cannot unload the plugin: ") + dlerror());
    }

    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << side << ' ' << side << "\n255\n";
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        out.write(reinterpret_cast<const char*>(&rgba[i]), 3);
    }
    if (!out.flush()) {
        return Fail("cannot write " + path);
    }
    std::cout << path << " (" << colours.size() << " colours)\n";
    return 0;
}
