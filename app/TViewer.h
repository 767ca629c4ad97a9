#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/TFileWatch.h"
#include "platform/TWindow.h"
#include "workspace/TRunOutcome.h"

namespace pelmar {

class TTextureModel;
class TTextureRenderer;

// What the viewer's loop may do to the work (a run, a frame) it has handed
// to its worker thread; the real one acts on the workspace's cancel token
// and its message boxes. Every call comes from the event thread.
class TViewerWork {
public:
    virtual ~TViewerWork() = default;
    // Work is about to be handed out: a Cancel from now on stops it.
    virtual void Arm() noexcept = 0;
    // Stops the work in progress as soon as it can.
    virtual void Cancel() noexcept = 0;
    // The program ends: stops the work and closes its message boxes, for
    // good, so that nothing keeps the worker.
    virtual void Abandon() noexcept = 0;
};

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

    // Runs the scripts and draws the frames on a worker thread of the
    // viewer's own from now on, so that the window's events are taken and
    // the script file followed while they go on: a save or F5 cancels the
    // frame or run in progress (through work) and runs the script again; a
    // Quit abandons the work and ends the loop within kQuitMilliseconds.
    // Keys pressed during a frame act at once (F5 after the frame), those
    // pressed during a run after it. Without it (tests) everything runs on
    // the calling thread, one step after the other.
    void RunInBackground(TViewerWork& work);

    // How long a Quit waits for the abandoned work to end; past it the
    // loop ends anyway and WorkStuck tells so.
    static constexpr std::uint32_t kQuitMilliseconds = 300;

    // The message loop: takes the window's events, follows the script file
    // and paints a frame whenever no event is pending, until the window is
    // closed (0) or a run ends the program (-1). Call after a successful
    // Start.
    [[nodiscard]] int Run();

    // Whether a Quit ended the loop while the worker was still busy with
    // work that did not stop (a script waiting for its input): the program
    // must then end without waiting for it, nor destroy the viewer.
    [[nodiscard]] bool WorkStuck() const noexcept { return stuck_; }
    // Whether a Quit came while a run or a frame was in progress.
    [[nodiscard]] bool QuitRequested() const noexcept { return quit_; }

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
    class TWorker;

    // Runs job: on the worker while the window's events are taken (see
    // RunInBackground), else here. run tells a script run (whose keys wait)
    // from a frame. False when the work was cancelled or abandoned.
    bool Await(const std::function<void()>& job, bool run);
    // The next event: a key that waited for the work first, then the window's.
    bool NextEvent(TWindowEvent& event);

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

    // Background work (RunInBackground).
    TViewerWork* work_ = nullptr;      // not owned; null: everything on the calling thread
    std::unique_ptr<TWorker> worker_;  // owned; the thread the work runs on
    std::deque<int> pendingKeys_;      // keys that came while work went on, to act on after it
    bool saveSeen_ = false;            // a save was seen while work went on: run again
    bool quit_ = false;                // a Quit came while work went on
    bool stuck_ = false;               // see WorkStuck

    // Frame meter.
    int frameCount_ = 0;     // frames since the last renewal, the current one included
    double lastTime_ = 0.0;  // seconds at the last renewal
    double lastRate_ = 0.0;  // frames per second at the last renewal
};

}  // namespace pelmar
