#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/TMessageBox.h"

namespace pelmar {

namespace test_support {

// Keeps every message box shown while it is installed: caption and text,
// and the details shown under the text ("" for a box without).
class TRecordingMessageBox final : public TMessageBoxHandler {
public:
    void Show(const std::string& caption, const std::string& text) override {
        shown.emplace_back(caption, text);
        details.emplace_back();
    }
    void ShowWithDetail(const std::string& caption, const std::string& text,
                        const std::string& detail) override {
        shown.emplace_back(caption, text);
        details.push_back(detail);
    }
    std::vector<std::pair<std::string, std::string>> shown;  // caption, text
    std::vector<std::string> details;                        // one per box; "" for none
};

}  // namespace test_support

}  // namespace pelmar
