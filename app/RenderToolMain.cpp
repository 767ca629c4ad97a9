// pelmar-render: runs a script as the viewer's first run does and renders
// its textures frame by frame, as the viewer would paint them, into PNG files.

#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/MemoryBudgetSetting.h"
#include "app/ScriptFile.h"
#include "app/TextureFileNames.h"
#include "app/ToolOutput.h"
#include "pelmar/pelmar.h"
#include "platform/TMessageBox.h"       // ReportName
#include "texture/TTextureWarnings.h"  // ListTextureNames

namespace pelmar {

namespace {

namespace fs = std::filesystem;

// Exit statuses, one per kind of problem.
constexpr int ExitOk = 0;
constexpr int ExitRunFailed = 1;       // the script failed to parse, or main failed
constexpr int ExitUsage = 2;           // bad options
constexpr int ExitCannotRead = 3;      // the script file cannot be read as a script
constexpr int ExitCannotWrite = 4;     // the folder or an image cannot be written
constexpr int ExitNoTexture = 5;       // the script declared no texture
constexpr int ExitUnknownTexture = 6;  // no texture has the --texture name
constexpr int ExitWarnings = 7;        // all written, but the run or the renderer warned
constexpr int ExitFrameTimeout = 8;    // a frame took longer than --frame-timeout
// Not an exit status: SIGINT or SIGTERM stopped the work, and the tool ends
// by that signal once what it wrote is listed.
constexpr int ExitStopped = -1;

// Frames larger than this on either side would need gigabytes of buffer.
constexpr int MaxSide = pelmar::Workspace::MaxSide;

// The side of the viewer's window, in pixels: --resolution draws the view
// the viewer starts with, this many pixels square at the zoom.
constexpr int ViewSide = 256;

// The most frames one call renders: frame names keep their order up to it
// (frame0000 ... frame2147483646), and no count a user types by mistake can
// wrap round.
constexpr long long MaxFrames = 2147483647;

constexpr const char* Footer =
    "\n"
    "Frames are written as DIR/frame0000.png, frame0001.png, ... and listed on\n"
    "standard output as: file name, texture index, texture name. Without\n"
    "--texture the frames cycle through the table from T_Stone1 (else the first\n"
    "texture), the depth growing by the zoom after each frame, as in the viewer.\n"
    "The zoom is 0.015 unless the script's zoom() or --zoom sets it (--zoom wins).\n"
    "\n"
    "--each writes every texture of the table once instead, at depth 0, as\n"
    "DIR/NAME.png: characters unsafe in a file name become '_' (and a leading\n"
    "'.' or '-'), so that no name leaves DIR; a name written before gets -2,\n"
    "-3, ... (as does a name whose maps would meet another file's name).\n"
    "\n"
    "Several scripts are rendered one after the other, each from the state of a\n"
    "new run: nothing one script leaves (colours, zoom, random numbers) reaches\n"
    "the next. A file name that an earlier script's files have gets the script's\n"
    "name (without folder and extension) in front, as b-T_Stone.png for b.inc,\n"
    "then -2, -3, ... if that is taken too; the first script's names stay.\n"
    "\n"
    "--bits 16 writes 16 bits per channel from the colours before they are packed\n"
    "into 8-bit pixels, each component clamped to 0..1 and scaled to 0..65535;\n"
    "the 8-bit images keep the viewer's packing.\n"
    "\n"
    "--tile blends each pixel (i, j), j counted from the bottom, from the frame at\n"
    "its point p and at p moved one image width W and one image height H:\n"
    "with u = i/W and v = j/H it is v (u f(p) + (1-u) f(p+W)) + (1-v) (u f(p+H)\n"
    "+ (1-u) f(p+W+H)), colours for the image and values for the height map, so\n"
    "that the column after the last would be the first and the row above the\n"
    "top the bottom. It costs four frames' work; the middle of a tile, where\n"
    "four samples are averaged, is a little softer than its edges.\n"
    "\n"
    "--height-map writes NAME-height.png beside each image: the pattern value of\n"
    "the texture's first layer where its colour map looks it up (0..1: values\n"
    "above 1 wrap round, below 0 are mirrored), as 16-bit grey. --normal-map [STRENGTH] writes "
    "NAME-normal.png: 8-bit RGB,\n"
    "x to the right, y up the image, z out of the surface, each component c as\n"
    "(c + 1) / 2 x 255, so that a flat surface is (128, 128, 255). The slopes\n"
    "are the height's change over one pixel of the viewer's 256 x 256 view\n"
    "(central differences; at the edges one-sided, or across the edge with\n"
    "--tile) times STRENGTH; a number right after --normal-map is STRENGTH.\n"
    "Every file written is listed on standard output as above.\n"
    "\n"
    "--frame-timeout SECONDS stops a frame that takes longer than SECONDS (its\n"
    "images are not written) and ends the tool with status 8; a pattern function\n"
    "that spends its step budget at every point can take minutes a frame.\n"
    "\n"
    "On a terminal, a run that takes more than about a second shows a progress\n"
    "line on standard error (frames or rows done, the share, the time left),\n"
    "cleared at the end.\n"
    "\n"
    "The environment variable PELMAR_MEMORY_BUDGET sets the memory that a\n"
    "script's run and the drawing of its frames may take together, on every\n"
    "thread: bytes, or with K, M or G after the number (512M, 2G); 1G by\n"
    "default. A run that would take more fails, and so does a pattern function,\n"
    "whose frame is then not written; fewer --threads need less. A bad value\n"
    "is a usage error.\n"
    "\n"
    "--size shows more of the texture at the same zoom; --resolution shows the\n"
    "same 256 x 256 view as the viewer in more pixels: --resolution 4096x4096 is\n"
    "the viewer's picture with 16 times the detail. Pixels stay square: the\n"
    "view fills the shorter side, centred, each pixel zoom x 256 / the shorter\n"
    "side wide; the depth still grows by the zoom, so frame N is the viewer's\n"
    "frame N.\n"
    "\n"
    "Exit status:\n"
    "  0  success\n"
    "  1  the script failed to parse, or its main failed or returned 1, or a\n"
    "     pattern function failed while a frame was drawn (its error is reported\n"
    "     as a run's; the frames before it are written, that one is not), or\n"
    "     its zoom() is no finite number above 0 and --zoom is not given\n"
    "  2  usage error: a bad option or option value\n"
    "  3  the script file cannot be read: missing, unreadable, a folder or a\n"
    "     binary file\n"
    "  4  the folder or an image cannot be written (an image is complete or\n"
    "     absent, never half-written), or standard output cannot be written\n"
    "  5  the script declared no texture\n"
    "  6  no texture has the --texture name (the declared names are listed)\n"
    "  7  every frame was written, but the script or the renderer warned: a\n"
    "     texture name not declared, a colour lost, a pigment without a pattern\n"
    "  8  a frame took longer than --frame-timeout (the frames before it are\n"
    "     written, that one is not)\n"
    "  SIGINT or SIGTERM stops the frame in progress: its images are not\n"
    "  written, those before it are complete and listed, and the tool ends by\n"
    "  the signal.\n"
    "  With several scripts, the worst of their statuses: every other status is\n"
    "  worse than 7, and of two others the lower.";

struct TOptions {
    std::string outFolder = ".";
    std::optional<long long> frames;
    std::optional<std::string> texture;
    int width = ViewSide;
    int height = ViewSide;
    bool resolution = false;  // width x height draw the viewer's view, not more of the plane
    std::optional<double> zoom;
    std::optional<int> threads;
    bool timeOnly = false;
    bool reference = false;                // draw through the straightforward one-thread renderer
    bool each = false;                     // every texture once, at depth 0, named after it
    int bits = 8;                          // bits per channel of the images: 8 or 16
    bool tile = false;                     // images that wrap without a seam
    bool heightMap = false;                // NAME-height.png beside each image
    std::optional<double> normalStrength;  // NAME-normal.png with this strength
    std::optional<double> frameTimeout;    // seconds a frame may take; none: no limit
    std::vector<std::string> scripts;
};

// The signal that asked the tool to stop (SIGINT or SIGTERM), 0 while none
// did. Set by the handler, read by the main thread and the watchdog.
volatile std::sig_atomic_t gStopSignal = 0;

extern "C" void NoteStopSignal(int signal) {
    if (gStopSignal == 0) {
        gStopSignal = signal;
    }
}

// Stops the workspace's frame in progress when a signal asked the tool to
// stop or the frame has taken longer than the time limit: a thread that
// looks every few milliseconds, since neither a signal handler nor a clock
// can end a frame by itself. A Cancel stops only the call in progress, so
// the watchdog asks again at every look until the call is over. A tool that
// a signal asked to stop and that has not ended a few seconds later (a
// write that hangs) is ended by the signal here.
class TWatchdog final {
public:
    TWatchdog(pelmar::Workspace& workspace, std::optional<double> timeout)
        : workspace_(workspace), timeout_(timeout), thread_([this] { Watch(); }) {}
    ~TWatchdog() {
        stopping_ = true;
        thread_.join();
    }
    TWatchdog(const TWatchdog&) = delete;
    TWatchdog& operator=(const TWatchdog&) = delete;

    // A frame begins: its time counts from now.
    void BeginFrame() {
        timedOut_ = false;
        frameBegin_ = std::chrono::steady_clock::now().time_since_epoch().count();
    }
    // The frame is over; whether the time limit stopped it.
    [[nodiscard]] bool EndFrame() {
        frameBegin_ = kNoFrame;
        return timedOut_;
    }

private:
    static constexpr std::chrono::steady_clock::rep kNoFrame = 0;
    static constexpr std::chrono::milliseconds kLook{5};
    static constexpr std::chrono::seconds kGrace{3};

    void Watch() {
        std::optional<std::chrono::steady_clock::time_point> signalled;
        while (!stopping_) {
            std::this_thread::sleep_for(kLook);
            const auto now = std::chrono::steady_clock::now();
            if (const int signal = gStopSignal; signal != 0) {
                workspace_.Cancel();
                if (!signalled) {
                    signalled = now;
                } else if (now - *signalled > kGrace) {
                    std::signal(signal, SIG_DFL);
                    std::raise(signal);
                }
                continue;
            }
            const auto begin = frameBegin_.load();
            if (timeout_ && begin != kNoFrame &&
                std::chrono::duration<double>(now.time_since_epoch() -
                                              std::chrono::steady_clock::duration(begin))
                        .count() > *timeout_) {
                timedOut_ = true;
                workspace_.Cancel();
            }
        }
    }

    pelmar::Workspace& workspace_;  // not owned
    std::optional<double> timeout_;  // seconds a frame may take
    // The steady clock's count when the frame in progress began, kNoFrame
    // between frames.
    std::atomic<std::chrono::steady_clock::rep> frameBegin_{kNoFrame};
    std::atomic<bool> timedOut_{false};  // the limit stopped the frame in progress
    std::atomic<bool> stopping_{false};  // the watchdog's thread returns
    std::thread thread_;                 // the watchdog's own
};

// "WxH" with whole numbers from 1 to MaxSide; an error text naming the
// option otherwise.
std::string ParseSize(const std::string& option, const std::string& text, int& width, int& height) {
    const auto cross = text.find('x');
    const auto readSide = [](std::string_view part, int& side) {
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), side);
        return error == std::errc() && end == part.data() + part.size() && side >= 1 &&
               side <= MaxSide;
    };
    if (cross == std::string::npos || !readSide(std::string_view(text).substr(0, cross), width) ||
        !readSide(std::string_view(text).substr(cross + 1), height)) {
        return option + ": expected WxH with whole numbers from 1 to " + std::to_string(MaxSide) +
               ", got '" + text + "'";
    }
    return {};
}

// A whole number from 0 to MaxFrames; an error text otherwise.
std::string ParseFrames(const std::string& text, std::optional<long long>& frames) {
    long long count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (error != std::errc() || end != text.data() + text.size() || count < 0 ||
        count > MaxFrames) {
        return "--frames: expected a whole number from 0 to " + std::to_string(MaxFrames) +
               ", got '" + text + "'";
    }
    frames = count;
    return {};
}

// 8 or 16; an error text otherwise.
std::string ParseBits(const std::string& text, int& bits) {
    if (text == "8" || text == "16") {
        bits = text == "8" ? 8 : 16;
        return {};
    }
    return "--bits: expected 8 or 16, got '" + text + "'";
}

// The strength of the normal map when none is given.
constexpr double DefaultNormalStrength = 4.0;

// text read whole as a number (no trailing text), or nothing.
std::optional<double> ReadNumber(std::string_view text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// A finite number into number; otherwise an error text: "OPTION: expected
// WANTED, got 'TEXT'".
std::string ParseFinite(const std::string& option, const std::string& wanted,
                        const std::string& text, std::optional<double>& number) {
    const std::optional<double> value = ReadNumber(text);
    if (!value || !std::isfinite(*value)) {
        return option + ": expected " + wanted + ", got '" + text + "'";
    }
    number = value;
    return {};
}

// A line on standard error, when it is a terminal, saying how far the work
// has come: frames or rows done, the share of the whole, the time left. It
// appears once the work has run half a second and looks like taking a
// second or more, is redrawn at most ten times a second, and is cleared at
// the end, so that short runs and runs into a pipe or a file show nothing.
// PELMAR_PROGRESS_AFTER_MS moves the half second (tests draw it at once).
class TProgressLine {
public:
    TProgressLine(long long frames, int rowsPerFrame)
        : frames_(frames),
          rowsPerFrame_(rowsPerFrame),
          total_(static_cast<double>(frames) * rowsPerFrame),
          terminal_(::isatty(STDERR_FILENO) == 1),
          begin_(Clock::now()) {
        if (const char* after = std::getenv("PELMAR_PROGRESS_AFTER_MS"); after != nullptr) {
            int milliseconds = 0;
            const std::string_view text(after);
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), milliseconds);
            if (error == std::errc() && end == text.data() + text.size() && milliseconds >= 0) {
                delay_ = std::chrono::milliseconds(milliseconds);
            }
        }
    }
    ~TProgressLine() { Clear(); }

    TProgressLine(const TProgressLine&) = delete;
    TProgressLine& operator=(const TProgressLine&) = delete;

    // rows more rows of the current frame are done.
    void AddRows(int rows) {
        rowsDone_ += rows;
        Show();
    }
    // The current frame is done.
    void EndFrame() {
        ++framesDone_;
        rowsDone_ = 0;
        Show();
    }
    // Removes the line, if it was drawn.
    void Clear() {
        if (drawn_) {
            std::cerr << "\r\033[K" << std::flush;
            drawn_ = false;
        }
    }

private:
    using Clock = std::chrono::steady_clock;

    void Show() {
        if (!terminal_ || total_ <= 0.0) {
            return;
        }
        const auto now = Clock::now();
        const double elapsed = std::chrono::duration<double>(now - begin_).count();
        const double done = static_cast<double>(framesDone_) * rowsPerFrame_ + rowsDone_;
        if (now - begin_ < delay_ || done <= 0.0 || done >= total_) {
            return;
        }
        const double left = elapsed / done * (total_ - done);
        if (!drawn_ && elapsed + left < 2.0 * std::chrono::duration<double>(delay_).count()) {
            return;  // nearly done: not worth a line
        }
        if (drawn_ && now - lastDrawn_ < std::chrono::milliseconds(100)) {
            return;
        }
        char line[160];
        const int percent = static_cast<int>(done * 100.0 / total_);
        const long long secondsLeft = std::llround(std::ceil(left));
        if (frames_ > 1) {
            std::snprintf(line, sizeof line, "frame %lld of %lld (%d%%), about %llds left",
                          std::min(framesDone_ + 1, frames_), frames_, percent, secondsLeft);
        } else {
            std::snprintf(line, sizeof line, "rows %lld of %d (%d%%), about %llds left", rowsDone_,
                          rowsPerFrame_, percent, secondsLeft);
        }
        std::cerr << "\r" << line << "\033[K" << std::flush;
        drawn_ = true;
        lastDrawn_ = now;
    }

    static constexpr std::chrono::milliseconds kDelay{500};

    long long frames_;
    int rowsPerFrame_;
    double total_;
    bool terminal_;
    Clock::time_point begin_;
    std::chrono::milliseconds delay_ = kDelay;
    long long framesDone_ = 0;
    long long rowsDone_ = 0;
    bool drawn_ = false;
    Clock::time_point lastDrawn_;
};

std::string FrameFileName(long long frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%04lld", frame);
    return name;
}

// How bad an exit status is, for several scripts: every problem is worse
// than success, and warnings are the mildest problem; among the others the
// lower status is the worse.
int WorseStatus(int a, int b) {
    const auto rank = [](int status) {
        return status == ExitOk ? 0 : status == ExitWarnings ? 1 : 100 - status;
    };
    return rank(b) > rank(a) ? b : a;
}

// The name a script has in reports and in the script's arguments: its path,
// or "-" for standard input.
std::string ScriptStem(const std::string& script) {
    if (script == "-") {
        return "stdin";
    }
    return fs::path(script).stem().string();
}

// One frame drawn as its images would be, in memory, for --time.
pelmar::RenderResult TimeFrame(const TOptions& options, pelmar::Workspace& workspace,
                               pelmar::TextureIndex texture, const pelmar::View& view) {
    const auto pixels = static_cast<std::size_t>(options.width) * options.height;
    pelmar::RenderResult result;
    const auto add = [&result](pelmar::RenderResult next) {
        next.warnings += result.warnings;
        if (result.Ok()) {
            result = std::move(next);
        }
    };
    if (options.bits == 16) {
        std::vector<std::uint16_t> colours(pixels * 3);
        add(workspace.RenderRgb16(texture, options.width, options.height, colours, view));
    } else {
        std::vector<std::uint8_t> colours(pixels * 4);
        add(workspace.RenderRgba8(texture, options.width, options.height, colours, view));
    }
    if (options.heightMap) {
        std::vector<std::uint16_t> heights(pixels);
        add(workspace.RenderHeight16(texture, options.width, options.height, heights, view));
    }
    if (options.normalStrength) {
        std::vector<std::uint8_t> normals(pixels * 3);
        add(workspace.RenderNormal8(texture, options.width, options.height, normals, view,
                                    *options.normalStrength));
    }
    return result;
}

// Makes the output folder; false, with the reason told, when there is none.
bool MakeOutFolder(const std::string& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    std::error_code statusError;
    if (fs::is_directory(folder, statusError)) {
        return true;
    }
    // A link to nothing: the folder would be made nowhere; say where it points.
    std::error_code linkError;
    if (fs::is_symlink(folder, linkError) && !fs::exists(folder, linkError)) {
        std::cerr << "pelmar-render: cannot make the folder '" << folder << "': it is a link to '"
                  << fs::read_symlink(folder, linkError).string() << "', which does not exist\n";
        return false;
    }
    if (!error) {
        error = statusError ? statusError : std::make_error_code(std::errc::not_a_directory);
    }
    std::cerr << "pelmar-render: cannot make the folder '" << folder << "': " << error.message()
              << '\n';
    return false;
}

// Renders one script's frames, as the viewer's first run and paint loop
// would, through the embedding API; the exit status of this script.
int RenderScript(const TOptions& options, const std::string& script, pelmar::Workspace& workspace,
                 TTextureFileNames& fileNames, TToolOutput& output, TWatchdog& watchdog) {
    // The script file must be a readable text file; the runner would report
    // a folder as an empty script and a binary file as a parse error. It is
    // read once, so that standard input, a named pipe or a process
    // substitution works.
    std::string text;
    if (const std::string problem = ReadScript(script, text); !problem.empty()) {
        std::cerr << "pelmar-render: " << problem << '\n';
        return ExitCannotRead;
    }

    // Run the script as the viewer's first run does. Warnings do not stop
    // it; they are counted from here on.
    const pelmar::RunResult run = workspace.RunString(text, {}, script);
    std::uint64_t warnings = run.warnings;
    switch (run.status) {
        case pelmar::RunStatus::Cancelled:  // only a signal cancels a run
            return ExitStopped;
        case pelmar::RunStatus::CannotOpen:
            return ExitCannotRead;
        case pelmar::RunStatus::ParseError:
        case pelmar::RunStatus::RunError:
            return ExitRunFailed;
        case pelmar::RunStatus::Completed:
            break;
    }
    // The viewer ends after a first run whose main returned 1.
    if (!run.Ok()) {
        std::cerr << "pelmar-render: " << script << ": main returned " << run.value << '\n';
        return ExitRunFailed;
    }
    const std::vector<std::string> names = workspace.TextureNames();
    if (names.empty()) {
        std::cerr << "pelmar-render: " << script << " declared no texture\n";
        return ExitNoTexture;
    }
    const auto indexOf = [&names](std::string_view name) -> std::optional<std::size_t> {
        const auto found = std::find(names.begin(), names.end(), name);
        if (found == names.end()) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(found - names.begin());
    };

    std::size_t index = indexOf("T_Stone1").value_or(0);
    if (options.texture) {
        const auto found = indexOf(*options.texture);
        if (!found) {
            std::cerr << "pelmar-render: no texture is named '" << ReportName(*options.texture)
                      << "'; the script declared: " << ListTextureNames(names) << '\n';
            return ExitUnknownTexture;
        }
        index = *found;
    }
    if (!options.timeOnly && !MakeOutFolder(options.outFolder)) {
        return ExitCannotWrite;
    }

    // One texture named: one frame of it, unless told otherwise. --each:
    // every texture once, in table order.
    const long long frames =
        options.each ? static_cast<long long>(names.size())
                     : options.frames.value_or(
                           options.texture ? 1LL : static_cast<long long>(names.size()));
    if (options.each) {
        index = 0;
    }
    const double zoom = options.zoom.value_or(workspace.Zoom());
    if (!std::isfinite(zoom) || zoom <= 0.0) {
        std::cerr << "pelmar-render: " << script << ": the script's zoom() is " << zoom
                  << ", not a finite number above 0; give --zoom\n";
        return ExitRunFailed;
    }
    pelmar::View view;
    view.zoom = zoom;
    view.viewerView = options.resolution;
    view.tile = options.tile;
    view.reference = options.reference;
    pelmar::PngFiles files;
    files.bits = options.bits;
    files.normalStrength = options.normalStrength.value_or(pelmar::Workspace::DefaultNormalStrength);
    std::vector<double> milliseconds;
    // --time draws each map in a pass of its own.
    const int passes = options.timeOnly ? 1 + (options.heightMap ? 1 : 0) +
                                              (options.normalStrength ? 1 : 0)
                                        : 1;
    TProgressLine progress(frames, options.height * passes);
    view.progress = [&progress](int rows) { progress.AddRows(rows); };
    for (long long frame = 0; frame < frames; ++frame) {
        if (gStopSignal != 0) {
            progress.Clear();
            return ExitStopped;
        }
        if (index >= names.size()) {
            index = 0;
        }
        const pelmar::TextureIndex texture{index};
        const auto begin = std::chrono::steady_clock::now();
        watchdog.BeginFrame();
        pelmar::RenderResult result;
        if (options.timeOnly) {
            // Drawn as the images would be, and not kept.
            result = TimeFrame(options, workspace, texture, view);
        } else {
            // The images of the frame: NAME.png or frameNNNN.png, and the
            // maps beside it as NAME-height.png and NAME-normal.png.
            const std::string stem =
                fileNames.Next(options.each ? names[index] : FrameFileName(frame));
            const std::string base = stem.substr(0, stem.size() - 4);
            const fs::path folder(options.outFolder);
            files.color = (folder / stem).string();
            files.height = options.heightMap ? (folder / (base + "-height.png")).string() : "";
            files.normal = options.normalStrength ? (folder / (base + "-normal.png")).string() : "";
            result = workspace.WritePng(texture, options.width, options.height, files, view);
        }
        const auto end = std::chrono::steady_clock::now();
        const bool timedOut = watchdog.EndFrame();
        warnings += result.warnings;
        if (result.status == pelmar::RenderStatus::Cancelled) {
            progress.Clear();
            if (gStopSignal != 0 || !timedOut) {
                return ExitStopped;
            }
            std::cerr << "pelmar-render: " << script << ": frame " << frame << " (texture \""
                      << ReportName(names[index]) << "\") took longer than the "
                      << *options.frameTimeout
                      << " seconds of --frame-timeout; no image of it was written\n";
            return ExitFrameTimeout;
        }
        if (result.status == pelmar::RenderStatus::PatternFailed) {
            progress.Clear();
            // Reported as the error of a run: the script failed, later.
            std::cerr << "pelmar-render: " << script << ": the pattern function of "
                      << "texture \"" << ReportName(names[index]) << "\" failed; no image of frame "
                      << frame << " was written\n";
            return ExitRunFailed;
        }
        if (result.status == pelmar::RenderStatus::CannotWrite) {
            progress.Clear();
            std::cerr << "pelmar-render: " << result.message << '\n';
            return ExitCannotWrite;
        }
        if (options.timeOnly) {
            milliseconds.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
        } else {
            progress.Clear();
            for (const std::string* path : {&files.color, &files.height, &files.normal}) {
                if (!path->empty()) {
                    std::cout << *path << ' ' << index << ' ' << names[index] << '\n';
                }
            }
            // Out at once, so that a run stopped later has listed every file
            // it wrote, also into a pipe; a list that cannot be written ends
            // the work, as nobody could learn what was written.
            if (!output.Flush()) {
                return ExitCannotWrite;
            }
        }
        progress.EndFrame();
        // The next frame lies one zoom step deeper.
        if (!options.each) {
            view.depth += zoom;
        }
        if (!options.texture || options.each) {
            ++index;
        }
    }
    progress.Clear();
    if (options.timeOnly) {
        double median = 0.0;
        if (!milliseconds.empty()) {
            std::sort(milliseconds.begin(), milliseconds.end());
            const std::size_t middle = milliseconds.size() / 2;
            median = milliseconds.size() % 2 == 1
                         ? milliseconds[middle]
                         : (milliseconds[middle - 1] + milliseconds[middle]) / 2.0;
        }
        char line[96];
        std::snprintf(line, sizeof line, "frames: %lld  ms/frame: %.3f\n", frames, median);
        std::cout << line;
    }
    std::cout << std::flush;
    if (warnings > 0) {
        std::cerr << "pelmar-render: " << warnings << (warnings == 1 ? " warning" : " warnings")
                  << " from the script or the renderer (see above); every frame was "
                  << (options.timeOnly ? "rendered" : "written") << '\n';
        return ExitWarnings;
    }
    return ExitOk;
}

// Every script in turn, each from the state of a new workspace; the worst
// of their statuses.
int Render(const TOptions& options, pelmar::Workspace& workspace, TToolOutput& output,
           TWatchdog& watchdog) {
    // The maps' names must not meet another texture's image either.
    std::vector<std::string> companions;
    if (options.heightMap) {
        companions.emplace_back("-height");
    }
    if (options.normalStrength) {
        companions.emplace_back("-normal");
    }
    TTextureFileNames fileNames(std::move(companions));
    int status = ExitOk;
    for (std::size_t k = 0; k < options.scripts.size(); ++k) {
        if (k > 0) {
            workspace.Reset();
            fileNames.StartScript(ScriptStem(options.scripts[k]));
        }
        const int scriptStatus =
            RenderScript(options, options.scripts[k], workspace, fileNames, output, watchdog);
        if (scriptStatus == ExitStopped) {
            return ExitStopped;
        }
        status = WorseStatus(status, scriptStatus);
    }
    return status;
}

int ToolMain(int argc, char** argv) {
    TToolOutput output("pelmar-render");
    // What standard output could not take decides the status over the rest.
    const auto finish = [&output](int status) { return output.Flush() ? status : ExitCannotWrite; };
    CLI::App app{"Runs a Pelmar script and renders its textures to PNG files.", "pelmar-render"};
    app.footer(Footer);
    TOptions options;
    std::optional<std::string> size;
    std::optional<std::string> resolution;
    std::optional<std::string> frames;
    std::optional<std::string> zoom;
    app.add_option("--out", options.outFolder,
                   "folder for the images, made if missing (default: .)")
        ->type_name("DIR");
    app.add_option("--frames", frames,
                   "number of frames (default: one per texture; 1 with --texture)")
        ->type_name("N");
    app.add_option("--texture", options.texture, "render this texture on every frame")
        ->type_name("NAME");
    app.add_option("--size", size, "image size in pixels at the zoom (default: 256x256)")
        ->type_name("WxH");
    app.add_option("--resolution", resolution,
                   "draw the viewer's 256x256 view at this size in pixels instead")
        ->type_name("WxH");
    app.add_option("--zoom", zoom, "texture units per pixel (default: 0.015)")->type_name("Z");
    app.add_option("--threads", options.threads, "rendering threads (default: all cores)")
        ->type_name("N")
        ->check(CLI::Range(1, pelmar::Workspace::MaxRenderThreads));
    app.add_flag("--reference", options.reference,
                 "render through the reference renderer (one thread, slow): the same images, "
                 "to compare the two renderers' pictures and times");
    std::optional<std::string> bits;
    app.add_option("--bits", bits,
                   "bits per channel: 8 (default) or 16, from the colours before packing, each "
                   "clamped to 0..1")
        ->type_name("N");
    app.add_flag("--tile", options.tile,
                 "make images that tile without a seam: the right edge runs on into the left, "
                 "the top into the bottom (four times the work; see below)");
    app.add_flag("--height-map", options.heightMap,
                 "also write DIR/NAME-height.png: the first layer's pattern value as 16-bit grey");
    bool normalMap = false;
    std::optional<std::string> normalStrength;
    app.add_flag("--normal-map", normalMap,
                 "[STRENGTH] also write DIR/NAME-normal.png: a tangent-space normal map of that "
                 "height, its slopes times STRENGTH (default: 4)");
    app.add_flag("--each", options.each,
                 "write every texture once, at depth 0, as DIR/NAME.png (see below)");
    app.add_flag("--time", options.timeOnly,
                 "render without writing images; print the median time of one frame");
    std::optional<std::string> frameTimeout;
    app.add_option("--frame-timeout", frameTimeout,
                   "stop a frame that takes longer than SECONDS and end with status 8 (default: "
                   "no limit)")
        ->type_name("SECONDS");
    app.add_option("SCRIPT", options.scripts,
                   "the scripts to run, each in turn from a fresh state; - reads one from "
                   "standard input")
        ->required();
    app.set_version_flag("--version", std::string("pelmar-render ") + pelmar::VersionText,
                         "print the version and exit");
    // --normal-map takes its strength only when a number follows it, so that
    // "--normal-map texture.inc" still names the script; --normal-map=TEXT
    // always gives it. The strength is taken out before the options are read.
    std::vector<std::string> arguments;
    for (int k = 1; k < argc; ++k) {
        const std::string_view argument(argv[k]);
        if (argument == "--") {
            arguments.insert(arguments.end(), argv + k, argv + argc);
            break;
        }
        if (argument.starts_with("--normal-map=")) {
            arguments.emplace_back("--normal-map");
            normalStrength = std::string(argument.substr(13));
        } else if (argument == "--normal-map" && k + 1 < argc && ReadNumber(argv[k + 1])) {
            arguments.emplace_back(argument);
            normalStrength = argv[++k];
        } else {
            arguments.emplace_back(argument);
        }
    }
    std::reverse(arguments.begin(), arguments.end());  // the option library reads them last first
    try {
        app.parse(arguments);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return finish(ExitOk);
    } catch (const CLI::CallForVersion& version) {
        std::cout << version.what() << '\n';
        return finish(ExitOk);
    } catch (const CLI::ParseError& e) {
        std::cerr << "pelmar-render: " << e.what() << " (see --help)\n";
        return ExitUsage;
    }
    // The values are read here rather than by the option library, so that
    // every bad value gets the same kind of one-line message.
    std::string valueError;
    if (std::count(options.scripts.begin(), options.scripts.end(), StandardInputName) > 1) {
        valueError = "standard input (-) can be read once: give - at most once (see --help)";
    } else if (options.reference && options.threads) {
        valueError =
            "--reference renders on one thread: --threads cannot be given with it (see --help)";
    } else if (options.each && (frames || options.texture)) {
        valueError =
            "--each writes every texture once: --frames and --texture cannot be given with it "
            "(see --help)";
    } else if (size && resolution) {
        valueError = "--size and --resolution cannot be given together (see --help)";
    } else if (resolution) {
        valueError = ParseSize("--resolution", *resolution, options.width, options.height);
        options.resolution = true;
    } else if (size) {
        valueError = ParseSize("--size", *size, options.width, options.height);
    }
    if (valueError.empty() && frames) {
        valueError = ParseFrames(*frames, options.frames);
    }
    if (valueError.empty() && zoom) {
        valueError = ParseFinite("--zoom", "a finite number above 0", *zoom, options.zoom);
        if (valueError.empty() && *options.zoom <= 0.0) {
            valueError = "--zoom: expected a finite number above 0, got '" + *zoom + "'";
        }
    }
    if (valueError.empty() && bits) {
        valueError = ParseBits(*bits, options.bits);
    }
    if (valueError.empty() && normalStrength) {
        valueError = ParseFinite("--normal-map", "a finite number as the strength", *normalStrength,
                                 options.normalStrength);
    }
    if (valueError.empty() && frameTimeout) {
        valueError = ParseFinite("--frame-timeout", "a finite number of seconds above 0",
                                 *frameTimeout, options.frameTimeout);
        if (valueError.empty() && *options.frameTimeout <= 0.0) {
            valueError = "--frame-timeout: expected a finite number of seconds above 0, got '" +
                         *frameTimeout + "'";
        }
    }
    if (valueError.empty() && normalMap && !options.normalStrength) {
        options.normalStrength = DefaultNormalStrength;
    }
    const TMemoryBudgetSetting memory = MemoryBudgetFromEnvironment();
    if (valueError.empty()) {
        valueError = memory.error;
    }
    if (!valueError.empty()) {
        std::cerr << "pelmar-render: " << valueError << '\n';
        return ExitUsage;
    }
    pelmar::Workspace workspace;
    if (memory.bytes) {
        workspace.SetMemoryBudget(*memory.bytes);
    }
    if (options.threads) {
        workspace.SetRenderThreads(*options.threads);
    }
    // A write past the file size limit fails with an error the tool
    // reports, instead of the signal ending the process mid-image.
    std::signal(SIGXFSZ, SIG_IGN);
    // SIGINT and SIGTERM stop the frame in progress rather than the process
    // at once, so that its unfinished images are removed as a failed write's
    // are; a program that started the tool with them ignored keeps that.
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            struct sigaction stop {};
            stop.sa_handler = &NoteStopSignal;
            sigemptyset(&stop.sa_mask);
            sigaction(signal, &stop, nullptr);
        }
    }
    int status = ExitOk;
    try {
        TWatchdog watchdog(workspace, options.frameTimeout);
        status = Render(options, workspace, output, watchdog);
    } catch (const pelmar::Error& error) {
        // What the machine could not give (memory for a picture, a thread).
        std::cerr << "pelmar-render: " << error.what() << '\n';
        return ExitRunFailed;
    }
    if (status == ExitStopped) {
        // What was written is listed; then the end the signal asked for.
        (void)output.Flush();
        const int signal = gStopSignal;
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return 128 + signal;
    }
    return finish(status);
}

}  // namespace

}  // namespace pelmar

int main(int argc, char** argv) {
    return pelmar::ToolMain(argc, argv);
}
