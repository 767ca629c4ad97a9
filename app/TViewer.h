#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/TFileWatch.h"
#include "platform/TWindow.h"
#include "workspace/TRunOutcome.h"

namespace pelmar {

class TTextureModel;
class TTextureRenderer;

// The viewer: paints the textures of the texture table one per frame on a
// plane that drifts through the noise field, shows zoom, frame rate, texture
// name and index in the window title, changes the zoom on the keypad keys and
// runs the script again on F5 and whenever the script file is saved.
//
// Space holds the texture on screen (the plane still drifts), the arrows
// step to the next or previous texture and hold it. A run that fails keeps
// the textures of the run before it and the window; the title says so until
// a run succeeds. Frames are rendered at the window's size in pixels.
//
// The logic is kept apart from the window system: it talks to a TWindow, a
// TClock and a TFileProbe, and runs scripts through a function, so tests
// drive it with fakes.
class TViewer final {
public:
    // Runs a script the way TWorkspace::Run does: argument count and list.
    using TScriptRunner = std::function<TRunOutcome(int argc, char** argv)>;

    // The title shown while a script runs and after it.
    static constexpr const char* ParsingTitle = "Pelmar 構文解析中...";
    static constexpr const char* ParsedTitle = "Pelmar 構文解析成功";

    // The largest frame on either side: a frame of 8192 x 8192 pixels takes
    // 256 MiB, as many as the largest image pelmar-render makes. A larger
    // window is refused and the frame stays at the last size that was not.
    static constexpr int MaxFrameSide = 8192;

    // The window is expected to show ParsingTitle already; scriptFile looks
    // at the file named scriptFileName. runner fills textures, whose table
    // the frames show at its zoom, drawn by renderer.
    TViewer(TWindow& window, TClock& clock, TFileProbe& scriptFile, TScriptRunner runner,
            std::string scriptFileName, TTextureModel& textures, TTextureRenderer& renderer);
    ~TViewer();

    TViewer(const TViewer&) = delete;
    TViewer& operator=(const TViewer&) = delete;

    // Start-up: the first script run, the first texture
    // ("T_Stone1" when the table has it, else index 0). False when the first
    // run's main returned 1 and the program must end with -1; a first run
    // that fails keeps the window, with no textures.
    [[nodiscard]] bool Start();

    // The message loop: takes the window's events, follows the script file
    // and paints a frame whenever no event is pending, until the window is
    // closed (0) or a run ends the program (-1). Call after a successful
    // Start.
    [[nodiscard]] int Run();

    // Renders and shows one frame at the window's size, updates the title,
    // advances the index unless a texture is held.
    void Paint();

    // Reacts to a key; false when a script run ends the program (-1).
    [[nodiscard]] bool KeyDown(int key);

    // Looks at the script file (at most every TSaveWatcher::PollMilliseconds)
    // and runs the script as F5 does once a save has settled; false when
    // that run ends the program (-1).
    [[nodiscard]] bool FollowFile();

    // The frame meter: called once per painted frame; frames per second,
    // renewed when more than a second has passed since the last renewal.
    double GetFramesPerSecond();

    // State, for tests and diagnostics.
    [[nodiscard]] double Depth() const noexcept { return depth_; }
    [[nodiscard]] int TextureIndex() const noexcept { return textureIndex_; }
    [[nodiscard]] bool Held() const noexcept { return held_; }
    [[nodiscard]] const std::vector<std::uint32_t>& FrameBuffer() const noexcept {
        return frameBuffer_;
    }
    [[nodiscard]] TFrameSize FrameSize() const noexcept { return frameSize_; }
    // The title text as last set by a run or a frame (up to the title
    // buffer's first NUL), without the notes of the states above.
    [[nodiscard]] std::string TitleText() const;

private:
    // Shows the title buffer, followed by the notes of the current states.
    void ShowTitle();
    // Shows "Pelmar" followed by the notes: the title of a state when no
    // texture is on screen to name.
    void ShowNotesTitle();
    // " [note] [note]" for the states that hold now, or empty.
    [[nodiscard]] std::string Notes() const;
    void SetTitleBuffer(const std::string& text);
    // A run after start-up (F5, a save); false when it ends the program.
    bool RunAgain();
    // Runs the script once; after a run that failed the texture table is
    // the one from before the run.
    TRunOutcome RunKeepingTextures();
    // The title after a run.
    void ShowRunTitle();
    // Holds the texture delta places after the one on screen.
    void Step(int delta);
    // Follows the window's size: a new frame buffer for a new size within
    // the limits; a size beyond them is refused.
    void FollowWindowSize();
    // drawBuffer_ at the frame's size; false when there is no memory for it
    // (the frame is then drawn in place).
    bool DrawBufferReady();

    TWindow& window_;               // not owned
    TClock& clock_;                 // not owned
    TTextureModel& textures_;       // not owned; the textures the runs declare, and the zoom
    TTextureRenderer& renderer_;    // not owned; draws every frame
    TScriptRunner runner_;          // runs one script
    std::string scriptFileName_;    // the file every run reads
    std::vector<char*> arguments_;  // two entries, both the file name; not owned strings
    TSaveWatcher watcher_;          // tells when the script file was saved or deleted

    double depth_ = 0.0;               // third texture coordinate of the plane shown
    int textureIndex_ = 0;             // index into the texture table of the next frame
    int shownIndex_ = -1;              // index of the texture on screen; -1 after a run
    bool held_ = false;                // the frames stay on one texture
    bool runFailed_ = false;           // the last run failed to parse or to run main
    bool chooseFirstTexture_ = false;  // the first run failed: the next to complete picks the
                                       // first texture as start-up does
    std::string refusedSize_;          // why the window's size is refused; empty when it is not
    TFrameSize frameSize_{FrameWidth, FrameHeight};  // pixels of frameBuffer_
    std::vector<std::uint32_t> frameBuffer_;  // frameSize_ pixels, row-major, row 0 at the bottom
    std::vector<std::uint32_t> drawBuffer_;   // where textures that may fail are drawn first
    std::string titleBuffer_;                 // resized to 256 characters before every title update

    // Frame meter.
    int frameCount_ = 0;     // frames since the last renewal, the current one included
    double lastTime_ = 0.0;  // seconds at the last renewal
    double lastRate_ = 0.0;  // frames per second at the last renewal
};

}  // namespace pelmar
