#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TMessageBox.h"
#include "texture/TPatternFunction.h"

namespace pelmar {

class TTextureTable;

// Complaints of the texture functions and the renderer that do not stop a
// script: a texture name that is not declared, a colour with no register
// free, a pigment without a pattern. Each is shown in a message box with its
// fixed text through the sink given; the detail (one line, the thing
// complained of named) goes under it and to the sink's error stream. The
// count lets a tool tell a run that raised any of them from a clean one.
//
// Show may be called from several threads at once (the count is atomic);
// SetReports must not be called while another thread shows a warning.
class TTextureWarnings final {
public:
    // Reports to standard error.
    TTextureWarnings() = default;
    explicit TTextureWarnings(const TReportSink& reports) : reports_(reports) {}

    TTextureWarnings(const TTextureWarnings&) = delete;
    TTextureWarnings& operator=(const TTextureWarnings&) = delete;

    // Counts the warning, then shows it.
    void Show(const std::string& caption, const std::string& text, const std::string& detail);

    // Warnings shown so far; a caller compares two readings.
    [[nodiscard]] std::uint64_t Count() const noexcept {
        return count_.load(std::memory_order_relaxed);
    }

    // A pattern function failed, so a frame was not drawn: reported as a
    // run's error is ("ERROR: message", then a box with the message and the
    // detail under it) and counted apart from the warnings: it is an error.
    // The last one is kept with its site for a caller that tells it its own
    // way.
    void ReportPatternFailure(const TPatternFailure& failure, const TPatternFailureSite& site);
    [[nodiscard]] std::uint64_t PatternFailureCount() const noexcept {
        return patternFailures_.load(std::memory_order_relaxed);
    }
    struct TFailureRecord {
        TPatternFailure failure;
        TPatternFailureSite site;
    };
    [[nodiscard]] TFailureRecord LastPatternFailure() const;

    // Keeps the texts of the warnings shown from now on, the first limit of
    // them (what was kept is dropped), each as the error stream shows it:
    // the box's line (BoxLine), then its detail lines under it, without the
    // last line feed. For a caller that lists them; 0 keeps none.
    void KeepTexts(std::size_t limit);
    // The texts kept since KeepTexts, which stops keeping them.
    [[nodiscard]] std::vector<std::string> TakeTexts();

    // Where the warnings are shown from now on; the count goes on.
    void SetReports(const TReportSink& reports) { reports_ = reports; }
    [[nodiscard]] const TReportSink& Reports() const noexcept { return reports_; }

private:
    TReportSink reports_;                  // the boxes and the error stream (not owned by it)
    std::atomic<std::uint64_t> count_{0};  // warnings shown since construction
    std::atomic<std::uint64_t> patternFailures_{0};  // pattern failures reported since then
    // Guards what follows: warnings and failures may come from render threads.
    mutable std::mutex keptMutex_;
    std::size_t textLimit_ = 0;           // the most texts kept; 0: none kept
    std::vector<std::string> texts_;      // see KeepTexts
    TFailureRecord lastFailure_;          // see LastPatternFailure
};

// The names of the table's textures for a report, in declaration order,
// each name once (as ReportName shows it; an empty name as ""), separated by
// ", ". Past the first 30 names the rest are counted: "..., and 12 more".
// Empty for an empty table.
[[nodiscard]] std::string ListTextureNames(const TTextureTable& table);
// The same list of names in declaration order.
[[nodiscard]] std::string ListTextureNames(std::span<const std::string> names);

}  // namespace pelmar
