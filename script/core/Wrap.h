#pragma once

#include <cstdint>
#include <limits>

namespace pelmar {

// 32-bit wrap-around arithmetic of the language's integers, computed on
// unsigned numbers, where overflow is defined; the conversion back to signed
// is modular.

[[nodiscard]] constexpr std::int32_t WrapAdd(std::int32_t a, std::int32_t b) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
[[nodiscard]] constexpr std::int32_t WrapSubtract(std::int32_t a, std::int32_t b) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
[[nodiscard]] constexpr std::int32_t WrapMultiply(std::int32_t a, std::int32_t b) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
static_assert(WrapAdd(std::numeric_limits<std::int32_t>::max(), 1) ==
              std::numeric_limits<std::int32_t>::min());
static_assert(WrapSubtract(0, std::numeric_limits<std::int32_t>::min()) ==
              std::numeric_limits<std::int32_t>::min());

}  // namespace pelmar
