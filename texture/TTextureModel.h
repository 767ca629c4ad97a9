#pragma once

#include <cstdint>
#include <string>

#include "platform/TMessageBox.h"
#include "texture/TTextureBuilder.h"
#include "texture/TTextureTable.h"
#include "texture/TTextureWarnings.h"

namespace pelmar {

// The zoom factor a model starts with, and the one the viewer's keypad '*'
// goes back to: the distance in texture space between neighbouring pixels.
inline constexpr double DefaultZoomFactor = 0.015;

// Everything the texture side keeps for one line of script runs: the table
// of declared textures, the building state the texture object assembles
// them in, the zoom factor and the warnings with the sink they are shown
// through. Two models share nothing, so two lines of runs, also on two
// threads at once, cannot see each other's textures.
//
// Reset starts a new run; the zoom factor, the warning count and the parts
// of the building state that TTextureBuilder::Reset keeps carry over, as
// scripts and tools expect. Not thread-safe, except that the warnings may be
// shown from render threads while nothing else changes the model.
class TTextureModel final {
public:
    // Warnings to standard error.
    TTextureModel() = default;
    explicit TTextureModel(const TReportSink& reports) : warnings_(reports) {}

    TTextureModel(const TTextureModel&) = delete;
    TTextureModel& operator=(const TTextureModel&) = delete;

    [[nodiscard]] TTextureTable& Table() noexcept { return table_; }
    [[nodiscard]] const TTextureTable& Table() const noexcept { return table_; }

    [[nodiscard]] TTextureBuilder& Builder() noexcept { return builder_; }
    [[nodiscard]] const TTextureBuilder& Builder() const noexcept { return builder_; }

    [[nodiscard]] double Zoom() const noexcept { return zoom_; }
    void SetZoom(double zoom) noexcept { zoom_ = zoom; }

    // The warnings of the texture object and of the renderer.
    [[nodiscard]] TTextureWarnings& Warnings() noexcept { return warnings_; }
    [[nodiscard]] const TTextureWarnings& Warnings() const noexcept { return warnings_; }
    void ShowWarning(const std::string& caption, const std::string& text,
                     const std::string& detail) {
        warnings_.Show(caption, text, detail);
    }
    [[nodiscard]] std::uint64_t WarningCount() const noexcept { return warnings_.Count(); }

    // Where warnings and other texture messages are shown.
    void SetReports(const TReportSink& reports) { warnings_.SetReports(reports); }
    [[nodiscard]] const TReportSink& Reports() const noexcept { return warnings_.Reports(); }

    // The reset done at the start of every script run: empties the table and
    // resets the building state (TTextureBuilder::Reset).
    void Reset();

    // Back to a new model, the state that Reset keeps included: no textures,
    // the building state as made, the default zoom. The warnings go on
    // counting, through the same sink.
    void Restart();

private:
    TTextureTable table_;              // owned; filled by declare, read by the viewer
    TTextureBuilder builder_;          // owned; the texture being assembled
    double zoom_ = DefaultZoomFactor;  // texture units per pixel
    TTextureWarnings warnings_;        // owned; counted, shown through their sink
};

}  // namespace pelmar
