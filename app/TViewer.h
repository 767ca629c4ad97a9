#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/TWindow.h"

// The viewer: paints the textures of the texture table one per frame on a
// plane that drifts through the noise field, shows zoom, frame rate, texture
// name and index in the window title, changes the zoom on the keypad keys and
// runs the script again on F5.
//
// The logic is kept apart from the window system: it talks to a TWindow and
// a TClock, and runs scripts through a function, so tests drive it with fakes.
class TViewer final {
public:
    // Runs a script the way RunScript does: argument count and list; the
    // result decides whether the program goes on.
    using TScriptRunner = std::function<int(int argc, char** argv)>;

    // The title shown while a script runs and after it.
    static constexpr const char* ParsingTitle = "Pelmar 構文解析中...";
    static constexpr const char* ParsedTitle = "Pelmar 構文解析成功";

    // The window is expected to show ParsingTitle already.
    TViewer(TWindow& window, TClock& clock, TScriptRunner runner, std::string scriptFileName);
    ~TViewer();

    TViewer(const TViewer&) = delete;
    TViewer& operator=(const TViewer&) = delete;

    // Start-up: the noise tables, the first script run, the first texture
    // ("T_Stone1" when the table has it, else index 0). False when the first
    // run failed and the program must end with -1.
    [[nodiscard]] bool Start();

    // The message loop: takes the window's events, painting a frame whenever
    // none is pending, until the window is closed (0) or a run ends the
    // program (-1). Call after a successful Start.
    [[nodiscard]] int Run();

    // Renders and shows one frame, updates the title, advances the index.
    void Paint();

    // Reacts to a key; false when a script run ends the program (-1).
    [[nodiscard]] bool KeyDown(int key);

    // The frame meter: called once per painted frame; frames per second,
    // renewed when more than a second has passed since the last renewal.
    double GetFramesPerSecond();

    // State, for tests and diagnostics.
    [[nodiscard]] double Depth() const noexcept { return depth_; }
    [[nodiscard]] int TextureIndex() const noexcept { return textureIndex_; }
    [[nodiscard]] const std::vector<std::uint32_t>& FrameBuffer() const noexcept { return frameBuffer_; }
    // The title text as last shown (up to the title buffer's first NUL).
    [[nodiscard]] std::string TitleText() const;

private:
    // Shows the title buffer up to its first NUL.
    void ShowTitle();
    void SetTitleBuffer(const std::string& text);
    // Runs the script once; its result.
    int RunScriptOnce();

    TWindow& window_;                // not owned
    TClock& clock_;                  // not owned
    TScriptRunner runner_;           // runs one script
    std::string scriptFileName_;     // the file every run reads
    std::vector<char*> arguments_;   // two entries, both the file name; not owned strings

    double depth_ = 0.0;             // third texture coordinate of the plane shown
    int textureIndex_ = 0;           // index into the texture table of the next frame
    std::vector<std::uint32_t> frameBuffer_;  // FrameWidth x FrameHeight, row 0 at the bottom
    std::string titleBuffer_;        // resized to 256 characters before every title update

    // Frame meter.
    int frameCount_ = 0;             // frames since the last renewal, the current one included
    double lastTime_ = 0.0;          // seconds at the last renewal
    double lastRate_ = 0.0;          // frames per second at the last renewal

    bool noiseBuilt_ = false;        // InitNoise has run; released by the destructor
};
