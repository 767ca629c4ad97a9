#include "script/core/TNumberText.h"

#include <locale.h>
#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace pelmar {

namespace {

// White space as the classic locale's ctype sees it, which is what the
// stream skips before a number.
constexpr bool IsStreamSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr int DigitValue(char c, TIntegerBase base) noexcept {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (base == TIntegerBase::Hexadecimal) {
        if (c >= 'a' && c <= 'f') {
            return 10 + (c - 'a');
        }
        if (c >= 'A' && c <= 'F') {
            return 10 + (c - 'A');
        }
    }
    return -1;
}

// The classic "C" locale for strtod_l, so that a locale set by the process
// cannot change the decimal point. Created once, kept for the process.
locale_t ClassicLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

std::optional<std::int32_t> ReadStreamInt32(std::string_view text, TIntegerBase base) noexcept {
    const std::size_t size = text.size();
    std::size_t i = 0;

    // 1. White space; a text of white space only fails like an empty one.
    while (i < size && IsStreamSpace(text[i])) {
        ++i;
    }
    if (i == size) {
        return std::nullopt;
    }

    // 2. An optional sign.
    bool negative = false;
    if (text[i] == '-' || text[i] == '+') {
        negative = text[i] == '-';
        ++i;
    }

    // 3. Leading zeros, and in hexadecimal one "0x" prefix. A prefix with no
    //    digit after it counts as no digits at all ("0x" fails).
    bool foundZero = false;
    int digits = 0;
    while (i < size) {
        const char c = text[i];
        if (c == '0' && (!foundZero || base == TIntegerBase::Decimal)) {
            foundZero = true;
            ++digits;
            ++i;
        } else if (foundZero && (c == 'x' || c == 'X') && base == TIntegerBase::Hexadecimal) {
            foundZero = false;
            digits = 0;
            ++i;
            break;
        } else {
            break;
        }
    }

    // 4. Digits. The stream reads into a long and then checks the int range;
    //    either failure fails the reading, so saturating at a magnitude just
    //    above the int range gives the same outcome.
    const std::uint64_t radix = static_cast<std::uint64_t>(base);
    const std::uint64_t limit = negative ? std::uint64_t{2147483648U} : std::uint64_t{2147483647U};
    std::uint64_t magnitude = 0;
    bool overflow = false;
    while (i < size) {
        const int digit = DigitValue(text[i], base);
        if (digit < 0) {
            break;
        }
        if (!overflow) {
            magnitude = magnitude * radix + static_cast<std::uint64_t>(digit);
            overflow = magnitude > limit;
        }
        ++digits;
        ++i;
    }

    if ((digits == 0 && !foundZero) || overflow) {
        return std::nullopt;
    }
    if (negative) {
        // magnitude <= 2^31 here, so the negation fits.
        return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
    }
    return static_cast<std::int32_t>(magnitude);
}

std::optional<std::int32_t> ReadScriptInteger(std::string_view text) noexcept {
    if (text.size() > 2 && (text[1] == 'x' || text[1] == 'X')) {
        return ReadStreamInt32(text.substr(2), TIntegerBase::Hexadecimal);
    }
    return ReadStreamInt32(text, TIntegerBase::Decimal);
}

std::optional<double> ReadStreamDouble(std::string_view text) {
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size && IsStreamSpace(text[i])) {
        ++i;
    }
    if (i == size) {
        return std::nullopt;
    }

    // 1. Collect the characters the stream accepts, normalised as the stream
    //    collects them (leading zeros folded into one), then convert the
    //    collected text as a whole; anything left unconverted fails.
    std::string collected;
    collected.reserve(size - i + 1);
    if (text[i] == '-' || text[i] == '+') {
        if (text[i] == '-') {
            collected += '-';
        }
        ++i;
    }
    bool foundMantissa = false;
    while (i < size && text[i] == '0') {
        if (!foundMantissa) {
            collected += '0';
            foundMantissa = true;
        }
        ++i;
    }
    bool foundPoint = false;
    bool foundExponent = false;
    while (i < size) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            collected += c;
            foundMantissa = true;
        } else if (c == '.' && !foundPoint && !foundExponent) {
            collected += '.';
            foundPoint = true;
        } else if ((c == 'e' || c == 'E') && !foundExponent && foundMantissa) {
            collected += 'e';
            foundExponent = true;
            if (i + 1 < size && (text[i + 1] == '+' || text[i + 1] == '-')) {
                collected += text[i + 1];
                ++i;
            }
        } else {
            break;
        }
        ++i;
    }

    // 2. Convert. from_chars rounds exactly as strtod does; it only differs in
    //    how it reports a magnitude out of range, where strtod decides: an
    //    overflow fails, an underflow gives strtod's tiny value.
    const char* first = collected.data();
    const char* last = first + collected.size();
    double value = 0.0;
    const std::from_chars_result result =
        std::from_chars(first, last, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        char* end = nullptr;
        value = strtod_l(first, &end, ClassicLocale());
        if (end != last || value == HUGE_VAL || value == -HUGE_VAL) {
            return std::nullopt;
        }
        return value;
    }
    if (result.ec != std::errc() || result.ptr != last) {
        return std::nullopt;
    }
    return value;
}

void AppendInt32(std::string& out, std::int32_t value) {
    std::array<char, 16> buffer{};
    const std::to_chars_result result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

void AppendDouble(std::string& out, double value) {
    // Longest text: a sign, six digits, a point, "e-308": well below 32.
    std::array<char, 32> buffer{};
    const std::to_chars_result result = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                                      value, std::chars_format::general, 6);
    out.append(buffer.data(), result.ptr);
}

std::string FormatInt32(std::int32_t value) {
    std::string text;
    AppendInt32(text, value);
    return text;
}

std::string FormatDouble(double value) {
    std::string text;
    AppendDouble(text, value);
    return text;
}

}  // namespace pelmar
