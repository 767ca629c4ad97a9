#include "app/TViewer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <span>
#include <thread>
#include <utility>

#include "texture/RenderTexture.h"
#include "texture/TTextureModel.h"
#include "texture/TTextureRenderer.h"
#include "texture/TTextureTable.h"

namespace pelmar {

namespace {

// The title buffer is exactly this long before every update; a formatted
// title takes at most TitleLength - 1 characters.
constexpr std::size_t TitleLength = 256;

// Keypad '+' magnifies by the double nearest to 2/3, keypad '-' shrinks by 1.5.
constexpr double MagnifyFactor = 0.6666666666666666;
constexpr double ShrinkFactor = 1.5;

// The millisecond clock is read in seconds through this single-precision
// constant, as the frame meter has always done (0.0010000000474974513).
constexpr float SecondsPerTick = 0.001f;

// Notes added to the title while a state holds, in this order.
constexpr const char* RunFailedNote = "[run failed: save or press F5]";
constexpr const char* FileDeletedNote = "[file deleted: waiting for it to reappear]";
constexpr const char* HeldNote = "[held]";
// The note of a refused window size: "[window too large: at most W x H]", or
// this when the frame's memory could not be had.
constexpr const char* NoMemoryNote = "[window too large: not enough memory]";

// A run that was cancelled (a save or F5 came while it went on) counts as
// failed: its textures are dropped, and the run that follows it decides.
bool Failed(const TRunOutcome& outcome) {
    return outcome.end == TRunEnd::ParseError || outcome.end == TRunEnd::RunError ||
           outcome.end == TRunEnd::Cancelled;
}

// How often the event thread looks at the window and the file while work
// goes on.
constexpr std::chrono::milliseconds kAwaitLook{10};

// A title cut at TitleLength - 1 bytes may end inside a UTF-8 sequence (a
// texture name is the script's text); drop such an incomplete tail so the
// window system receives valid text.
void DropIncompleteUtf8Tail(std::string& text) {
    std::size_t end = text.size();
    std::size_t start = end;
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0u) == 0x80u) {
        --start;
    }
    if (start == 0) {
        return;
    }
    const auto lead = static_cast<unsigned char>(text[start - 1]);
    std::size_t length = 1;
    if ((lead & 0xE0u) == 0xC0u) {
        length = 2;
    } else if ((lead & 0xF0u) == 0xE0u) {
        length = 3;
    } else if ((lead & 0xF8u) == 0xF0u) {
        length = 4;
    }
    if (length > 1 && end - (start - 1) < length) {
        text.resize(start - 1);
    }
}

}  // namespace

// One thread that runs the jobs it is given, one at a time. Its state is
// shared with the thread, so that a thread whose job never ends (a script
// waiting for input) can be left behind when the viewer goes.
class TViewer::TWorker final {
public:
    TWorker() : state_(std::make_shared<TState>()) {
        thread_ = std::thread([state = state_] { Loop(*state); });
    }
    ~TWorker() {
        bool idle = false;
        {
            const std::lock_guard<std::mutex> lock(state_->mutex);
            state_->stopping = true;
            idle = state_->done;
        }
        state_->wake.notify_all();
        if (idle) {
            thread_.join();
        } else {
            thread_.detach();
        }
    }
    TWorker(const TWorker&) = delete;
    TWorker& operator=(const TWorker&) = delete;

    // Hands job (which must outlive the wait for it) to the thread.
    void Start(const std::function<void()>& job) {
        {
            const std::lock_guard<std::mutex> lock(state_->mutex);
            state_->job = &job;
            state_->done = false;
        }
        state_->wake.notify_all();
    }
    // Whether the job has finished, waiting at most wait for it.
    [[nodiscard]] bool WaitFor(std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(state_->mutex);
        return state_->finished.wait_for(lock, wait, [this] { return state_->done; });
    }

private:
    struct TState {
        std::mutex mutex;                          // guards the rest
        std::condition_variable wake;              // a job or the stop
        std::condition_variable finished;          // the job is done
        const std::function<void()>* job = nullptr;  // not owned; the job to run, or null
        bool done = true;                          // no job is running
        bool stopping = false;                     // the thread returns
    };

    static void Loop(TState& state) {
        std::unique_lock<std::mutex> lock(state.mutex);
        for (;;) {
            state.wake.wait(lock, [&] { return state.stopping || state.job != nullptr; });
            if (state.job == nullptr) {
                return;
            }
            const std::function<void()>* job = std::exchange(state.job, nullptr);
            lock.unlock();
            (*job)();
            lock.lock();
            state.done = true;
            state.finished.notify_all();
        }
    }

    std::shared_ptr<TState> state_;  // shared with the thread
    std::thread thread_;
};

TViewer::TViewer(TWindow& window, TClock& clock, TFileProbe& scriptFile, TScriptRunner runner,
                 std::string scriptFileName, TTextureModel& textures, TTextureRenderer& renderer)
    : window_(window),
      clock_(clock),
      textures_(textures),
      renderer_(renderer),
      runner_(std::move(runner)),
      scriptFileName_(std::move(scriptFileName)),
      watcher_(scriptFile, clock.Milliseconds()),
      frameBuffer_(static_cast<std::size_t>(FrameWidth) * FrameHeight, 0u),
      titleBuffer_(TitleLength, '\0') {
    // Both arguments name the script file, the same list for every run.
    arguments_ = {scriptFileName_.data(), scriptFileName_.data()};
}

TViewer::~TViewer() = default;

void TViewer::RunInBackground(TViewerWork& work) {
    work_ = &work;
    if (!worker_) {
        worker_ = std::make_unique<TWorker>();
    }
}

bool TViewer::Await(const std::function<void()>& job, bool run) {
    if (work_ == nullptr) {
        job();
        return true;
    }
    work_->Arm();
    worker_->Start(job);
    bool cancelled = false;
    while (!worker_->WaitFor(kAwaitLook)) {
        TWindowEvent event;
        while (!quit_ && window_.PollEvent(event)) {
            if (event.kind == TWindowEventKind::Quit) {
                quit_ = true;
                work_->Abandon();
            } else if (event.key == KeyF5) {
                // The script runs again once the work has stopped.
                pendingKeys_.push_back(event.key);
                work_->Cancel();
                cancelled = true;
            } else if (run) {
                // A run is filling the table the keys look at: they wait.
                pendingKeys_.push_back(event.key);
            } else {
                (void)KeyDown(event.key);  // no key but F5 runs a script
            }
        }
        if (quit_) {
            stuck_ = !worker_->WaitFor(std::chrono::milliseconds(kQuitMilliseconds));
            return false;
        }
        if (watcher_.Poll(clock_.Milliseconds()) == TFileChange::Saved) {
            saveSeen_ = true;
            work_->Cancel();
            cancelled = true;
        }
    }
    return !cancelled;
}

bool TViewer::NextEvent(TWindowEvent& event) {
    if (!pendingKeys_.empty()) {
        event = {TWindowEventKind::KeyDown, pendingKeys_.front()};
        pendingKeys_.pop_front();
        return true;
    }
    return window_.PollEvent(event);
}

bool TViewer::Start() {
    const TRunOutcome outcome = RunKeepingTextures();
    if (quit_) {
        return true;  // Run ends at once
    }
    // A main that returns 1 ends the program, as it always has; a script
    // that fails keeps the window so that it can be mended.
    if (outcome.end == TRunEnd::Completed && outcome.value == 1) {
        return false;
    }
    ShowRunTitle();
    textureIndex_ = static_cast<int>(textures_.Table().FindIndex("T_Stone1").value_or(0));
    // After a failed first run the first run to succeed starts the show.
    chooseFirstTexture_ = Failed(outcome);
    return true;
}

int TViewer::Run() {
    for (;;) {
        TWindowEvent event;
        while (!quit_ && NextEvent(event)) {
            if (event.kind == TWindowEventKind::Quit) {
                return 0;
            }
            if (!KeyDown(event.key)) {
                return -1;
            }
        }
        if (quit_) {
            return 0;
        }
        if (!FollowFile()) {
            return -1;
        }
        if (quit_) {
            return 0;
        }
        Paint();
    }
}

void TViewer::Paint() {
    FollowWindowSize();
    const TTextureTable& table = textures_.Table();
    const auto count = table.Count();
    // 1. Wrap the index when the table has shrunk or is empty.
    if (count == 0 || static_cast<std::size_t>(textureIndex_) >= count) {
        textureIndex_ = 0;
    }
    // 2. The plane centred on x = y = 0, one zoom step per pixel; the next
    //    frame lies one zoom step deeper.
    const double z = textures_.Zoom();
    const TVector3 start{static_cast<double>(-(frameSize_.width / 2)) * z,
                         static_cast<double>(-(frameSize_.height / 2)) * z, depth_};
    const TVector3 columnStep{z, 0.0, 0.0};
    const TVector3 rowStep{0.0, z, 0.0};
    depth_ += z;
    // 3. Render; an empty table leaves the buffer as it is. A texture whose
    //    pattern function fails part of the way through keeps the last good
    //    frame: such a texture is drawn aside and shown only when complete.
    //    With a worker the frame is drawn there, and one that a save, F5
    //    or Quit stopped is not shown: what is on screen stays.
    const bool hasEntry = static_cast<std::size_t>(textureIndex_) < count;
    const int painted = textureIndex_;
    if (hasEntry) {
        const TTextureEntry& entry = table.Entry(static_cast<std::size_t>(textureIndex_));
        const bool aside = (HasScriptLayer(entry) || work_ != nullptr) && DrawBufferReady();
        std::vector<std::uint32_t>& target = aside ? drawBuffer_ : frameBuffer_;
        const TFrameSize size = frameSize_;
        bool drawn = false;
        const std::function<void()> frame = [&] {
            drawn = renderer_.Render(start, columnStep, rowStep, entry,
                                     std::span<std::uint32_t>(target), size.width, size.height,
                                     textures_.Warnings());
        };
        if (!Await(frame, false)) {
            return;
        }
        if (drawn && aside) {
            frameBuffer_.swap(drawBuffer_);
        }
    }
    // 4. Show the frame.
    window_.Present(frameBuffer_.data(), frameSize_.width, frameSize_.height);
    // 5. The rate is held in single precision.
    const float rate = static_cast<float>(GetFramesPerSecond());
    // 6. The title; with an empty table the previous text is shown again,
    //    unless a state has something to say.
    titleBuffer_.resize(TitleLength, '\0');
    if (hasEntry) {
        std::snprintf(titleBuffer_.data(), TitleLength, "Pelmar zoom:%f %0.3f[FPS] Name:%s %02d ",
                      z, static_cast<double>(rate),
                      table.EntryName(static_cast<std::size_t>(painted)).c_str(), painted);
    }
    if (hasEntry || Notes().empty()) {
        ShowTitle();
    } else {
        ShowNotesTitle();
    }
    // 7. Next texture, unless one is held or a key chose one while the
    //    frame was drawn.
    shownIndex_ = hasEntry ? painted : -1;
    if (!held_ && textureIndex_ == painted) {
        ++textureIndex_;
    }
}

bool TViewer::KeyDown(int key) {
    switch (key) {
        case KeyMultiply:
            textures_.SetZoom(DefaultZoomFactor);
            break;
        case KeyAdd:
            textures_.SetZoom(textures_.Zoom() * MagnifyFactor);
            break;
        case KeySubtract:
            textures_.SetZoom(textures_.Zoom() * ShrinkFactor);
            break;
        case KeyF5:
            return RunAgain();
        case KeySpace:
            if (held_) {
                // Go on from the held texture to the one after it.
                held_ = false;
                if (shownIndex_ == textureIndex_) {
                    ++textureIndex_;
                }
            } else {
                held_ = true;
                if (shownIndex_ >= 0) {
                    textureIndex_ = shownIndex_;
                }
            }
            break;
        case KeyRight:
            Step(1);
            break;
        case KeyLeft:
            Step(-1);
            break;
        default:
            break;
    }
    return true;
}

bool TViewer::FollowFile() {
    // A save seen while work went on has settled already.
    if (std::exchange(saveSeen_, false) ||
        watcher_.Poll(clock_.Milliseconds()) == TFileChange::Saved) {
        return RunAgain();
    }
    // A deletion shows in the title (Notes) until the file is back.
    return true;
}

double TViewer::GetFramesPerSecond() {
    const double t = static_cast<double>(static_cast<std::uint64_t>(clock_.Milliseconds())) *
                     static_cast<double>(SecondsPerTick);
    ++frameCount_;
    const double elapsed = t - lastTime_;
    if (elapsed > 1.0) {
        lastRate_ = frameCount_ / elapsed;
        frameCount_ = 0;
        lastTime_ = t;
    }
    return lastRate_;
}

std::string TViewer::TitleText() const {
    return std::string(titleBuffer_.c_str());
}

void TViewer::ShowTitle() {
    std::string text = TitleText();
    DropIncompleteUtf8Tail(text);
    std::string notes = Notes();
    // The frame's title ends with a blank of its own.
    if (!notes.empty() && !text.empty() && text.back() == ' ') {
        notes.erase(0, 1);
    }
    window_.SetTitle(text + notes);
}

void TViewer::ShowNotesTitle() {
    window_.SetTitle("Pelmar" + Notes());
}

std::string TViewer::Notes() const {
    std::string notes;
    const auto add = [&notes](const std::string& note) {
        notes += ' ';
        notes += note;
    };
    if (runFailed_) {
        add(RunFailedNote);
    }
    if (watcher_.Missing()) {
        add(FileDeletedNote);
    }
    if (!refusedSize_.empty()) {
        add(refusedSize_);
    }
    if (held_) {
        add(HeldNote);
    }
    return notes;
}

void TViewer::SetTitleBuffer(const std::string& text) {
    titleBuffer_ = text;
}

bool TViewer::RunAgain() {
    SetTitleBuffer(ParsingTitle);
    window_.SetTitle(ParsingTitle);
    const TRunOutcome outcome = RunKeepingTextures();
    if (quit_) {
        return true;  // Run ends at once
    }
    if (outcome.end == TRunEnd::Completed && outcome.value == -1) {
        return false;
    }
    ShowRunTitle();
    std::fill(frameBuffer_.begin(), frameBuffer_.end(), 0u);
    if (chooseFirstTexture_ && outcome.end == TRunEnd::Completed) {
        textureIndex_ = static_cast<int>(textures_.Table().FindIndex("T_Stone1").value_or(0));
        chooseFirstTexture_ = false;
    }
    return true;
}

TRunOutcome TViewer::RunKeepingTextures() {
    // The version of the file this run reads; saves from now on count.
    watcher_.TakeCurrent(clock_.Milliseconds());
    TTextureTable before = textures_.Table();
    // The runner may keep pointers into the list only for the run.
    TRunOutcome outcome;
    const std::function<void()> run = [&] {
        outcome = runner_(static_cast<int>(arguments_.size()), arguments_.data());
    };
    if (!Await(run, true) && quit_) {
        // The program ends; the run may not even have stopped yet (see
        // WorkStuck), so nothing it works on is touched.
        return {TRunEnd::Cancelled, 1};
    }
    runFailed_ = Failed(outcome);
    if (runFailed_) {
        // Whatever the failed run declared before it failed is dropped.
        textures_.Table() = std::move(before);
    }
    shownIndex_ = -1;
    return outcome;
}

void TViewer::ShowRunTitle() {
    if (runFailed_) {
        ShowNotesTitle();
        return;
    }
    SetTitleBuffer(ParsedTitle);
    ShowTitle();
}

void TViewer::Step(int delta) {
    const std::size_t count = textures_.Table().Count();
    // The texture on screen; a held one is also the one painted next, and
    // may not be on screen yet when the arrows are pressed in a row.
    const int current = held_ || shownIndex_ < 0 ? textureIndex_ : shownIndex_;
    held_ = true;
    if (count == 0) {
        return;
    }
    const std::size_t at = static_cast<std::size_t>(current) % count;
    textureIndex_ = static_cast<int>(delta > 0 ? (at + 1) % count : (at + count - 1) % count);
}

bool TViewer::DrawBufferReady() {
    if (drawBuffer_.size() != frameBuffer_.size()) {
        try {
            drawBuffer_.assign(frameBuffer_.size(), 0u);
        } catch (const std::bad_alloc&) {
            drawBuffer_.clear();
            return false;
        }
    }
    return true;
}

void TViewer::FollowWindowSize() {
    const TFrameSize wanted = window_.PixelSize();
    if (wanted == frameSize_) {
        refusedSize_.clear();
        return;
    }
    if (wanted.width < 1 || wanted.height < 1) {
        refusedSize_.clear();  // minimised: nothing to fit, nothing refused
        return;
    }
    const TFrameSize largest = window_.LargestFrame();
    const int maxWidth = std::min(MaxFrameSide, largest.width);
    const int maxHeight = std::min(MaxFrameSide, largest.height);
    if (wanted.width > maxWidth || wanted.height > maxHeight) {
        refusedSize_ = "[window too large: at most " + std::to_string(maxWidth) + " x " +
                       std::to_string(maxHeight) + "]";
        return;
    }
    try {
        frameBuffer_ = std::vector<std::uint32_t>(
            static_cast<std::size_t>(wanted.width) * static_cast<std::size_t>(wanted.height), 0u);
    } catch (const std::bad_alloc&) {
        refusedSize_ = NoMemoryNote;
        return;
    }
    frameSize_ = wanted;
    refusedSize_.clear();
}

}  // namespace pelmar
