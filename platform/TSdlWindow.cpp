#include "platform/TSdlWindow.h"

#include <SDL.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace pelmar {

namespace {

constexpr int IconSize = 32;

// A small stone-coloured icon with a few diagonal veins, made in code so the
// program needs no image files at run time.
std::array<std::uint32_t, IconSize * IconSize> MakeIconPixels() {
    std::array<std::uint32_t, IconSize * IconSize> pixels{};
    for (int y = 0; y < IconSize; ++y) {
        for (int x = 0; x < IconSize; ++x) {
            const int band = (x + y / 2 + (x * y) % 5) % 11;
            const std::uint32_t grey = band < 2 ? 0x30u : 0x90u + static_cast<std::uint32_t>(band) * 8u;
            const std::uint32_t red = grey;
            const std::uint32_t green = grey * 7u / 8u;
            const std::uint32_t blue = grey * 5u / 8u;
            pixels[static_cast<std::size_t>(y * IconSize + x)] =
                0xFF000000u | (red << 16) | (green << 8) | blue;
        }
    }
    return pixels;
}

// The largest frame the viewer asks for is far below this; a renderer that
// names no texture limit is taken to have this one.
constexpr int UnlimitedSide = 1 << 30;

int KeyCodeOf(const SDL_KeyboardEvent& key) {
    switch (key.keysym.scancode) {
        case SDL_SCANCODE_KP_MULTIPLY:
            return KeyMultiply;
        case SDL_SCANCODE_KP_PLUS:
            return KeyAdd;
        case SDL_SCANCODE_KP_MINUS:
            return KeySubtract;
        case SDL_SCANCODE_F5:
            return KeyF5;
        case SDL_SCANCODE_SPACE:
            // A Space held down would switch between holding and cycling
            // with every repeat: only the first press counts.
            return key.repeat != 0 ? 0 : KeySpace;
        case SDL_SCANCODE_LEFT:
            return KeyLeft;
        case SDL_SCANCODE_RIGHT:
            return KeyRight;
        default:
            return 0;  // a key the viewer ignores
    }
}

bool EnvironmentIs(const char* name, const char* value) {
    const char* actual = std::getenv(name);
    return actual != nullptr && std::strcmp(actual, value) == 0;
}

bool EnvironmentSet(const char* name) {
    const char* actual = std::getenv(name);
    return actual != nullptr && actual[0] != '\0';
}

}  // namespace

std::unique_ptr<TSdlWindow> TSdlWindow::Open(const std::string& title, std::string& error) {
    if (!EnvironmentSet("SDL_VIDEODRIVER") && !EnvironmentSet("DISPLAY") &&
        !EnvironmentSet("WAYLAND_DISPLAY")) {
        error = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
        return nullptr;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    // Without a display SDL falls back to drivers that draw nowhere; a viewer
    // nobody can see is no viewer, unless such a driver was asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool invisible = driver != nullptr && (std::strcmp(driver, "offscreen") == 0 ||
                                                 std::strcmp(driver, "dummy") == 0);
    if (invisible && std::getenv("SDL_VIDEODRIVER") == nullptr) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        error = "no display found: neither DISPLAY nor WAYLAND_DISPLAY leads to one";
        return nullptr;
    }
    std::unique_ptr<TSdlWindow> result(new TSdlWindow());
    result->window_ = SDL_CreateWindow(title.c_str(), 0, 0, FrameWidth, FrameHeight,
                                       SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (result->window_ == nullptr) {
        error = SDL_GetError();
        return nullptr;
    }
    auto icon = MakeIconPixels();
    if (SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
            icon.data(), IconSize, IconSize, 32, IconSize * 4, SDL_PIXELFORMAT_ARGB8888)) {
        SDL_SetWindowIcon(result->window_, surface);
        SDL_FreeSurface(surface);
    }
    // Frames are rendered one after the other without pause; vsync would
    // hold the loop to the display's rate.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    result->renderer_ = SDL_CreateRenderer(result->window_, -1, 0);
    if (result->renderer_ == nullptr) {
        result->renderer_ = SDL_CreateRenderer(result->window_, -1, SDL_RENDERER_SOFTWARE);
    }
    if (result->renderer_ == nullptr) {
        error = SDL_GetError();
        return nullptr;
    }
    if (!result->MakeTexture(FrameWidth, FrameHeight)) {
        error = SDL_GetError();
        return nullptr;
    }
    return result;
}

TSdlWindow::~TSdlWindow() {
    if (texture_ != nullptr) {
        SDL_DestroyTexture(texture_);
    }
    if (renderer_ != nullptr) {
        SDL_DestroyRenderer(renderer_);
    }
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
    }
    // The window is the program's only use of SDL: shut all of it down, so
    // that nothing it started (the session bus connection among others) outlives it.
    SDL_Quit();
}

void TSdlWindow::SetTitle(const std::string& title) { SDL_SetWindowTitle(window_, title.c_str()); }

bool TSdlWindow::MakeTexture(int width, int height) {
    if (texture_ != nullptr) {
        SDL_DestroyTexture(texture_);
        texture_ = nullptr;
        textureSize_ = {};
    }
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                 width, height);
    if (texture_ == nullptr) {
        return false;
    }
    textureSize_ = {width, height};
    return true;
}

void TSdlWindow::Present(const std::uint32_t* pixels, int width, int height) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    // A texture that cannot be made (no memory left for it) leaves the
    // window black until a frame of another size comes.
    if (textureSize_ == TFrameSize{width, height} || MakeTexture(width, height)) {
        SDL_UpdateTexture(texture_, nullptr, pixels, width * 4);
        const TFrameSize area = PixelSize();
        const SDL_Rect target{(area.width - width) / 2, (area.height - height) / 2, width, height};
        // Row 0 of the buffer is the bottom line: flip so the picture is upright.
        SDL_RenderCopyEx(renderer_, texture_, nullptr, &target, 0.0, nullptr, SDL_FLIP_VERTICAL);
    }
    SDL_RenderPresent(renderer_);
}

TFrameSize TSdlWindow::PixelSize() {
    TFrameSize size;
    if (SDL_GetRendererOutputSize(renderer_, &size.width, &size.height) != 0) {
        return {};
    }
    return size;
}

TFrameSize TSdlWindow::LargestFrame() {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer_, &info) != 0) {
        return {FrameWidth, FrameHeight};
    }
    return {info.max_texture_width > 0 ? info.max_texture_width : UnlimitedSide,
            info.max_texture_height > 0 ? info.max_texture_height : UnlimitedSide};
}

bool TSdlWindow::PollEvent(TWindowEvent& event) {
    SDL_Event sdlEvent;
    while (SDL_PollEvent(&sdlEvent) != 0) {
        switch (sdlEvent.type) {
            case SDL_QUIT:
                event = {TWindowEventKind::Quit, 0};
                return true;
            case SDL_WINDOWEVENT:
                if (sdlEvent.window.event == SDL_WINDOWEVENT_CLOSE) {
                    event = {TWindowEventKind::Quit, 0};
                    return true;
                }
                break;
            case SDL_KEYDOWN:
                event = {TWindowEventKind::KeyDown, KeyCodeOf(sdlEvent.key)};
                return true;
            default:
                break;
        }
    }
    return false;
}

std::uint32_t TSdlClock::Milliseconds() { return SDL_GetTicks(); }

void TSdlMessageBox::Show(const std::string& caption, const std::string& text) {
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption.c_str(), text.c_str(),
                                 nullptr) != 0) {
        TStderrMessageBox().Show(caption, text);
    }
}

void TSdlMessageBox::ShowWithDetail(const std::string& caption, const std::string& text,
                                    const std::string& detail) {
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption.c_str(),
                                 (text + "\n\n" + detail).c_str(), nullptr) != 0) {
        TStderrMessageBox().Show(caption, text);
    }
}

bool CanShowDialogs() {
    const char* nonInteractive = std::getenv("PELMAR_NONINTERACTIVE");
    if (nonInteractive != nullptr && std::strcmp(nonInteractive, "0") != 0) {
        return false;
    }
    if (EnvironmentIs("SDL_VIDEODRIVER", "dummy") || EnvironmentIs("SDL_VIDEODRIVER", "offscreen")) {
        return false;
    }
    return EnvironmentSet("DISPLAY") || EnvironmentSet("WAYLAND_DISPLAY");
}

}  // namespace pelmar
