// The embedding API (include/pelmar) over the workspace.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pelmar/Version.h"
#include "pelmar/Workspace.h"
#include "platform/TMessageBox.h"
#include "texture/TTextureEntry.h"
#include "texture/TTextureRenderer.h"
#include "texture/TVector3.h"
#include "workspace/TFrameExport.h"
#include "workspace/TWorkspace.h"

namespace pelmar {

namespace {

// The program name a script sees first among its arguments.
constexpr const char* kProgramName = "pelmar";

// The side of the viewer's window: View::viewerView draws this view.
constexpr int kViewerSide = 256;

static_assert(Workspace::MaxRenderThreads == kMaxRenderThreads);
static_assert(Workspace::DefaultMemoryBudget == TMemoryBudget::kDefaultBytes);

// The message boxes of the workspace, handed to the caller's handler. A
// handler that throws must not unwind through the run (which may execute on
// a thread of its own): the first failure is kept and the call of the
// workspace that showed the box throws it as Error once its work is done.
class TForwardedBoxes final : public TMessageBoxHandler {
public:
    explicit TForwardedBoxes(MessageHandler& handler) : handler_(handler) {}

    void Show(const std::string& caption, const std::string& text) override {
        ShowWithDetail(caption, text, {});
    }
    void ShowWithDetail(const std::string& caption, const std::string& text,
                        const std::string& detail) override {
        try {
            handler_.Show(caption, text, detail);
        } catch (const Error& error) {
            Keep(error.what());
        } catch (const std::exception& error) {
            Keep(std::string("the message handler failed: ") + error.what());
        } catch (...) {
            Keep("the message handler failed with an exception that is not a std::exception");
        }
    }

    // The first failure since the last call, which forgets it; empty for none.
    [[nodiscard]] std::string TakeFailure() {
        const std::lock_guard lock(mutex_);
        return std::exchange(failure_, {});
    }

private:
    void Keep(std::string failure) noexcept {
        const std::lock_guard lock(mutex_);
        if (failure_.empty()) {
            failure_ = std::move(failure);
        }
    }

    MessageHandler& handler_;  // not owned
    std::mutex mutex_;         // guards failure_
    std::string failure_;      // the first failure not yet thrown
};

RunStatus StatusOf(TRunEnd end) {
    switch (end) {
        case TRunEnd::Completed:
            return RunStatus::Completed;
        case TRunEnd::ParseError:
            return RunStatus::ParseError;
        case TRunEnd::RunError:
            return RunStatus::RunError;
        case TRunEnd::Cancelled:
            return RunStatus::Cancelled;
        case TRunEnd::Usage:
        case TRunEnd::CannotOpen:
            break;
    }
    return RunStatus::CannotOpen;
}

// The arguments a script sees: the program, the script's name, the rest.
// The strings are kept by the caller; the pointers refer to them.
std::vector<char*> ArgumentList(std::vector<std::string>& words) {
    std::vector<char*> list;
    list.reserve(words.size() + 1);
    for (std::string& word : words) {
        // The pointer leads into the string itself, so words must neither grow nor have its
        // strings changed while the list is in use.
        list.push_back(word.data());
    }
    // The closing null follows the argv convention and is not part of the count: a script with two
    // arguments has 4 words and a list of 5 pointers.
    list.push_back(nullptr);
    return list;
}

// A number for a message: as the tools print numbers given to them.
std::string NumberText(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// The layout of one picture of a render call, and its buffer's size check.
struct TPictureKind {
    bool color = true;       // the colour image, else a map
    int bits = 8;            // of the colour image: 8, 16 or 32 (floats)
    bool height = false;     // the height map
    bool normal = false;     // the normal map
    std::size_t values = 4;  // values a pixel in the caller's buffer
    std::size_t valueBytes = 1;
};

}  // namespace

Error::~Error() = default;

MessageHandler::~MessageHandler() = default;

const char* LibraryVersion() noexcept {
    return VersionText;
}

struct Workspace::State {
    TWorkspace workspace;
    std::ostream* errors = &std::cerr;       // not owned
    std::unique_ptr<TForwardedBoxes> boxes;  // owned; null: boxes as lines on errors
    // A call is in progress: its message handler may not use the workspace.
    std::atomic<bool> busy{false};

    void ApplyReports() {
        // The sink is rebuilt whole from both fields, so setting the error stream keeps the
        // handler and setting the handler keeps the stream.
        workspace.SetReports(boxes != nullptr ? TReportSink(*boxes, *errors)
                                              : TReportSink(*errors));
    }

    // Runs one call of the API: refuses a call from the workspace's own
    // handler, turns the failures that are no mistake of the caller's into
    // the API's one exception type (no memory for a picture or a run's
    // parts, no thread for a run), and throws what the handler threw.
    template <typename TWork>
    auto Call(TWork work) -> decltype(work()) {
        if (busy.exchange(true)) {
            throw Error(
                "the workspace is in use: its message handler may not call it while it shows "
                "a box");
        }
        // Cancel stops this call only: the token is armed for it alone.
        TCancelToken& cancel = workspace.CancelToken();
        cancel.Arm();
        struct TDone {
            std::atomic<bool>& busy;
            TCancelToken& cancel;
            ~TDone() {
                cancel.Disarm();
                busy = false;
            }
        } const done{busy, cancel};
        try {
            auto result = work();
            ThrowHandlerFailure();
            return result;
        } catch (const Error&) {
            throw;
        } catch (const std::bad_alloc&) {
            throw Error("out of memory");
        } catch (const std::exception& error) {
            throw Error(error.what());
        }
    }

    void ThrowHandlerFailure() {
        if (boxes != nullptr) {
            if (std::string failure = boxes->TakeFailure(); !failure.empty()) {
                throw Error(failure);
            }
        }
    }

    // Keeps the warnings' texts from here on; Finish takes them.
    void StartWarnings() {
        TTextureModel& textures = workspace.Textures();
        warningsBefore = textures.WarningCount();
        textures.Warnings().KeepTexts(MaxWarningTexts);
    }
    template <typename TResult>
    void FinishWarnings(TResult& result) {
        TTextureModel& textures = workspace.Textures();
        result.warnings = textures.WarningCount() - warningsBefore;
        result.warningTexts = textures.Warnings().TakeTexts();
    }

    RunResult Finish(const TRunOutcome& outcome, std::string file) {
        RunResult result;
        result.status = StatusOf(outcome.end);
        result.value = outcome.value;
        result.file = std::move(file);
        const TRunReport& report = workspace.LastReport();
        result.message = report.message;
        result.line = report.line;
        result.detail = report.detail;
        FinishWarnings(result);
        return result;
    }

    // The entry the reference names, or Error.
    const TTextureEntry& Entry(const TextureRef& texture) const {
        const TTextureTable& table = workspace.Textures().Table();
        if (texture.ByIndex()) {
            if (texture.Index() >= table.Count()) {
                throw Error("no texture has the index " + std::to_string(texture.Index()) +
                            "; the last run declared " + std::to_string(table.Count()));
            }
            return table.Entry(texture.Index());
        }
        const TTextureEntry* entry = table.Find(texture.Name());
        if (entry == nullptr) {
            throw Error("no texture is named '" + ReportName(texture.Name()) + "'");
        }
        return *entry;
    }

    // Checks the sides of a picture.
    static void CheckSides(int width, int height) {
        if (width < 1 || width > MaxSide || height < 1 || height > MaxSide) {
            throw Error("a picture is 1 to " + std::to_string(MaxSide) +
                        " pixels on each side, not " + std::to_string(width) + " x " +
                        std::to_string(height));
        }
    }

    // Checks the sides and the buffer for a picture of values a pixel.
    static void CheckPicture(int width, int height, std::size_t given, std::size_t values) {
        CheckSides(width, height);
        const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        if (given / values < pixels) {
            throw Error("the buffer holds " + std::to_string(given) + " values; a " +
                        std::to_string(width) + " x " + std::to_string(height) +
                        " picture needs " + std::to_string(pixels * values));
        }
    }

    // How a frame of width x height pixels is drawn for the view.
    TExportSettings Settings(int width, int height, const View& view) {
        if (!std::isfinite(view.zoom)) {
            throw Error("the view's zoom must be a finite number, not " + NumberText(view.zoom));
        }
        if (!std::isfinite(view.depth)) {
            throw Error("the view's depth must be a finite number, not " + NumberText(view.depth));
        }
        const double zoom = view.zoom > 0.0 ? view.zoom : workspace.Textures().Zoom();
        TExportSettings settings;
        settings.width = width;
        settings.height = height;
        settings.spacing =
            view.viewerView ? zoom * kViewerSide / static_cast<double>(std::min(width, height))
                            : zoom;
        settings.viewSpacing = zoom;
        settings.reference = view.reference;
        settings.tile = view.tile;
        settings.threads = workspace.Renderer().ThreadCount();
        return settings;
    }

    // The frame's first point: centred as the viewer centres its frames,
    // the bottom row first as the renderer draws it.
    static TVector3 Start(const TExportSettings& settings, const View& view) {
        return TVector3{-(settings.width / 2) * settings.spacing,
                        -(settings.height / 2) * settings.spacing, view.depth};
    }

    // Draws one frame with the settings into the sinks (or the paths); the
    // result says how it came out.
    RenderResult Export(const TTextureEntry& entry, const TExportSettings& settings,
                        const View& view, const TExportSinks* sinks, const TExportPaths* paths) {
        StartWarnings();
        TTextureModel& textures = workspace.Textures();
        TFrameExport exporter(settings, workspace.Renderer(), textures.Warnings());
        std::string error;
        const bool ok = sinks != nullptr
                            ? exporter.Export(entry, Start(settings, view), *sinks, view.progress,
                                              error)
                            : exporter.Export(entry, Start(settings, view), paths, view.progress,
                                              error);
        RenderResult result;
        result.texture = entry.name;
        if (exporter.Cancelled()) {
            result.status = RenderStatus::Cancelled;
            result.message = "the picture was cancelled";
        } else if (exporter.PatternFailed()) {
            const TTextureWarnings::TFailureRecord record =
                textures.Warnings().LastPatternFailure();
            result.status = RenderStatus::PatternFailed;
            result.message = record.failure.message;
            result.line = record.failure.line;
            result.detail = record.failure.detail;
            result.layer = static_cast<int>(record.site.layer) + 1;
            result.atPoint = record.site.atPoint;
            result.point = Point{record.site.point.x, record.site.point.y, record.site.point.z};
        } else if (!ok) {
            result.status = RenderStatus::CannotWrite;
            result.message = error;
        } else if (exporter.Refused()) {
            result.status = RenderStatus::Refused;
        }
        FinishWarnings(result);
        return result;
    }

    // A picture into the caller's buffer of bytes (as many as given): drawn
    // aside, and copied only when it is complete, so that a refused frame or
    // a failing pattern function leaves the buffer as it was.
    RenderResult Picture(const TextureRef& texture, int width, int height, const View& view,
                         const TPictureKind& kind, void* buffer, std::size_t given,
                         double strength = Workspace::DefaultNormalStrength) {
        const TTextureEntry& entry = Entry(texture);
        CheckPicture(width, height, given, kind.values);
        TExportSettings settings = Settings(width, height, view);
        if (kind.normal && !std::isfinite(strength)) {
            throw Error("the normal map's strength must be a finite number, not " +
                        NumberText(strength));
        }
        settings.layout = TSampleLayout::Memory;
        settings.color = kind.color;
        settings.bits = kind.bits;
        settings.heightMap = kind.height;
        if (kind.normal) {
            settings.normalStrength = strength;
        }
        const std::size_t bytes = static_cast<std::size_t>(width) *
                                  static_cast<std::size_t>(height) * kind.values * kind.valueBytes;
        std::vector<std::uint8_t> aside(bytes);
        TBufferRows rows(aside);
        TExportSinks sinks;
        (kind.color ? sinks.color : kind.height ? sinks.height : sinks.normal) = &rows;
        RenderResult result = Export(entry, settings, view, &sinks, nullptr);
        if (result.Ok()) {
            std::memcpy(buffer, aside.data(), bytes);
        }
        return result;
    }

    std::uint64_t warningsBefore = 0;  // the warning count when the call began
};

Workspace::Workspace() : state_(std::make_unique<State>()) {}
Workspace::~Workspace() = default;
// A move leaves the source with a null state_, so afterwards it may only be destroyed or assigned
// to.
Workspace::Workspace(Workspace&&) noexcept = default;
Workspace& Workspace::operator=(Workspace&&) noexcept = default;

Workspace::State& Workspace::Live() const {
    if (state_ == nullptr) {
        throw Error("the workspace was moved from: it has no state (assign a workspace to it)");
    }
    return *state_;
}

void Workspace::SetOutput(std::ostream& output) {
    State& state = Live();
    state.Call([&] {
        state.workspace.SetOutput(output);
        return 0;
    });
}

void Workspace::SetInput(std::istream& input) {
    State& state = Live();
    state.Call([&] {
        state.workspace.SetInput(input);
        return 0;
    });
}

void Workspace::SetErrors(std::ostream& errors) {
    State& state = Live();
    state.Call([&] {
        state.errors = &errors;
        state.ApplyReports();
        return 0;
    });
}

void Workspace::SetMessageHandler(MessageHandler* handler) {
    State& state = Live();
    state.Call([&] {
        state.boxes = handler != nullptr ? std::make_unique<TForwardedBoxes>(*handler) : nullptr;
        state.ApplyReports();
        return 0;
    });
}

void Workspace::SetStepBudget(std::uint64_t steps) {
    State& state = Live();
    state.Call([&] {
        TRunLimits limits = state.workspace.Limits();
        limits.evaluationSteps = steps;
        state.workspace.SetLimits(limits);
        return 0;
    });
}

void Workspace::SetMemoryBudget(std::uint64_t bytes) {
    State& state = Live();
    state.Call([&] {
        TRunLimits limits = state.workspace.Limits();
        limits.memoryBytes = bytes;
        state.workspace.SetLimits(limits);
        return 0;
    });
}

void Workspace::SetRenderThreads(int count) {
    State& state = Live();
    state.Call([&] {
        state.workspace.Renderer().SetThreadCount(count < 0 ? 0 : count);
        return 0;
    });
}

RunResult Workspace::RunFile(const std::string& path, const std::vector<std::string>& arguments) {
    State& state = Live();
    return state.Call([&] {
        std::vector<std::string> words{kProgramName, path};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv = ArgumentList(words);
        state.StartWarnings();
        const TRunOutcome outcome =
            state.workspace.Run(static_cast<int>(words.size()), argv.data());
        return state.Finish(outcome, path);
    });
}

RunResult Workspace::RunString(std::string_view source, const std::vector<std::string>& arguments,
                               const std::string& name) {
    State& state = Live();
    return state.Call([&] {
        std::vector<std::string> words{kProgramName, name};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv = ArgumentList(words);
        std::istringstream input{std::string(source)};
        state.StartWarnings();
        const TRunOutcome outcome =
            state.workspace.RunSource(input, static_cast<int>(words.size()), argv.data());
        return state.Finish(outcome, name);
    });
}

void Workspace::Cancel() noexcept {
    if (state_ != nullptr) {
        (void)state_->workspace.CancelToken().Cancel();
    }
}

void Workspace::Reset() {
    State& state = Live();
    state.Call([&] {
        state.workspace.Reset();
        return 0;
    });
}

std::vector<std::string> Workspace::TextureNames() const {
    State& state = Live();
    return state.Call([&] {
        const TTextureTable& table = state.workspace.Textures().Table();
        std::vector<std::string> names;
        names.reserve(table.Count());
        for (std::size_t i = 0; i < table.Count(); ++i) {
            names.push_back(table.EntryName(i));
        }
        return names;
    });
}

std::size_t Workspace::TextureCount() const {
    State& state = Live();
    return state.Call([&] { return state.workspace.Textures().Table().Count(); });
}

double Workspace::Zoom() const {
    State& state = Live();
    return state.Call([&] { return state.workspace.Textures().Zoom(); });
}

void Workspace::SetZoom(double zoom) {
    State& state = Live();
    state.Call([&] {
        if (!std::isfinite(zoom) || zoom <= 0.0) {
            throw Error("the zoom must be a finite number above 0, not " + NumberText(zoom));
        }
        state.workspace.Textures().SetZoom(zoom);
        return 0;
    });
}

RenderResult Workspace::RenderRgba8(TextureRef texture, int width, int height,
                                    Span<std::uint8_t> pixels, const View& view) {
    State& state = Live();
    return state.Call([&] {
        return state.Picture(texture, width, height, view, TPictureKind{true, 8, false, false, 4, 1},
                             pixels.data(), pixels.size());
    });
}

RenderResult Workspace::RenderRgb16(TextureRef texture, int width, int height,
                                    Span<std::uint16_t> pixels, const View& view) {
    State& state = Live();
    return state.Call([&] {
        return state.Picture(texture, width, height, view,
                             TPictureKind{true, 16, false, false, 3, sizeof(std::uint16_t)},
                             pixels.data(), pixels.size());
    });
}

RenderResult Workspace::RenderRgbFloat(TextureRef texture, int width, int height,
                                       Span<float> pixels, const View& view) {
    State& state = Live();
    return state.Call([&] {
        return state.Picture(texture, width, height, view,
                             TPictureKind{true, 32, false, false, 3, sizeof(float)},
                             pixels.data(), pixels.size());
    });
}

RenderResult Workspace::RenderHeight16(TextureRef texture, int width, int height,
                                       Span<std::uint16_t> heights, const View& view) {
    State& state = Live();
    return state.Call([&] {
        return state.Picture(texture, width, height, view,
                             TPictureKind{false, 8, true, false, 1, sizeof(std::uint16_t)},
                             heights.data(), heights.size());
    });
}

RenderResult Workspace::RenderNormal8(TextureRef texture, int width, int height,
                                      Span<std::uint8_t> normals, const View& view,
                                      double strength) {
    State& state = Live();
    return state.Call([&] {
        return state.Picture(texture, width, height, view,
                             TPictureKind{false, 8, false, true, 3, 1}, normals.data(),
                             normals.size(), strength);
    });
}

RenderResult Workspace::WritePng(TextureRef texture, int width, int height, const PngFiles& files,
                                 const View& view) {
    State& state = Live();
    return state.Call([&] {
        const TTextureEntry& entry = state.Entry(texture);
        State::CheckSides(width, height);
        if (files.color.empty() && files.height.empty() && files.normal.empty()) {
            throw Error("no file is named: give the picture's, the height map's or the normal "
                        "map's path");
        }
        if (files.bits != 8 && files.bits != 16) {
            throw Error("a picture has 8 or 16 bits a channel, not " +
                        std::to_string(files.bits));
        }
        if (!files.normal.empty() && !std::isfinite(files.normalStrength)) {
            throw Error("the normal map's strength must be a finite number, not " +
                        NumberText(files.normalStrength));
        }
        TExportSettings settings = state.Settings(width, height, view);
        settings.color = !files.color.empty();
        settings.bits = files.bits;
        settings.heightMap = !files.height.empty();
        if (!files.normal.empty()) {
            settings.normalStrength = files.normalStrength;
        }
        const TExportPaths paths{files.color, files.height, files.normal};
        return state.Export(entry, settings, view, nullptr, &paths);
    });
}

}  // namespace pelmar
