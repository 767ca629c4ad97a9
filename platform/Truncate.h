#pragma once

#include <climits>
#include <cstdint>

namespace pelmar {

// Converts a double to a 32-bit integer by truncation toward zero.
//
// The plain C++ conversion is undefined when the value does not fit, so the
// whole system converts through this one helper: the truncated value when it
// lies in the int range, INT_MIN otherwise (NaN and the infinities included).
// Script integers, the noise lattice, pixel packing and octave counts all use it.
[[nodiscard]] constexpr std::int32_t TruncateToInt32(double value) noexcept {
    // -2147483649.0 < value < 2147483648.0 holds exactly for the values whose
    // truncation fits; NaN fails both comparisons.
    if (value > -2147483649.0 && value < 2147483648.0) {
        return static_cast<std::int32_t>(value);
    }
    return INT32_MIN;
}

}  // namespace pelmar
