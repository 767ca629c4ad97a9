#include "app/TViewer.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <span>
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

bool Failed(const TRunOutcome& outcome) {
    return outcome.end == TRunEnd::ParseError || outcome.end == TRunEnd::RunError;
}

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

bool TViewer::Start() {
    const TRunOutcome outcome = RunKeepingTextures();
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
        while (window_.PollEvent(event)) {
            if (event.kind == TWindowEventKind::Quit) {
                return 0;
            }
            if (!KeyDown(event.key)) {
                return -1;
            }
        }
        if (!FollowFile()) {
            return -1;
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
    const bool hasEntry = static_cast<std::size_t>(textureIndex_) < count;
    if (hasEntry) {
        const TTextureEntry& entry = table.Entry(static_cast<std::size_t>(textureIndex_));
        const bool aside = HasScriptLayer(entry) && DrawBufferReady();
        std::vector<std::uint32_t>& target = aside ? drawBuffer_ : frameBuffer_;
        if (renderer_.Render(start, columnStep, rowStep, entry, std::span<std::uint32_t>(target),
                             frameSize_.width, frameSize_.height, textures_.Warnings()) &&
            aside) {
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
                      table.EntryName(static_cast<std::size_t>(textureIndex_)).c_str(),
                      textureIndex_);
    }
    if (hasEntry || Notes().empty()) {
        ShowTitle();
    } else {
        ShowNotesTitle();
    }
    // 7. Next texture, unless one is held.
    shownIndex_ = hasEntry ? textureIndex_ : -1;
    if (!held_) {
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
    if (watcher_.Poll(clock_.Milliseconds()) == TFileChange::Saved) {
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
    const TRunOutcome outcome = runner_(static_cast<int>(arguments_.size()), arguments_.data());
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
