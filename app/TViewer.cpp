#include "app/TViewer.h"

#include <cstdio>
#include <span>

#include "texture/Noise.h"
#include "texture/RenderTexture.h"
#include "texture/TTextureTable.h"
#include "texture/ZoomFactor.h"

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

TViewer::TViewer(TWindow& window, TClock& clock, TScriptRunner runner, std::string scriptFileName)
    : window_(window),
      clock_(clock),
      runner_(std::move(runner)),
      scriptFileName_(std::move(scriptFileName)),
      frameBuffer_(static_cast<std::size_t>(FrameWidth) * FrameHeight, 0u),
      titleBuffer_(TitleLength, '\0') {
    // Both arguments name the script file, the same list for every run.
    arguments_ = {scriptFileName_.data(), scriptFileName_.data()};
}

TViewer::~TViewer() {
    if (noiseBuilt_) {
        ReleaseNoise();
    }
}

bool TViewer::Start() {
    InitNoise();
    noiseBuilt_ = true;
    if (RunScriptOnce() == 1) {
        return false;
    }
    SetTitleBuffer(ParsedTitle);
    ShowTitle();
    textureIndex_ = static_cast<int>(GetTextureTable().FindIndex("T_Stone1").value_or(0));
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
        Paint();
    }
}

void TViewer::Paint() {
    const TTextureTable& table = GetTextureTable();
    const auto count = table.Count();
    // 1. Wrap the index when the table has shrunk or is empty.
    if (count == 0 || static_cast<std::size_t>(textureIndex_) >= count) {
        textureIndex_ = 0;
    }
    // 2. The plane centred on x = y = 0, one zoom step per pixel; the next
    //    frame lies one zoom step deeper.
    const double z = GetZoomFactor();
    const TVector3 start{-128.0 * z, -128.0 * z, depth_};
    const TVector3 columnStep{z, 0.0, 0.0};
    const TVector3 rowStep{0.0, z, 0.0};
    depth_ += z;
    // 3. Render; an empty table leaves the buffer as it is.
    const bool hasEntry = static_cast<std::size_t>(textureIndex_) < count;
    if (hasEntry) {
        RenderTexture(start, columnStep, rowStep, table.Entry(static_cast<std::size_t>(textureIndex_)),
                      std::span<std::uint32_t>(frameBuffer_), FrameWidth, FrameHeight);
    }
    // 4. Show the frame.
    window_.Present(frameBuffer_.data());
    // 5. The rate is held in single precision.
    const float rate = static_cast<float>(GetFramesPerSecond());
    // 6. The title; with an empty table the previous text is shown again.
    titleBuffer_.resize(TitleLength, '\0');
    if (hasEntry) {
        std::snprintf(titleBuffer_.data(), TitleLength, "Pelmar zoom:%f %0.3f[FPS] Name:%s %02d ", z,
                      static_cast<double>(rate),
                      table.EntryName(static_cast<std::size_t>(textureIndex_)).c_str(),
                      textureIndex_);
    }
    ShowTitle();
    // 7. Next texture.
    ++textureIndex_;
}

bool TViewer::KeyDown(int key) {
    switch (key) {
        case KeyMultiply:
            SetZoomFactor(DefaultZoomFactor);
            break;
        case KeyAdd:
            SetZoomFactor(GetZoomFactor() * MagnifyFactor);
            break;
        case KeySubtract:
            SetZoomFactor(GetZoomFactor() * ShrinkFactor);
            break;
        case KeyF5: {
            SetTitleBuffer(ParsingTitle);
            ShowTitle();
            if (RunScriptOnce() == -1) {
                return false;
            }
            SetTitleBuffer(ParsedTitle);
            ShowTitle();
            std::fill(frameBuffer_.begin(), frameBuffer_.end(), 0u);
            break;
        }
        default:
            break;
    }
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
    window_.SetTitle(text);
}

void TViewer::SetTitleBuffer(const std::string& text) { titleBuffer_ = text; }

int TViewer::RunScriptOnce() {
    // The runner may keep pointers into the list only for the run.
    return runner_(static_cast<int>(arguments_.size()), arguments_.data());
}
