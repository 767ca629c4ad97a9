// A plugin that draws textures with Pelmar, linked with the static library:
// the host hands it a script and the name of a texture, the plugin runs the
// script and draws the texture into the host's buffer. The entry point has C
// linkage, so that the host finds it by its plain name, and lets no
// exception out: the host need not be written in C++.
#include <pelmar/pelmar.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>

namespace {

// Copies text into the host's buffer of size bytes, cut short if need be,
// always ended by a zero byte.
void Tell(const std::string& text, char* message, std::size_t size) noexcept {
    if (message == nullptr || size == 0) {
        return;
    }
    const std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(message, text.data(), length);
    message[length] = '\0';
}

}  // namespace

// Runs script, then draws the texture it declared under the name texture,
// side x side pixels of 4 bytes (red, green, blue, alpha) into rgba, top row
// first; rgba holds side x side x 4 bytes. 0 when the picture is drawn; 1
// when the script failed and 2 when the texture could not be drawn, and
// message (of messageSize bytes) then says why.
extern "C" [[gnu::visibility("default")]] int RenderScriptTexture(
    const char* script, const char* texture, int side, std::uint8_t* rgba, char* message,
    std::size_t messageSize) noexcept {
    Tell("", message, messageSize);
    if (side < 1 || side > pelmar::Workspace::MaxSide) {
        Tell("the side must be 1 to " + std::to_string(pelmar::Workspace::MaxSide), message,
             messageSize);
        return 2;
    }
    try {
        pelmar::Workspace workspace;
        std::ostringstream errors;
        workspace.SetErrors(errors);
        const pelmar::RunResult result = workspace.RunString(script, {}, "plugin.inc");
        if (!result.Ok()) {
            Tell(result.file + ":" + std::to_string(result.line) + ": " + result.message, message,
                 messageSize);
            return 1;
        }
        const std::size_t bytes =
            static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4;
        if (!workspace.RenderRgba8(texture, side, side, pelmar::Span<std::uint8_t>(rgba, bytes))) {
            Tell("the texture could not be drawn: " + errors.str(), message, messageSize);
            return 2;
        }
        return 0;
    } catch (const pelmar::Error& error) {
        Tell(error.what(), message, messageSize);
        return 2;
    } catch (const std::exception& error) {
        Tell(error.what(), message, messageSize);
        return 2;
    }
}
