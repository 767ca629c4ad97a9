/*
 * Reports become text on an error stream or boxes shown by a handler. For a box, the sink flushes
 * the runs' output, shows the box or writes it as a line, and then writes the details to the error
 * stream. The writes go through WriteQuietly, so a failing stream does not interrupt this
 * sequence.
 */
#include "platform/TMessageBox.h"

#include <cstddef>
#include <cstdio>
#include <iostream>

#include "platform/TGuardedBuffer.h"

namespace pelmar {

namespace {

// Longest name shown whole in a report, in bytes.
constexpr std::size_t kReportNameBytes = 80;

[[nodiscard]] bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U;
}

}  // namespace

TStderrMessageBox::TStderrMessageBox() : errors_(&std::cerr) {}

// Each break byte becomes one space, so "\r\n" gives two; the caption is not changed.
std::string BoxLine(const std::string& caption, const std::string& text) {
    std::string line = caption;
    line += ": ";
    for (char c : text) {
        line += (c == '\n' || c == '\r') ? ' ' : c;
    }
    return line;
}

void TStderrMessageBox::Show(const std::string& caption, const std::string& text) {
    std::string line = BoxLine(caption, text);
    line += '\n';
    WriteQuietly(*errors_, line);
}

namespace {

// The details under a box, each of their lines as it stands.
void WriteDetail(std::ostream& errors, const std::string& detail) {
    // detail must not be empty, because back() needs a last character; ShowMessageBox checks this.
    WriteQuietly(errors, detail.back() != '\n' ? detail + '\n' : detail);
}

}  // namespace

TReportSink::TReportSink(std::ostream& errors) : boxes_(nullptr), errors_(&errors) {}

TReportSink::TReportSink() : TReportSink(std::cerr) {}

TReportSink::TReportSink(TMessageBoxHandler& boxes, std::ostream& errors)
    : boxes_(&boxes), errors_(&errors) {}

void TReportSink::WriteLine(const std::string& line) const {
    WriteQuietly(*errors_, line + '\n');
}

void TReportSink::WriteErrorLine(const std::string& message) const {
    if (output_ != nullptr) {
        FlushQuietly(*output_);
    }
    WriteLine("ERROR: " + message);
}

void TReportSink::ShowMessageBox(const std::string& caption, const std::string& text,
                                 const std::string& detail) const {
    if (output_ != nullptr) {
        FlushQuietly(*output_);
    }
    if (boxes_ == nullptr) {
        // Built on this sink's own error stream, which need not be std::cerr.
        TStderrMessageBox lines(*errors_);
        lines.Show(caption, text);
    } else if (detail.empty()) {
        boxes_->Show(caption, text);
    } else {
        boxes_->ShowWithDetail(caption, text, detail);
    }
    // Written after the handler returns, so with a modal dialog the details appear once it is
    // closed.
    if (!detail.empty()) {
        WriteDetail(*errors_, detail);
    }
}

void TMessageBoxHandler::ShowWithDetail(const std::string& caption, const std::string& text,
                                        const std::string&) {
    Show(caption, text);
}

std::string ReportName(std::string_view name) {
    bool cut = false;
    if (name.size() > kReportNameBytes) {
        std::size_t end = kReportNameBytes;
        // name[end] is the first byte cut off. If a two-byte character fills bytes 79 and 80, end
        // drops to 79 and the whole character goes.
        while (end > 0 && IsContinuationByte(name[end])) {
            --end;
        }
        name = name.substr(0, end);
        cut = true;
    }
    std::string shown;
    shown.reserve(name.size() + 3);
    for (const char c : name) {
        // Unsigned, because UTF-8 bytes from 0x80 up may be negative as char and would pass for
        // control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20U || byte == 0x7FU) {
            char escape[8];
            // A line feed becomes \x0A. The cut came first, so 80 control bytes can grow to 320
            // characters.
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(byte));
            shown += escape;
        } else {
            shown += c;
        }
    }
    if (cut) {
        shown += "...";
    }
    return shown;
}

}  // namespace pelmar
