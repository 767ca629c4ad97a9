#pragma once

#include <string>
#include <vector>

namespace test_support {

// The text cut at line feeds; a last line without one still counts. What a
// tool printed, line by line, for tests that compare outputs with tables.
[[nodiscard]] inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace test_support
