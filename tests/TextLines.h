#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace pelmar {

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

// Standard error without the lines that detail a report, unless expected
// lists some of them: then all of it, to be compared in full. A report is an
// "ERROR: " line, whose message may go on in lines indented by two spaces,
// and a message-box line; lines indented by two spaces under a box line are
// its details (a call trace, a hint, what a name could be). Expectations
// written before the details existed stay true.
[[nodiscard]] inline std::vector<std::string> WithoutUnlistedDetails(
    std::vector<std::string> err, const std::vector<std::string>& expected) {
    const auto details = [](const std::vector<std::string>& lines) {
        std::vector<bool> detail(lines.size(), false);
        bool underError = false;  // the nearest line above that is not indented is an ERROR line
        for (std::size_t n = 0; n < lines.size(); ++n) {
            if (lines[n].starts_with("  ")) {
                detail[n] = !underError;
            } else {
                underError = lines[n].starts_with("ERROR: ");
            }
        }
        return detail;
    };
    const std::vector<bool> listed = details(expected);
    if (std::find(listed.begin(), listed.end(), true) != listed.end()) {
        return err;
    }
    const std::vector<bool> detail = details(err);
    std::vector<std::string> kept;
    for (std::size_t n = 0; n < err.size(); ++n) {
        if (!detail[n]) {
            kept.push_back(std::move(err[n]));
        }
    }
    return kept;
}

}  // namespace test_support

}  // namespace pelmar
