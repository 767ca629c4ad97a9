#pragma once

#include <memory>
#include <string>

#include "platform/TMessageBox.h"
#include "platform/TWindow.h"

// The library's own types, declared where it declares them.
struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace pelmar {

// The viewer's window on SDL: a 256 x 256 client area at (0, 0) when it
// opens, resizable; frames shown pixel for pixel through a streaming texture
// of the frame's size without vsync; UTF-8 titles; the keypad keys, F5,
// Space and the left and right arrows reported with the system's key codes.
class TSdlWindow final : public TWindow {
public:
    // Opens the window with the given title. Returns null and fills error
    // when no window can be opened (for example, no display).
    [[nodiscard]] static std::unique_ptr<TSdlWindow> Open(const std::string& title,
                                                          std::string& error);
    ~TSdlWindow() override;

    TSdlWindow(const TSdlWindow&) = delete;
    TSdlWindow& operator=(const TSdlWindow&) = delete;

    void SetTitle(const std::string& title) override;
    void Present(const std::uint32_t* pixels, int width, int height) override;
    bool PollEvent(TWindowEvent& event) override;
    [[nodiscard]] TFrameSize PixelSize() override;
    [[nodiscard]] TFrameSize LargestFrame() override;

private:
    TSdlWindow() = default;
    // Makes texture_ width x height; false (and no texture) when it cannot.
    bool MakeTexture(int width, int height);

    SDL_Window* window_ = nullptr;      // owned; destroyed with SDL_DestroyWindow
    SDL_Renderer* renderer_ = nullptr;  // owned; destroyed with SDL_DestroyRenderer
    SDL_Texture* texture_ = nullptr;    // owned; the streaming frame texture, or null
    TFrameSize textureSize_;            // pixels of texture_; 0 x 0 without one
};

// SDL_GetTicks as the viewer's millisecond clock.
class TSdlClock final : public TClock {
public:
    [[nodiscard]] std::uint32_t Milliseconds() override;
};

// Modal SDL message boxes without a parent window; details are shown under
// the text, after a blank line.
class TSdlMessageBox final : public TMessageBoxHandler {
public:
    void Show(const std::string& caption, const std::string& text) override;
    void ShowWithDetail(const std::string& caption, const std::string& text,
                        const std::string& detail) override;
};

// Whether a person can answer a message box: false when PELMAR_NONINTERACTIVE
// is set and not "0", when SDL_VIDEODRIVER is "dummy" or "offscreen", or when
// neither DISPLAY nor WAYLAND_DISPLAY is set.
[[nodiscard]] bool CanShowDialogs();

}  // namespace pelmar
