#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelmar {

// Number <-> text conversions of the script language.
//
// The language defines its conversions as what formatted stream input and
// output of the C++ library give (std::istringstream >> int / double,
// std::ostringstream << int / double, default flags, classic locale). These
// helpers give exactly the same results and the same failures without
// building a stream, because values are converted all the time while a
// script runs. A differential test checks them against the streams.

// Digits accepted by ReadStreamInt32.
enum class TIntegerBase : std::int32_t {
    Decimal = 10,
    Hexadecimal = 16,
};

// Reads a signed 32-bit integer as `stream >> value` does (with std::hex for
// Hexadecimal): white space skipped, an optional sign, digits up to the first
// character that cannot continue the number; the rest is ignored, so "12abc"
// gives 12. A leading zero does not make the number octal. Hexadecimal input
// accepts a "0x" or "0X" prefix after the sign, repeatedly ("0x0x1F" is 31).
// Empty when the stream would fail: no digits, or outside the 32-bit range.
[[nodiscard]] std::optional<std::int32_t> ReadStreamInt32(std::string_view text,
                                                          TIntegerBase base) noexcept;

// The language's integer reading of a text: when the text is longer than two
// characters and its second character is x or X, the characters after the
// first two are read in hexadecimal (the first character is not examined, so
// "1x10" is 16); otherwise the whole text is read in decimal.
[[nodiscard]] std::optional<std::int32_t> ReadScriptInteger(std::string_view text) noexcept;

// Reads a double as `stream >> value` does: white space skipped, an optional
// sign, digits with at most one decimal point, an optional exponent; reading
// stops at the first character that cannot continue the number. No "inf",
// "nan" or hexadecimal forms ("0x1p3" reads as 0). Empty when the stream would
// fail: nothing that forms a number ("", ".", "e5", "1e", "1e+"), or a value
// whose magnitude overflows a double ("1e400"). Values too small for a double
// underflow to the nearest subnormal or zero and succeed, as with the stream.
[[nodiscard]] std::optional<double> ReadStreamDouble(std::string_view text);

// Appends `stream << value`: decimal, a minus sign for negative numbers.
void AppendInt32(std::string& out, std::int32_t value);

// Appends `stream << value` with the default format: "%g" with precision 6
// ("2.5", "1", "0.333333", "1e+20", "-0", "1e-05", "inf", "-inf", "nan",
// "-nan").
void AppendDouble(std::string& out, double value);

[[nodiscard]] std::string FormatInt32(std::int32_t value);
[[nodiscard]] std::string FormatDouble(double value);

}  // namespace pelmar
