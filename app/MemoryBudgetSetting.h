#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelmar {

// The environment variable through which a user sets the tools' memory
// budget: the memory a run and the renders of its textures may take.
inline constexpr const char* kMemoryBudgetVariable = "PELMAR_MEMORY_BUDGET";

// The smallest budget the variable takes, in bytes: less would make every
// run fail before its first line.
inline constexpr std::uint64_t kSmallestMemoryBudget = std::uint64_t{1} << 20;

// What the variable says.
struct TMemoryBudgetSetting {
    std::optional<std::uint64_t> bytes;  // the budget it sets; none when it is not set
    std::string error;                   // why its value is refused, naming it; empty when fine
};

// The budget a text gives: a whole number of bytes, or of KiB, MiB or GiB
// with the suffix K, M or G (or k, m, g) right after it, as 512M or 2G; at
// least kSmallestMemoryBudget. An empty text sets nothing.
[[nodiscard]] TMemoryBudgetSetting ParseMemoryBudget(std::string_view text);

// ParseMemoryBudget of the variable's value; nothing when it is not set.
[[nodiscard]] TMemoryBudgetSetting MemoryBudgetFromEnvironment();

}  // namespace pelmar
