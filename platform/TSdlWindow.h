#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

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
//
// Each box is shown by a process of its own, this program started again as
// its box helper (RunMessageBoxHelper): Show waits for it on the calling
// thread, but the box holds nothing of this process, so that Abandon, from
// any thread, ends it at once (SIGKILL: no exit handler of a helper whose
// display went away can hang), and the program can end with a box open. A
// box that cannot be shown is written as a line on standard error.
class TSdlMessageBox final : public TMessageBoxHandler {
public:
    void Show(const std::string& caption, const std::string& text) override;
    void ShowWithDetail(const std::string& caption, const std::string& text,
                        const std::string& detail) override;

    // Closes the open box, if any, and makes every later Show return at
    // once: the program ends.
    void Abandon() noexcept;

private:
    // Shows caption and text through a helper process; false when none
    // could show it.
    bool ShowInHelper(const std::string& caption, const std::string& text);

    std::mutex mutex_;              // guards the rest
    std::condition_variable ended_;  // the helper ended, or Abandon was called
    bool abandoned_ = false;        // see Abandon
    pid_t helper_ = 0;              // the process showing the open box; 0 for none
};

// The environment variable that makes this program a box helper.
inline constexpr const char* MessageBoxHelperVariable = "PELMAR_MESSAGE_BOX_HELPER";

// The box helper's whole work, when MessageBoxHelperVariable is set: reads
// the caption, a NUL and the text from standard input, shows them in a box,
// and ends (with _exit) when the box is closed: 0, or 1 when the box could
// not be shown. It ends with the program that started it.
[[nodiscard]] int RunMessageBoxHelper();

// Whether a person can answer a message box: false when PELMAR_NONINTERACTIVE
// is set and not "0", when SDL_VIDEODRIVER is "dummy" or "offscreen", or when
// neither DISPLAY nor WAYLAND_DISPLAY is set.
[[nodiscard]] bool CanShowDialogs();

}  // namespace pelmar
