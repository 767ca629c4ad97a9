#include "platform/TMessageBox.h"

#include <atomic>
#include <iostream>

namespace {

TStderrMessageBox gStderrMessageBox;
std::atomic<TMessageBoxHandler*> gHandler{nullptr};  // not owned; null = standard error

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
