#include "app/MemoryBudgetSetting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace pelmar {

namespace {

// A number of bytes, or of KiB, MiB or GiB by its suffix; nothing for an
// empty text; an error naming the variable and the text for anything else,
// for less than 1 MiB and for more than 64 bits hold.
TEST(MemoryBudgetSetting, ReadsBytesWithAnOptionalSuffix) {
    const std::string expected =
        "PELMAR_MEMORY_BUDGET: expected a memory budget of at least 1M: a whole number of bytes, "
        "or with K, M or G after it for KiB, MiB or GiB (such as 512M or 2G), got '";
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    const struct {
        const char* text;
        std::optional<std::uint64_t> bytes;
        std::string error;
    } cases[] = {
        {"", std::nullopt, ""},
        {"1048576", kMiB, ""},
        {"1024K", kMiB, ""},
        {"1024k", kMiB, ""},
        {"512M", 512 * kMiB, ""},
        {"64m", 64 * kMiB, ""},
        {"2G", 2048 * kMiB, ""},
        {"16777216G", std::uint64_t{1} << 54, ""},
        {"18446744073709551615", UINT64_MAX, ""},
        {"1048575", std::nullopt, expected + "1048575'"},
        {"0", std::nullopt, expected + "0'"},
        {"1K", std::nullopt, expected + "1K'"},
        {"12x", std::nullopt, expected + "12x'"},
        {"512MB", std::nullopt, expected + "512MB'"},
        {"M", std::nullopt, expected + "M'"},
        {"-5M", std::nullopt, expected + "-5M'"},
        {" 5M", std::nullopt, expected + " 5M'"},
        {"1.5G", std::nullopt, expected + "1.5G'"},
        {"17179869184G", std::nullopt,
         "PELMAR_MEMORY_BUDGET: '17179869184G' is too large: at most 2^64 - 1 bytes"},
        {"18446744073709551616", std::nullopt,
         "PELMAR_MEMORY_BUDGET: '18446744073709551616' is too large: at most 2^64 - 1 bytes"},
    };
    for (const auto& c : cases) {
        const TMemoryBudgetSetting setting = ParseMemoryBudget(c.text);
        EXPECT_EQ(setting.bytes, c.bytes) << c.text;
        EXPECT_EQ(setting.error, c.error) << c.text;
    }
}

}  // namespace

}  // namespace pelmar
