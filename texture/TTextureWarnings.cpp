/*
 * Counts warnings and pattern failures and passes them on to the report sink. The counters are
 * atomic, while the kept texts, their limit and the last failure share one mutex. KeepTexts starts
 * a collection of warning texts, Show adds to it up to the limit, and TakeTexts ends it and hands
 * it over. The functions that list texture names use none of this state.
 */
#include "texture/TTextureWarnings.h"

#include <cstddef>
#include <unordered_set>
#include <utility>

#include "texture/TTextureTable.h"

namespace pelmar {

namespace {

// Names listed before the rest are only counted.
constexpr std::size_t kListedNames = 30;

}  // namespace

void TTextureWarnings::Show(const std::string& caption, const std::string& text,
                            const std::string& detail) {
    count_.fetch_add(1, std::memory_order_relaxed);
    {
        // The lock covers only the kept texts and ends before the box is shown, so a slow sink
        // does not block other threads here.
        const std::lock_guard lock(keptMutex_);
        if (texts_.size() < textLimit_) {
            std::string kept = BoxLine(caption, text);
            if (!detail.empty()) {
                kept += '\n';
                // Drops at most one final line feed: "a\n" is kept as "a". The check for empty
                // detail above makes back() valid.
                kept.append(detail, 0, detail.back() == '\n' ? detail.size() - 1 : detail.size());
            }
            texts_.push_back(std::move(kept));
        }
    }
    reports_.ShowMessageBox(caption, text, detail);
}

void TTextureWarnings::KeepTexts(std::size_t limit) {
    const std::lock_guard lock(keptMutex_);
    texts_.clear();
    textLimit_ = limit;
}

std::vector<std::string> TTextureWarnings::TakeTexts() {
    const std::lock_guard lock(keptMutex_);
    // With a limit of 0 the size test in Show fails, so later warnings are counted and shown but
    // not kept.
    textLimit_ = 0;
    return std::exchange(texts_, {});
}

TTextureWarnings::TFailureRecord TTextureWarnings::LastPatternFailure() const {
    const std::lock_guard lock(keptMutex_);
    return lastFailure_;
}

void TTextureWarnings::ReportPatternFailure(const TPatternFailure& failure,
                                            const TPatternFailureSite& site) {
    // The caption and text of a run's error: a pattern function's failure
    // is one, met later.
    {
        const std::lock_guard lock(keptMutex_);
        lastFailure_ = TFailureRecord{failure, site};
    }
    patternFailures_.fetch_add(1, std::memory_order_relaxed);
    reports_.WriteErrorLine(failure.message);
    reports_.ShowMessageBox("構文解析", "関数エラー:\n" + failure.message, failure.detail);
}

std::string ListTextureNames(const TTextureTable& table) {
    std::vector<std::string> names;
    names.reserve(table.Count());
    for (std::size_t index = 0; index < table.Count(); ++index) {
        names.push_back(table.EntryName(index));
    }
    return ListTextureNames(names);
}

std::string ListTextureNames(std::span<const std::string> names) {
    // Holds views into the caller's strings, which stay unchanged during the loop.
    std::unordered_set<std::string_view> seen;
    std::string list;
    std::size_t listed = 0;
    std::size_t more = 0;
    for (const std::string& name : names) {
        if (!seen.insert(name).second) {
            continue;
        }
        // Repeated names were skipped above, so the remainder counts distinct names: 32 of them
        // list 30 and end with ", and 2 more".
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
