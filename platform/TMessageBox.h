#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace pelmar {

// Modal message boxes without an owner window, with one OK button.
//
// Texts and captions are UTF-8. Whoever shows a box does so through the
// report sink of its workspace (TReportSink below), on its own thread, and
// continues when the box is closed. Where no person can answer (tests, tools,
// a machine without a display) the box is written as a line to the error
// stream instead; the viewer gives its workspace a real dialog, tests a
// recording stub.
class TMessageBoxHandler {
public:
    virtual ~TMessageBoxHandler() = default;

    // Shows one message and returns when it has been acknowledged.
    virtual void Show(const std::string& caption, const std::string& text) = 0;

    // Shows a message with details (a call trace, the names a misspelt name
    // could have meant) that a person reads under the text. The details
    // reach standard error whatever the handler; this default shows the text
    // alone, a dialog overrides it to show both.
    virtual void ShowWithDetail(const std::string& caption, const std::string& text,
                                const std::string& detail);
};

// The handler used when nobody installed one: one line per message on
// standard error (or the stream given), the caption first ("caption: text"),
// line feeds of the text written as spaces so that the message stays on its
// line.
class TStderrMessageBox final : public TMessageBoxHandler {
public:
    TStderrMessageBox();
    explicit TStderrMessageBox(std::ostream& errors) : errors_(&errors) {}

    void Show(const std::string& caption, const std::string& text) override;

private:
    std::ostream* errors_;  // not owned
};

// Where the reports of one line of runs go: message boxes through a handler,
// and the report lines ("ERROR: ...") and every box's details to an error
// stream. Each workspace has its own, so two of them never share a sink; a
// copy reports to the same places.
//
// The sink writes and flushes through stand-ins (see TGuardedBuffer.h), so
// a stream that throws or fails never ends a report half-way, nor the
// program: a report that cannot be written is lost, and the stream's state
// tells so, but the run's result stands.
class TReportSink final {
public:
    // Boxes as lines on errors, as TStderrMessageBox writes them.
    explicit TReportSink(std::ostream& errors);
    // Boxes and lines on standard error.
    TReportSink();
    // Boxes through boxes (not owned), report lines and details to errors.
    TReportSink(TMessageBoxHandler& boxes, std::ostream& errors);

    // Shows a box with its details (a dialog shows them under the text),
    // then writes the details to the error stream, each of their lines as
    // it stands.
    void ShowMessageBox(const std::string& caption, const std::string& text,
                        const std::string& detail = {}) const;

    // The stream of report lines.
    [[nodiscard]] std::ostream& Errors() const noexcept { return *errors_; }

    // A line on the error stream, flushed, as it stands.
    void WriteLine(const std::string& line) const;
    // A report line "ERROR: message" on the error stream, after what the
    // runs printed (see SetOutput); the box that goes with it is the
    // caller's.
    void WriteErrorLine(const std::string& message) const;

    // The output of the runs this sink reports on, flushed before every box
    // so that what a script printed before a complaint is seen before it;
    // null for none.
    void SetOutput(std::ostream* output) noexcept { output_ = output; }

private:
    TMessageBoxHandler* boxes_;       // not owned; null: lines on the error stream
    std::ostream* errors_;            // not owned
    std::ostream* output_ = nullptr;  // not owned
};

// The line TStderrMessageBox writes for a box, without its line feed: the
// caption, ": ", the text with its line breaks written as spaces.
[[nodiscard]] std::string BoxLine(const std::string& caption, const std::string& text);

// A name as a report line shows it: control characters written as \xNN, so
// that the line stays one line, and anything past the first 80 bytes cut
// off (at a character boundary) and replaced by "...", so that a name built
// in a loop cannot flood the report.
[[nodiscard]] std::string ReportName(std::string_view name);

}  // namespace pelmar
