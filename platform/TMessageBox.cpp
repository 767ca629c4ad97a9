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

void ShowMessageBox(const std::string& caption, const std::string& text) {
    TMessageBoxHandler* handler = gHandler.load();
    if (handler == nullptr) {
        handler = &gStderrMessageBox;
    }
    handler->Show(caption, text);
}

TMessageBoxHandler* SetMessageBoxHandler(TMessageBoxHandler* handler) {
    return gHandler.exchange(handler);
}
