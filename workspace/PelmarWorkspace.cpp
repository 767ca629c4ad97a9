// The embedding API (include/pelmar) over the workspace.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iostream>
#include <new>
#include <limits>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pelmar/Workspace.h"
#include "pelmar/Version.h"
#include "platform/TMessageBox.h"
#include "texture/RenderTexture.h"
#include "texture/TPreparedColorMap.h"
#include "texture/TTextureEntry.h"
#include "texture/TVector3.h"
#include "workspace/TWorkspace.h"

namespace pelmar {

namespace {

// The program name a script sees first among its arguments.
constexpr const char* kProgramName = "pelmar";

// The message boxes of the workspace, handed to the caller's handler.
class TForwardedBoxes final : public TMessageBoxHandler {
public:
    explicit TForwardedBoxes(MessageHandler& handler) : handler_(handler) {}

    void Show(const std::string& caption, const std::string& text) override {
        handler_.Show(caption, text, {});
    }
    void ShowWithDetail(const std::string& caption, const std::string& text,
                        const std::string& detail) override {
        handler_.Show(caption, text, detail);
    }

private:
    MessageHandler& handler_;  // not owned
};

RunStatus StatusOf(TRunEnd end) {
    switch (end) {
        case TRunEnd::Completed:
            return RunStatus::Completed;
        case TRunEnd::ParseError:
            return RunStatus::ParseError;
        case TRunEnd::RunError:
            return RunStatus::RunError;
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
        list.push_back(word.data());
    }
    list.push_back(nullptr);
    return list;
}

// A colour component as a float: a value beyond the float range, an
// infinity included, becomes the largest float of its sign (a script's filters may multiply
// colours past it); NaN stays NaN.
float ToFloat(double value) {
    constexpr double kLargest = std::numeric_limits<float>::max();
    if (value > kLargest) {
        return std::numeric_limits<float>::max();
    }
    if (value < -kLargest) {
        return std::numeric_limits<float>::lowest();
    }
    return static_cast<float>(value);
}

// Runs work, turning the failures that are no mistake of the caller's into
// the API's one exception type: no memory for a picture or a run's parts,
// no thread for a run.
template <typename TWork>
auto Guarded(TWork work) -> decltype(work()) {
    try {
        return work();
    } catch (const Error&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw Error("out of memory");
    } catch (const std::exception& error) {
        throw Error(error.what());
    }
}

}  // namespace

Error::~Error() = default;

const char* LibraryVersion() noexcept {
    return VersionText;
}

struct Workspace::State {
    TWorkspace workspace;
    std::ostream* errors = &std::cerr;  // not owned
    std::unique_ptr<TForwardedBoxes> boxes;  // owned; null: boxes as lines on errors

    void ApplyReports() {
        workspace.SetReports(boxes != nullptr ? TReportSink(*boxes, *errors)
                                              : TReportSink(*errors));
    }

    RunResult Finish(const TRunOutcome& outcome, std::string file, std::uint64_t warningsBefore) {
        RunResult result;
        result.status = StatusOf(outcome.end);
        result.value = outcome.value;
        result.file = std::move(file);
        const TRunReport& report = workspace.LastReport();
        result.message = report.message;
        result.line = report.line;
        result.detail = report.detail;
        result.warnings = workspace.Textures().WarningCount() - warningsBefore;
        return result;
    }

    // The entry called name, or Error.
    const TTextureEntry& Entry(std::string_view name) const {
        const TTextureEntry* entry = workspace.Textures().Table().Find(name);
        if (entry == nullptr) {
            throw Error("no texture is named '" + ReportName(name) + "'");
        }
        return *entry;
    }

    // Checks the sides and the buffer for a picture of channels values a
    // pixel; the pixels of width x height.
    static std::size_t CheckPicture(int width, int height, std::size_t given,
                                    std::size_t channels) {
        if (width < 1 || width > MaxSide || height < 1 || height > MaxSide) {
            throw Error("a picture is 1 to " + std::to_string(MaxSide) +
                        " pixels on each side, not " + std::to_string(width) + " x " +
                        std::to_string(height));
        }
        const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        if (given / channels < pixels) {
            throw Error("the buffer holds " + std::to_string(given) + " values; a " +
                        std::to_string(width) + " x " + std::to_string(height) +
                        " picture needs " + std::to_string(pixels * channels));
        }
        return pixels;
    }

    // The first point and the steps of a picture centred as the viewer
    // centres its frames, bottom row first as the renderer draws it.
    struct TPlane {
        TVector3 start;
        TVector3 columnStep;
        TVector3 rowStep;
    };
    TPlane PlaneOf(int width, int height, const View& view) const {
        const double zoom = view.zoom > 0.0 ? view.zoom : workspace.Textures().Zoom();
        return {TVector3{-(width / 2) * zoom, -(height / 2) * zoom, view.depth},
                TVector3{zoom, 0.0, 0.0}, TVector3{0.0, zoom, 0.0}};
    }
};

Workspace::Workspace() : state_(std::make_unique<State>()) {}
Workspace::~Workspace() = default;
Workspace::Workspace(Workspace&&) noexcept = default;
Workspace& Workspace::operator=(Workspace&&) noexcept = default;

void Workspace::SetOutput(std::ostream& output) {
    state_->workspace.SetOutput(output);
}

void Workspace::SetInput(std::istream& input) {
    state_->workspace.SetInput(input);
}

void Workspace::SetErrors(std::ostream& errors) {
    state_->errors = &errors;
    state_->ApplyReports();
}

void Workspace::SetMessageHandler(MessageHandler* handler) {
    state_->boxes = handler != nullptr ? std::make_unique<TForwardedBoxes>(*handler) : nullptr;
    state_->ApplyReports();
}

void Workspace::SetStepBudget(std::uint64_t steps) {
    TRunLimits limits = state_->workspace.Limits();
    limits.evaluationSteps = steps;
    state_->workspace.SetLimits(limits);
}

void Workspace::SetRenderThreads(int count) {
    state_->workspace.Renderer().SetThreadCount(count < 0 ? 0 : count);
}

RunResult Workspace::RunFile(const std::string& path, const std::vector<std::string>& arguments) {
    return Guarded([&] {
        std::vector<std::string> words{kProgramName, path};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv = ArgumentList(words);
        const std::uint64_t warningsBefore = state_->workspace.Textures().WarningCount();
        const TRunOutcome outcome =
            state_->workspace.Run(static_cast<int>(words.size()), argv.data());
        return state_->Finish(outcome, path, warningsBefore);
    });
}

RunResult Workspace::RunString(std::string_view source, const std::vector<std::string>& arguments,
                               const std::string& name) {
    return Guarded([&] {
        std::vector<std::string> words{kProgramName, name};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv = ArgumentList(words);
        std::istringstream input{std::string(source)};
        const std::uint64_t warningsBefore = state_->workspace.Textures().WarningCount();
        const TRunOutcome outcome =
            state_->workspace.RunSource(input, static_cast<int>(words.size()), argv.data());
        return state_->Finish(outcome, name, warningsBefore);
    });
}

std::vector<std::string> Workspace::TextureNames() const {
    const TTextureTable& table = state_->workspace.Textures().Table();
    std::vector<std::string> names;
    names.reserve(table.Count());
    for (std::size_t i = 0; i < table.Count(); ++i) {
        names.push_back(table.EntryName(i));
    }
    return names;
}

double Workspace::Zoom() const {
    return state_->workspace.Textures().Zoom();
}

void Workspace::SetZoom(double zoom) {
    state_->workspace.Textures().SetZoom(zoom);
}

bool Workspace::RenderRgba8(std::string_view name, int width, int height,
                            std::span<std::uint8_t> pixels, const View& view) {
    return Guarded([&] {
        const TTextureEntry& entry = state_->Entry(name);
        const std::size_t count = State::CheckPicture(width, height, pixels.size(), 4);
        TTextureModel& textures = state_->workspace.Textures();
        const State::TPlane plane = state_->PlaneOf(width, height, view);
        std::vector<std::uint32_t> frame(count);
        if (!state_->workspace.Renderer().Render(plane.start, plane.columnStep, plane.rowStep,
                                                 entry, frame, width, height,
                                                 textures.Warnings())) {
            return false;  // refused, and reported
        }
        // The renderer draws the bottom row first; a picture starts at the top.
        const auto columns = static_cast<std::size_t>(width);
        const auto rows = static_cast<std::size_t>(height);
        for (std::size_t y = 0; y < rows; ++y) {
            const std::uint32_t* source = frame.data() + (rows - 1 - y) * columns;
            std::uint8_t* target = pixels.data() + y * columns * 4;
            for (std::size_t x = 0; x < columns; ++x) {
                const std::uint32_t pixel = source[x];
                target[4 * x] = static_cast<std::uint8_t>(pixel >> 16);
                target[4 * x + 1] = static_cast<std::uint8_t>(pixel >> 8);
                target[4 * x + 2] = static_cast<std::uint8_t>(pixel);
                target[4 * x + 3] = 255;
            }
        }
        return true;
    });
}

bool Workspace::RenderRgbFloat(std::string_view name, int width, int height,
                               std::span<float> pixels, const View& view) {
    return Guarded([&] {
        const TTextureEntry& entry = state_->Entry(name);
        const std::size_t count = State::CheckPicture(width, height, pixels.size(), 3);
        const State::TPlane plane = state_->PlaneOf(width, height, view);
        std::vector<TRenderColor> frame(count);
        if (!RenderTextureColors(plane.start, plane.columnStep, plane.rowStep, entry, frame, width,
                                 height, state_->workspace.Textures().Warnings())) {
            return false;
        }
        const auto columns = static_cast<std::size_t>(width);
        const auto rows = static_cast<std::size_t>(height);
        for (std::size_t y = 0; y < rows; ++y) {
            const TRenderColor* source = frame.data() + (rows - 1 - y) * columns;
            float* target = pixels.data() + y * columns * 3;
            for (std::size_t x = 0; x < columns; ++x) {
                target[3 * x] = ToFloat(source[x].red);
                target[3 * x + 1] = ToFloat(source[x].green);
                target[3 * x + 2] = ToFloat(source[x].blue);
            }
        }
        return true;
    });
}

}  // namespace pelmar
