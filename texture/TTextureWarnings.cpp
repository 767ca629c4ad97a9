#include "texture/TTextureWarnings.h"

#include <cstddef>
#include <unordered_set>

#include "texture/TTextureTable.h"

namespace pelmar {

namespace {

// Names listed before the rest are only counted.
constexpr std::size_t kListedNames = 30;

}  // namespace

void TTextureWarnings::Show(const std::string& caption, const std::string& text,
                            const std::string& detail) {
    count_.fetch_add(1, std::memory_order_relaxed);
    reports_.ShowMessageBox(caption, text, detail);
}

void TTextureWarnings::ReportPatternFailure(const TPatternFailure& failure) {
    // The caption and text of a run's error: a pattern function's failure
    // is one, met later.
    patternFailures_.fetch_add(1, std::memory_order_relaxed);
    reports_.WriteErrorLine(failure.message);
    reports_.ShowMessageBox("構文解析", "関数エラー:\n" + failure.message, failure.detail);
}

std::string ListTextureNames(const TTextureTable& table) {
    std::unordered_set<std::string_view> seen;
    std::string list;
    std::size_t listed = 0;
    std::size_t more = 0;
    for (std::size_t index = 0; index < table.Count(); ++index) {
        const std::string& name = table.EntryName(index);
        if (!seen.insert(name).second) {
            continue;
        }
        if (listed == kListedNames) {
            ++more;
            continue;
        }
        if (listed > 0) {
            list += ", ";
        }
        list += name.empty() ? std::string("\"\"") : ReportName(name);
        ++listed;
    }
    if (more > 0) {
        list += ", and " + std::to_string(more) + " more";
    }
    return list;
}

}  // namespace pelmar
