#pragma once

// C++17 and later: nothing here needs a newer standard.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "pelmar/Error.h"

namespace pelmar {

// A buffer of the caller's that a call fills: a pointer and a count of
// elements, which the call neither keeps nor frees. Made from any contiguous
// container of T: a std::vector, a std::array, a C array, a std::span.
template <typename T>
class Span {
public:
    constexpr Span() noexcept = default;
    constexpr Span(T* data, std::size_t size) noexcept : data_(data), size_(size) {}
    template <typename TContainer,
              typename = std::enable_if_t<
                  !std::is_same_v<std::remove_cv_t<std::remove_reference_t<TContainer>>, Span> &&
                  std::is_convertible_v<decltype(std::data(std::declval<TContainer&>())), T*>>>
    constexpr Span(TContainer&& container) noexcept  // NOLINT: as a std::span is made
        : data_(std::data(container)), size_(std::size(container)) {}

    [[nodiscard]] constexpr T* data() const noexcept { return data_; }
    [[nodiscard]] constexpr std::size_t size() const noexcept { return size_; }

private:
    T* data_ = nullptr;     // not owned
    std::size_t size_ = 0;  // elements, not bytes
};

// How a run ended.
enum class RunStatus {
    Completed,   // main returned; RunResult::value holds its value
    ParseError,  // the source could not be parsed, or a global's initial value failed
    RunError,    // an error ended main, or main's value is no integer
    CannotOpen,  // the script file could not be opened
    Cancelled,   // Workspace::Cancel stopped the run: message says so; not reported
                 // through the sinks; the textures declared before it stay
};

// The most warning texts a result keeps; its count goes on past them.
inline constexpr std::size_t MaxWarningTexts = 1000;

// What a run tells its caller. The same error is also reported through the
// workspace's sinks, as the command-line tools report it.
struct RunResult {
    RunStatus status = RunStatus::Completed;
    int value = 0;        // main's value when Completed; otherwise 0 (CannotOpen) or 1
    std::string message{};  // the error's message, as after "ERROR: "; empty when Completed
    std::string file{};     // the script's name as the run was given it
    int line = 0;         // where the error lies: the line of the token in error, or the
                          // script line running in the innermost call; 0 when unknown
    std::string detail{};   // the lines under the report: the error's details and its call
                          // trace ("  at f (FILE:LINE)"), each ending with a line feed
    std::uint64_t warnings = 0;  // warnings the run raised (message boxes that do not stop
                                 // a script: a texture name not declared, a colour lost)
    // The first MaxWarningTexts of them, each as the tools write it on
    // standard error: "caption: text", then its detail lines under it.
    std::vector<std::string> warningTexts{};

    // False whenever the tools count the run as failed: an error, or main
    // returning 1.
    [[nodiscard]] bool Ok() const noexcept { return status == RunStatus::Completed && value != 1; }
};

// How a picture came out.
enum class RenderStatus {
    Drawn,          // the picture is complete
    Refused,        // the renderer refused the texture (a pigment without a pattern): a
                    // warning; a buffer is left as it was, files are written black (as
                    // pelmar-render writes them)
    PatternFailed,  // a pattern function failed: reported as a run's error; the buffers
                    // are left as they were, no file is written
    CannotWrite,    // a file could not be written (WritePng): message names it; none is
                    // left half-written
    Cancelled,      // Workspace::Cancel stopped the picture: the buffers are left as they
                    // were, no file is written (none is left half-written); not reported
};

// A point of texture space.
struct Point {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// What a picture's call tells its caller. A failing pattern function is
// reported through the workspace's sinks as a run's error too.
struct RenderResult {
    RenderStatus status = RenderStatus::Drawn;
    std::string message{};  // the pattern function's error, as after "ERROR: ", or what
                          // could not be written; empty when Drawn or Refused
    int line = 0;         // the script line the failing function was running; 0 unknown
    std::string detail{};   // the report's lines: the error's details, its call trace and
                          // where it was drawn ("  drawing texture ..."), each ending with
                          // a line feed
    std::string texture{};  // the texture being drawn
    int layer = 0;        // the failing layer, from 1 (0 when none failed)
    bool atPoint = false;  // the function failed at a point (not before any was drawn)
    Point point{};         // that point, when atPoint
    std::uint64_t warnings = 0;             // warnings raised while drawing
    std::vector<std::string> warningTexts{};  // as RunResult::warningTexts

    [[nodiscard]] bool Ok() const noexcept { return status == RenderStatus::Drawn; }
    explicit operator bool() const noexcept { return Ok(); }
};

// Receives the message boxes of a workspace: the error boxes of runs and the
// warning boxes of the texture functions and the renderer. caption and text
// are the box's own (UTF-8); detail holds the lines the report adds under
// the text, each ending with a line feed, or nothing. Show is called during
// a call of the workspace, one box at a time, on that call's thread or on the
// thread a run executes on (runs have a thread with a large stack of their
// own; the calling thread waits for it). Show must not use the workspace
// that shows the box: that use throws Error. An exception Show throws does
// not stop the run or the picture; once its work is done, the call of the
// workspace that showed the box throws Error with the exception's message.
class [[gnu::visibility("default")]] MessageHandler {
public:
    virtual ~MessageHandler();
    virtual void Show(std::string_view caption, std::string_view text,
                      std::string_view detail) = 0;
};

// Which texture of the last run's table a picture shows: the first with a
// name, or the one at an index (TextureIndex{k}, k from 0 in declaration
// order, which also reaches a texture whose name an earlier one has).
struct TextureIndex {
    std::size_t value = 0;
};
class TextureRef {
public:
    TextureRef(const char* name) noexcept : name_(name != nullptr ? name : "") {}  // NOLINT
    TextureRef(std::string_view name) noexcept : name_(name) {}                   // NOLINT
    TextureRef(const std::string& name) noexcept : name_(name) {}                 // NOLINT
    TextureRef(TextureIndex index) noexcept : byIndex_(true), index_(index.value) {}  // NOLINT

    [[nodiscard]] bool ByIndex() const noexcept { return byIndex_; }
    [[nodiscard]] std::string_view Name() const noexcept { return name_; }
    [[nodiscard]] std::size_t Index() const noexcept { return index_; }

private:
    std::string_view name_;  // not owned; the caller's text lives through the call
    bool byIndex_ = false;
    std::size_t index_ = 0;
};

// How the pixels of a picture map to the texture plane. The picture is
// centred on the texture space's origin, as the viewer shows it: pixel
// (i, j), row j counted from the top, shows the point ((i - width / 2) x s,
// (height - 1 - j - height / 2) x s, depth), the divisions rounding down,
// where s is the spacing: the zoom, or with viewerView the zoom x 256 / the
// shorter side.
struct View {
    double zoom = 0.0;   // texture units per pixel; 0 (or less) for the workspace's Zoom()
    double depth = 0.0;  // the third coordinate of the plane
    // The viewer's 256 x 256 view drawn at the picture's size (pelmar-render
    // --resolution) instead of more of the plane at the zoom: the view fills
    // the shorter side, the pixels stay square.
    bool viewerView = false;
    // A picture that tiles without a seam: the right edge runs on into the
    // left, the top into the bottom (pelmar-render --tile; four times the work).
    bool tile = false;
    // Drawn through the one-thread reference renderer: the same pixels, slowly.
    bool reference = false;
    // Told the number of rows finished as the picture is drawn, band by band
    // from the top; on the calling thread. May be empty.
    std::function<void(int rows)> progress{};
};

// The PNG files of one picture, written as pelmar-render writes them:
// streamed while the picture is drawn, complete under their name or absent.
// An empty name is not written; at least one must be given.
struct PngFiles {
    std::string color{};  // the picture: RGB, 8 or 16 bits a channel
    int bits = 8;        // of the picture: 8, or 16 from the colours before packing
    std::string height{};  // the height map: 16-bit grey (see RenderHeight16)
    std::string normal{};  // the normal map: 8-bit RGB (see RenderNormal8)
    double normalStrength = 4.0;
};

// One line of script runs and the textures they leave, as the viewer has
// them: a run empties the texture table and fills it anew, and the textures
// stay until the next run; the zoom, the colour registers and the random
// generator carry over from run to run until Reset. Everything belongs to
// the workspace: two workspaces share nothing, and each may be used on its
// own thread at the same time as the other. One workspace is used by one
// thread at a time. A workspace moved from has no state: every call but
// assignment and destruction throws Error.
class [[gnu::visibility("default")]] Workspace {
public:
    // Steps for SetStepBudget that no run uses up.
    static constexpr std::uint64_t UnlimitedSteps = std::numeric_limits<std::uint64_t>::max();
    // The memory budget of a run unless SetMemoryBudget changes it: 1 GiB.
    static constexpr std::uint64_t DefaultMemoryBudget = std::uint64_t{1} << 30;
    // The largest picture side the render calls accept.
    static constexpr int MaxSide = 8192;
    // The most threads a picture is rendered with, whatever is asked for.
    static constexpr int MaxRenderThreads = 256;
    // The normal maps' strength unless told otherwise.
    static constexpr double DefaultNormalStrength = 4.0;

    // A workspace whose script output goes to standard output, whose input
    // comes from standard input, and whose reports and message boxes are
    // written as lines to standard error.
    Workspace();
    ~Workspace();
    Workspace(Workspace&&) noexcept;
    Workspace& operator=(Workspace&&) noexcept;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // Where the script's print and println write (not owned). The runs
    // write to the stream's buffer through a stream of their own: the
    // stream's exceptions are not used, and output that cannot be written
    // ends the run with the error "cannot write the output: REASON" (the
    // stream's state then tells the failure too).
    void SetOutput(std::ostream& output);
    // Where the script's readLine and getByte read (not owned); as for the
    // output, a read that fails (not the end of the input) is the run's
    // error "cannot read the input: REASON".
    void SetInput(std::istream& input);
    // Where the report lines go ("ERROR: ..." and the lines under it), and
    // the message boxes too while no handler is set (not owned).
    void SetErrors(std::ostream& errors);
    // Who shows the message boxes (not owned); null to write them as lines to
    // the error stream. The box's detail lines also reach the error stream.
    void SetMessageHandler(MessageHandler* handler);

    // The evaluation steps each later run may take (every loop round, call
    // and object made is a step); a run that uses them up ends with "The
    // script ran out of evaluation steps.". UnlimitedSteps by default.
    void SetStepBudget(std::uint64_t steps);
    // The memory each later run may take, in bytes, together with the
    // pictures of its textures on every render thread: its texts, Vectors,
    // variables, values made by new, and the frames of the calls in
    // progress in main and in the pattern functions. A run that would go
    // over it ends with "The script went over its memory budget of 1024
    // MiB." (unless the script catches the error); a pattern function that
    // would fails as its errors do (RenderStatus::PatternFailed). It holds
    // within 256 KiB for each thread drawing at once. DefaultMemoryBudget
    // by default; std::numeric_limits<std::uint64_t>::max() for none.
    void SetMemoryBudget(std::uint64_t bytes);
    // The threads a picture is rendered with, the calling one included;
    // 0 for one per processor core (the default).
    void SetRenderThreads(int count);

    // Runs the script file at path: parses it and calls its function main.
    // The script sees ["pelmar", path, arguments...] as its arguments.
    RunResult RunFile(const std::string& path, const std::vector<std::string>& arguments = {});
    // Runs a script held in memory; name stands for it in the reports and in
    // the script's arguments ["pelmar", name, arguments...].
    RunResult RunString(std::string_view source, const std::vector<std::string>& arguments = {},
                        const std::string& name = "<string>");

    // Stops the call of this workspace in progress on another thread, as
    // soon as it can: a run at its next evaluation step (within a fraction
    // of a millisecond), a picture between its rows and inside its pattern
    // functions. The call then returns RunStatus::Cancelled ("The run was
    // cancelled.") or RenderStatus::Cancelled, and the workspace is ready for
    // the next call. The one call that may be made while another thread uses
    // the workspace, and from a signal handler too (it is one lock-free
    // atomic operation); not while the workspace is moved or destroyed. It
    // stops only the call in progress when it is made: with none in
    // progress it does nothing, and the next call runs to its end.
    void Cancel() noexcept;

    // Returns the workspace to the state of a new one: no textures, no last
    // run, the colour registers and the texture functions' numbers as at
    // first, the zoom 0.015, the random generator unseeded. What was set
    // (streams, handler, step budget, threads) stays.
    void Reset();

    // The names of the textures the last run declared, in declaration order
    // (a name may occur twice; a lookup by name finds the first).
    [[nodiscard]] std::vector<std::string> TextureNames() const;
    [[nodiscard]] std::size_t TextureCount() const;

    // Texture units per pixel: 0.015 unless a script's zoom() or SetZoom
    // changed it. SetZoom takes a finite number above 0.
    [[nodiscard]] double Zoom() const;
    void SetZoom(double zoom);

    // The pictures. Each draws width x height pixels (1..MaxSide a side),
    // row by row from the top, into a buffer that holds at least width x
    // height x the values a pixel; exactly the pixels pelmar-render writes
    // with the same view. They throw Error when no texture is the one named,
    // a side or the buffer is too small, or the view's zoom is not a number
    // or infinite.
    //
    // 4 bytes a pixel: red, green, blue, alpha 255.
    [[nodiscard]] RenderResult RenderRgba8(TextureRef texture, int width, int height,
                                           Span<std::uint8_t> pixels, const View& view = {});
    // 3 samples a pixel (red, green, blue), 0..65535 from the colours before
    // they are packed, each clamped to 0..1 (pelmar-render --bits 16).
    [[nodiscard]] RenderResult RenderRgb16(TextureRef texture, int width, int height,
                                           Span<std::uint16_t> pixels, const View& view = {});
    // The colours before they are packed: 3 floats a pixel (red, green,
    // blue), not clamped (a script may make colours above 1 or below 0).
    [[nodiscard]] RenderResult RenderRgbFloat(TextureRef texture, int width, int height,
                                              Span<float> pixels, const View& view = {});
    // The height map: one sample a pixel, 0..65535, the first layer's
    // pattern value where its colour map looks it up (0..1: the fraction
    // above 1, mirrored below 0).
    [[nodiscard]] RenderResult RenderHeight16(TextureRef texture, int width, int height,
                                              Span<std::uint16_t> heights, const View& view = {});
    // The normal map of that height: 3 bytes a pixel, x to the right, y up
    // the picture, z out of the surface, each component c as (c + 1) / 2 x
    // 255 (flat is 128, 128, 255). The slopes are the height's change over
    // one pixel of the viewer's 256 x 256 view, times strength (a finite
    // number).
    [[nodiscard]] RenderResult RenderNormal8(TextureRef texture, int width, int height,
                                             Span<std::uint8_t> normals, const View& view = {},
                                             double strength = DefaultNormalStrength);
    // Writes the picture and its maps to PNG files (see PngFiles); Error
    // also for no file named, bits other than 8 or 16, or a strength that is
    // not finite.
    [[nodiscard]] RenderResult WritePng(TextureRef texture, int width, int height,
                                        const PngFiles& files, const View& view = {});

private:
    struct State;
    // The state, or Error for a workspace moved from.
    [[gnu::visibility("hidden")]] [[nodiscard]] State& Live() const;

    std::unique_ptr<State> state_;  // owned; null only after a move
};

}  // namespace pelmar
