/*
 * Counts warnings for the whole process and shows them, and prepares names for report text:
 * ReportName shortens and escapes one name, and ListTextureNames joins a table's different names
 * through it.
 */
#include "texture/TextureWarnings.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <unordered_set>

#include "platform/TMessageBox.h"
#include "texture/TTextureTable.h"

namespace {

std::atomic<std::uint64_t> gWarningCount{0};

// Longest name shown whole in a report, in bytes.
constexpr std::size_t kReportNameBytes = 80;

// Names listed before the rest are only counted.
constexpr std::size_t kListedNames = 30;

// In UTF-8 the bytes after a character's first one have the form 10xxxxxx.
[[nodiscard]] bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U;
}

}  // namespace

void ShowTextureWarning(const std::string& caption, const std::string& text,
                        const std::string& detail) {
    gWarningCount.fetch_add(1, std::memory_order_relaxed);
    ShowMessageBox(caption, text, detail);
}

std::uint64_t TextureWarningCount() noexcept {
    return gWarningCount.load(std::memory_order_relaxed);
}

// The limit applies before escaping, so the result can be longer than 80 bytes: 80 control bytes
// become 320 characters.
std::string ReportName(std::string_view name) {
    bool cut = false;
    if (name.size() > kReportNameBytes) {
        std::size_t end = kReportNameBytes;
        // name[end] is the first byte dropped. While it continues a character, the cut moves back
        // to that character's start: with a three-byte character at indexes 79 to 81, end goes
        // from 80 to 79 and the whole character is left out.
        while (end > 0 && IsContinuationByte(name[end])) {
            --end;
        }
        name = name.substr(0, end);
        cut = true;
    }
    std::string shown;
    shown.reserve(name.size() + 3);
    for (const char c : name) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for control
        // characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20U || byte == 0x7FU) {
            char escape[8];
            // A newline becomes the four characters \x0A, so a name cannot break the report's
            // line.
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

std::string ListTextureNames(const TTextureTable& table) {
    std::unordered_set<std::string_view> seen;
    std::string list;
    std::size_t listed = 0;
    std::size_t more = 0;
    for (std::size_t index = 0; index < table.Count(); ++index) {
        const std::string& name = table.EntryName(index);
        // insert answers false in second for a name met before, so only its first place in the
        // table counts.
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
