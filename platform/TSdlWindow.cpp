#include "platform/TSdlWindow.h"

#include <SDL.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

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
    if (!ShowInHelper(caption, text)) {
        TStderrMessageBox().Show(caption, text);
    }
}

void TSdlMessageBox::ShowWithDetail(const std::string& caption, const std::string& text,
                                    const std::string& detail) {
    if (!ShowInHelper(caption, text + "\n\n" + detail)) {
        TStderrMessageBox().Show(caption, text);
    }
}

void TSdlMessageBox::Abandon() noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = true;
    if (helper_ != 0) {
        ::kill(-helper_, SIGKILL);
    }
    ended_.notify_all();
}

bool TSdlMessageBox::ShowInHelper(const std::string& caption, const std::string& text) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (abandoned_) {
        return true;  // the program ends: nobody would read it
    }
    // 1. The helper: this program, its standard input a pipe of the texts.
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        variables.emplace_back(*variable);
    }
    variables.push_back(std::string(MessageBoxHelperVariable) + "=" +
                        std::to_string(static_cast<long long>(::getpid())));
    std::vector<char*> environment;
    for (std::string& variable : variables) {
        environment.push_back(variable.data());
    }
    environment.push_back(nullptr);
    char name[] = "pelmar";
    char* arguments[] = {name, nullptr};
    // A group of its own: the window library shows the box from a process
    // it forks, which must end with the helper.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, &attributes, arguments,
                                    environment.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    if (spawned != 0) {
        ::close(input[1]);
        return false;
    }
    helper_ = child;
    lock.unlock();  // Abandon may end the helper while it is given the texts
    // 2. The texts; a helper that died first is seen below.
    //    SIGPIPE is held back on this thread meanwhile, and one it raised
    //    taken, so that it cannot end the program.
    const std::string message = caption + '\0' + text;
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    bool broken = false;
    for (std::size_t at = 0; at < message.size();) {
        const ssize_t wrote = ::write(input[1], message.data() + at, message.size() - at);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            broken = errno == EPIPE;
            break;
        }
        at += static_cast<std::size_t>(wrote);
    }
    if (broken) {
        const timespec now{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(input[1]);
    // 3. Waits for the box to be closed, or for Abandon, which ends it.
    lock.lock();
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child || (ended < 0 && errno != EINTR)) {
            break;
        }
        if (abandoned_) {
            ::kill(-child, SIGKILL);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            helper_ = 0;
            return true;
        }
        ended_.wait_for(lock, std::chrono::milliseconds(20));
    }
    ::kill(-child, SIGKILL);  // whatever of the box's group is left
    helper_ = 0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int RunMessageBoxHelper() {
    // 1. The box ends with the program that asked for it, even one killed
    //    outright; one that ended before this line is seen as a new parent.
    const char* parent = std::getenv(MessageBoxHelperVariable);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (parent == nullptr || std::to_string(static_cast<long long>(::getppid())) != parent) {
        ::_exit(1);
    }
    // 2. The caption, a NUL, the text.
    std::string message;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got == 0 || (got < 0 && errno != EINTR)) {
            break;
        }
        if (got > 0) {
            message.append(buffer, static_cast<std::size_t>(got));
        }
    }
    const std::size_t nul = message.find('\0');
    const std::string caption = message.substr(0, nul);
    const std::string text = nul == std::string::npos ? std::string() : message.substr(nul + 1);
    // 3. The box; no exit handler runs after it (the display may be gone).
    const bool shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption.c_str(),
                                                text.c_str(), nullptr) == 0;
    ::_exit(shown ? 0 : 1);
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
