#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pelmar/Error.h"

namespace pelmar {

// How a run ended.
enum class RunStatus {
    Completed,   // main returned; RunResult::value holds its value
    ParseError,  // the source could not be parsed, or a global's initial value failed
    RunError,    // an error ended main, or main's value is no integer
    CannotOpen,  // the script file could not be opened
};

// What a run tells its caller. The same error is also reported through the
// workspace's sinks, as the command-line tools report it.
struct RunResult {
    RunStatus status = RunStatus::Completed;
    int value = 0;        // main's value when Completed; otherwise 0 (CannotOpen) or 1
    std::string message;  // the error's message, as after "ERROR: "; empty when Completed
    std::string file;     // the script's name as the run was given it
    int line = 0;         // where the error lies: the line the parser had reached, or the
                          // script line running in the innermost call; 0 when unknown
    std::string detail;   // the lines under the report: the error's details and its call
                          // trace ("  at f (FILE:LINE)"), each ending with a line feed
    std::uint64_t warnings = 0;  // warnings the run raised (message boxes that do not stop
                                 // a script: a texture name not declared, a colour lost)

    [[nodiscard]] bool Ok() const noexcept { return status == RunStatus::Completed; }
};

// Receives the message boxes of a workspace: the error boxes of runs and the
// warning boxes of the texture functions and the renderer. caption and text
// are the box's own (UTF-8); detail holds the lines the report adds under
// the text, each ending with a line feed, or nothing.
class MessageHandler {
public:
    virtual ~MessageHandler() = default;
    virtual void Show(std::string_view caption, std::string_view text,
                      std::string_view detail) = 0;
};

// The part of the texture plane a picture shows. The picture is centred on
// the texture space's origin, as the viewer shows it: pixel (i, j), row j
// counted from the top, shows the point ((i - width / 2) x zoom,
// (height - 1 - j - height / 2) x zoom, depth), the divisions rounding down.
struct View {
    double zoom = 0.0;   // texture units per pixel; 0 (or less) for the workspace's Zoom()
    double depth = 0.0;  // the third coordinate of the plane
};

// One line of script runs and the textures they leave, as the viewer has
// them: a run empties the texture table and fills it anew, and the textures
// stay until the next run; the zoom, the colour registers and the random
// generator carry over from run to run. Everything belongs to the workspace:
// two workspaces share nothing, and each may be used on its own thread at
// the same time as the other. One workspace is used by one thread at a time.
class Workspace {
public:
    // Steps for SetStepBudget that no run uses up.
    static constexpr std::uint64_t UnlimitedSteps = std::numeric_limits<std::uint64_t>::max();
    // The largest picture side Render accepts.
    static constexpr int MaxSide = 8192;

    // A workspace whose script output goes to standard output, whose input
    // comes from standard input, and whose reports and message boxes are
    // written as lines to standard error.
    Workspace();
    ~Workspace();
    Workspace(Workspace&&) noexcept;
    Workspace& operator=(Workspace&&) noexcept;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // Where the script's print and println write (not owned).
    void SetOutput(std::ostream& output);
    // Where the script's readLine and getByte read (not owned).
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

    // The names of the textures the last run declared, in declaration order
    // (a name may occur twice; a lookup finds the first).
    [[nodiscard]] std::vector<std::string> TextureNames() const;

    // Texture units per pixel: 0.015 unless a script's zoom() changed it.
    [[nodiscard]] double Zoom() const;
    void SetZoom(double zoom);

    // Renders the first texture called name into pixels: width x height
    // pixels of 4 bytes (red, green, blue, alpha 255), row by row from the
    // top, exactly the pixels pelmar-render writes. Throws Error when no
    // texture has the name, a side is not 1..MaxSide or pixels holds fewer
    // than width x height x 4 bytes. False when the renderer refused the
    // texture (a pigment without a pattern): that is reported as a warning
    // box and pixels are left as they were.
    [[nodiscard]] bool RenderRgba8(std::string_view name, int width, int height,
                                   std::span<std::uint8_t> pixels, const View& view = {});
    // The same picture as floating colours before they are packed into bytes:
    // 3 floats a pixel (red, green, blue), not clamped (a script may make
    // colours above 1 or below 0). pixels holds at least width x height x 3.
    [[nodiscard]] bool RenderRgbFloat(std::string_view name, int width, int height,
                                      std::span<float> pixels, const View& view = {});

private:
    struct State;
    std::unique_ptr<State> state_;  // owned; null only after a move
};

}  // namespace pelmar
