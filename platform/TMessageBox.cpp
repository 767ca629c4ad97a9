#include "platform/TMessageBox.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <iostream>

namespace {

TStderrMessageBox gStderrMessageBox;
std::atomic<TMessageBoxHandler*> gHandler{nullptr};  // not owned; null = standard error

// Longest name shown whole in a report, in bytes.
constexpr std::size_t kReportNameBytes = 80;

[[nodiscard]] bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U;
}

}  // namespace

void TStderrMessageBox::Show(const std::string& caption, const std::string& text) {
    std::string line = caption;
    line += ": ";
    for (char c : text) {
        line += (c == '\n' || c == '\r') ? ' ' : c;
    }
    line += '\n';
    std::cerr << line << std::flush;
}

void TMessageBoxHandler::ShowWithDetail(const std::string& caption, const std::string& text,
                                        const std::string&) {
    Show(caption, text);
}

namespace {

TMessageBoxHandler& InstalledHandler() {
    TMessageBoxHandler* handler = gHandler.load();
    return handler != nullptr ? *handler : gStderrMessageBox;
}

}  // namespace

void ShowMessageBox(const std::string& caption, const std::string& text) {
    InstalledHandler().Show(caption, text);
}

void ShowMessageBox(const std::string& caption, const std::string& text,
                    const std::string& detail) {
    if (detail.empty()) {
        ShowMessageBox(caption, text);
        return;
    }
    InstalledHandler().ShowWithDetail(caption, text, detail);
    std::cerr << detail;
    if (detail.back() != '\n') {
        std::cerr << '\n';
    }
    std::cerr << std::flush;
}

TMessageBoxHandler* SetMessageBoxHandler(TMessageBoxHandler* handler) {
    return gHandler.exchange(handler);
}

std::string ReportName(std::string_view name) {
    bool cut = false;
    if (name.size() > kReportNameBytes) {
        std::size_t end = kReportNameBytes;
        while (end > 0 && IsContinuationByte(name[end])) {
            --end;
        }
        name = name.substr(0, end);
        cut = true;
    }
    std::string shown;
    shown.reserve(name.size() + 3);
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20U || byte == 0x7FU) {
            char escape[8];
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
