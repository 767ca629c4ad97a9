/*
 * Turns the text of an environment variable into a byte count or a one-line error, never both. The
 * digits are read first, the rest picks a binary shift, and the range is checked before shifting.
 * Unset and empty values leave both fields empty.
 */
#include "app/MemoryBudgetSetting.h"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace pelmar {

TMemoryBudgetSetting ParseMemoryBudget(std::string_view text) {
    TMemoryBudgetSetting setting;
    if (text.empty()) {
        return setting;
    }
    std::uint64_t number = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), number);
    // On overflow end still lies past all the digits, so the suffix is judged as usual; with no
    // digits it is the whole text.
    const std::string_view suffix(end, static_cast<std::size_t>(text.data() + text.size() - end));
    int shift = -1;
    if (suffix.empty()) {
        shift = 0;
    } else if (suffix == "K" || suffix == "k") {
        shift = 10;
    } else if (suffix == "M" || suffix == "m") {
        shift = 20;
    } else if (suffix == "G" || suffix == "g") {
        shift = 30;
    }
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    const bool read = end != text.data() && shift >= 0 &&
                      (status == std::errc() || status == std::errc::result_out_of_range);
    // Compared before shifting, since the shift would drop high bits: with G the limit is
    // 17179869183, so 17179869184G is refused here.
    if (read && (status == std::errc::result_out_of_range || number > (most >> shift))) {
        setting.error = std::string(kMemoryBudgetVariable) + ": '" + std::string(text) +
                        "' is too large: at most 2^64 - 1 bytes";
        return setting;
    }
    // 1024K passes; 1023K, 1047552 bytes, falls through to the general error.
    if (read && (number << shift) >= kSmallestMemoryBudget) {
        setting.bytes = number << shift;
        return setting;
    }
    setting.error = std::string(kMemoryBudgetVariable) +
                    ": expected a memory budget of at least 1M: a whole number of bytes, or "
                    "with K, M or G after it for KiB, MiB or GiB (such as 512M or 2G), got '" +
                    std::string(text) + "'";
    return setting;
}

TMemoryBudgetSetting MemoryBudgetFromEnvironment() {
    const char* value = std::getenv(kMemoryBudgetVariable);
    return value != nullptr ? ParseMemoryBudget(value) : TMemoryBudgetSetting{};
}

}  // namespace pelmar
