#pragma once

#include <cstdint>
#include <string>

namespace pelmar {

// The viewer's window, as the viewer logic sees it. The real one is made of
// SDL (TSdlWindow); tests drive the logic with a fake.

// Key codes of the keys the viewer reacts to. These are the system's own
// numbers; a window layer maps its keys onto them and reports every other key
// with a code of its own choosing that is none of these.
inline constexpr int KeyMultiply = 106;  // numeric keypad '*'
inline constexpr int KeyAdd = 107;       // numeric keypad '+'
inline constexpr int KeySubtract = 109;  // numeric keypad '-'
inline constexpr int KeyF5 = 116;        // F5
inline constexpr int KeySpace = 32;      // space bar
inline constexpr int KeyLeft = 37;       // left arrow
inline constexpr int KeyRight = 39;      // right arrow

// The size of the window's client area when it opens, in pixels.
inline constexpr int FrameWidth = 256;
inline constexpr int FrameHeight = 256;

// A width and a height in pixels.
struct TFrameSize {
    int width = 0;
    int height = 0;
    bool operator==(const TFrameSize&) const = default;
};

enum class TWindowEventKind {
    KeyDown,  // a key was pressed; key holds its code
    Quit,     // the window was closed or the process was asked to end
};

struct TWindowEvent {
    TWindowEventKind kind = TWindowEventKind::Quit;
    int key = 0;  // key code for KeyDown, see above
};

class TWindow {
public:
    virtual ~TWindow() = default;

    // Replaces the title; the text is UTF-8.
    virtual void SetTitle(const std::string& title) = 0;

    // Shows a frame of width x height pixels 0x00RRGGBB, row-major, row 0
    // being the bottom line, pixel for pixel (never scaled) and centred in
    // the client area; where the area is larger the rest is black.
    virtual void Present(const std::uint32_t* pixels, int width, int height) = 0;

    // The client area's size in pixels now; it changes when the window is
    // resized, and may be 0 x 0 while the window is minimised.
    [[nodiscard]] virtual TFrameSize PixelSize() = 0;

    // The largest frame Present can show.
    [[nodiscard]] virtual TFrameSize LargestFrame() = 0;

    // Takes the next pending event; false when there is none.
    virtual bool PollEvent(TWindowEvent& event) = 0;
};

// A millisecond timer that wraps around after 2^32 milliseconds.
class TClock {
public:
    virtual ~TClock() = default;
    [[nodiscard]] virtual std::uint32_t Milliseconds() = 0;
};

}  // namespace pelmar
