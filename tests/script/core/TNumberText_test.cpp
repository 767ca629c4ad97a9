/*
 * Checks the number readers and formatters against the C++ streams, which serve as the reference.
 * Texts go both to the function under test and to a stream helper that returns nullopt when
 * extraction fails, so values and failures are compared alike. Fixed lists hold the edge cases,
 * and seeded random texts and bit patterns look for combinations the lists lack. Doubles that were
 * read are compared by their bytes, formatted ones by their text.
 */
#include "script/core/TNumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace pelmar {

// The conversions must give exactly what the C++ streams give, so every case
// runs through both and the results (value and failure) are compared.

namespace {

// Only failure is checked, not whether the whole text was used, so trailing characters are
// ignored: "12abc" gives 12 in decimal.
std::optional<std::int32_t> StreamInt32(const std::string& text, TIntegerBase base) {
    std::istringstream in(text);
    if (base == TIntegerBase::Hexadecimal) {
        in >> std::hex;
    }
    int value = 0;
    in >> value;
    // An out-of-range number also sets the fail state, though the stream stores the nearest limit:
    // "2147483648" becomes nullopt, not 2147483647. Reaching the end of the text sets only eofbit,
    // which fail() does not report, so "7" still gives 7.
    if (in.fail()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> StreamDouble(const std::string& text) {
    std::istringstream in(text);
    double value = 0.0;
    in >> value;
    // Overflow counts as failure too: "1e400" gives nullopt rather than infinity.
    if (in.fail()) {
        return std::nullopt;
    }
    return value;
}

std::string StreamText(double value) {
    std::ostringstream out;
    // A fresh stream has precision 6 and neither fixed nor scientific set, so 1.0 / 3.0 comes out
    // as 0.333333.
    out << value;
    return out.str();
}

// Bitwise equality, so that -0.0 and 0.0 are told apart.
bool SameDouble(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    // Two failures are equal, and the test for a value must come first, since an empty optional
    // may not be dereferenced. A NaN equals another here if their bytes agree, which == would
    // deny.
    return !a.has_value() || std::memcmp(&*a, &*b, sizeof(double)) == 0;
}

// clang-format off
const std::vector<std::string> kIntegerTexts = {
    "", " ", "\t\n\v\f\r", "0", "7", "  7", "+", "-", "+7", "-7", "- 7", "+-7", "--7", "12abc",
    "abc", "0x", "0X", "x1", "X1", "0x1F", "0X1f", " 0x1F", "1x10", "1X10", "xx10", "0x0x1F",
    "0x0x", "0x0x0x10", "0xx1", "00x1F", "0x-10", "1x-10", "1x+F", "1x -F", "1x 10", "1x\t1F",
    "1xg", "1x", "x", "2147483647", "2147483648", "-2147483648", "-2147483649", "9999999999",
    "-9999999999", "99999999999999999999999", "0000000000002147483647", "-0", "+0", "00", "007",
    "010", "1e5", "1.5", "-1.5", ".5", "5.", "0x7FFFFFFF", "0x80000000", "0x-80000000",
    "0xFFFFFFFF", "0xffffffffffffffff", "0x7fffffffffffffff", "0x8000000000000000",
    "1x7FFFFFFF", "1x80000000", "1x-80000000", "1x-80000001", "ax0", "ax00", "axg", "1xa",
    "1xA", "1xF0", "1xfg", "12 34", "\x01" "5", "5\x01", "٣", "\xef\xbc\x95",
    std::string("1\0" "2", 3), std::string("\0" "7", 2),
};
// clang-format on

TEST(NumberText, IntegerReadingMatchesTheStream) {
    for (const std::string& text : kIntegerTexts) {
        // The base changes how far a text is read: "12abc" stops at the a and gives 12 in decimal,
        // but is 76476 as hexadecimal.
        for (const TIntegerBase base : {TIntegerBase::Decimal, TIntegerBase::Hexadecimal}) {
            EXPECT_EQ(ReadStreamInt32(text, base), StreamInt32(text, base))
                << "text '" << text << "' base " << static_cast<int>(base);
        }
    }
}

// The characters before and at the x are dropped and the rest is read as hexadecimal, which may
// have a sign or a 0x prefix of its own. So "zX-f" reads "-f" and gives -15, and "0x0x1F" reads
// "0x1F" and gives 31. In " 0x1F" the second character is 0, so it is read as decimal and stops at
// the x with 0.
TEST(NumberText, ScriptIntegerReadsHexadecimalAfterAnXInSecondPlace) {
    struct TCase {
        std::string text;
        std::optional<std::int32_t> expected;
    };
    const std::vector<TCase> cases = {
        {"0x1F", 31},
        {"1x10", 16},
        {"0x0x0x1F", 0},
        {"0x0x", std::nullopt},
        {"  7", 7},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"12abc", 12},
        {"0x0x1F", 31},
        {"0x", 0},
        {"x1", std::nullopt},
        {"1x", 1},
        {"zX-f", -15},
        {"0x80000000", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483648", -2147483647 - 1},
        {"1e5", 1},
        {" 0x1F", 0},
        {"9999999999", std::nullopt},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(ReadScriptInteger(c.text), c.expected) << "text '" << c.text << "'";
        // The same rule spelled with streams.
        const bool hex = c.text.size() > 2 && (c.text[1] == 'x' || c.text[1] == 'X');
        // The x rule needs more than two characters, so substr(2) is never empty here. "0x" and
        // "1x" take the decimal branch and give 0 and 1.
        EXPECT_EQ(ReadScriptInteger(c.text),
                  hex ? StreamInt32(c.text.substr(2), TIntegerBase::Hexadecimal)
                      : StreamInt32(c.text, TIntegerBase::Decimal))
            << "text '" << c.text << "'";
    }
}

// clang-format off
const std::vector<std::string> kFloatingTexts = {
    "", " ", "0", "-0", "+0", "0.0", "-0.0", "2.5", "  2.5", "+", "-", ".", "+.", "-.", ".5",
    "5.", "-.5", "+.5e1", "1e", "1e+", "1e-", "1E5", "1e5", "1e+5", "1e-5", "1e5.5", "1.5.3",
    "1e5e3", "1.e5", ".e5", "e5", "E", "inf", "-inf", "infinity", "nan", "NaN", "0x1p3", "0x10",
    "1e400", "-1e400", "1e308", "1.7976931348623157e308", "1.7976931348623159e308", "4.9e-324",
    "2.4703282292062327e-324", "2.4703282292062328e-324", "1e-400", "-1e-400",
    "2.2250738585072011e-308", "0.1", "0.3", "3.5e2", "12abc", "1,5", "1 5", "0000.5", "000",
    "00012.50000", "123456789012345678901234567890",
    "0.000000000000000000000000000000000000000000000000000001", "9007199254740993", "1e-320",
    "- 1", "1e 5", "1e+-5", "1e--5", "+-1", "--1", "\t\n-7.25xyz", "1e0x",
    "100000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "0000000000000000000000000000000000000000000000000000000000000000000e-100",
    std::string("2.5\0" "1", 5),
};
// clang-format on

TEST(NumberText, FloatingReadingMatchesTheStream) {
    for (const std::string& text : kFloatingTexts) {
        // SameDouble is used because == on the optionals would let "-0" pass as 0.
        EXPECT_TRUE(SameDouble(ReadStreamDouble(text), StreamDouble(text)))
            << "text '" << text << "'";
    }
}

// Texts made of the characters that matter to number reading, in many
// combinations; a fixed seed keeps the run reproducible.
TEST(NumberText, RandomTextsMatchTheStream) {
    // Repeated characters are drawn more often: 0 fills four of the 24 places and 1 three, which
    // makes readable numbers and 0x prefixes more frequent.
    const std::string alphabet = " +-0000111799aAfFxXeE..g";
    std::mt19937 generator(20240611);
    // Both ends of the range are included, hence size() - 1. The standard fixes the generator's
    // sequence but not how a distribution maps it, so another library may draw other texts from
    // the same seed.
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    // Length 0 gives the empty text. Nine decimal digits always fit 32 bits, so decimal overflow
    // is left to kIntegerTexts, while nine hexadecimal digits can overflow.
    std::uniform_int_distribution<int> length(0, 9);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int n = length(generator);
        for (int i = 0; i < n; ++i) {
            text += alphabet[pick(generator)];
        }
        ASSERT_EQ(ReadStreamInt32(text, TIntegerBase::Decimal),
                  StreamInt32(text, TIntegerBase::Decimal))
            << "text '" << text << "'";
        ASSERT_EQ(ReadStreamInt32(text, TIntegerBase::Hexadecimal),
                  StreamInt32(text, TIntegerBase::Hexadecimal))
            << "text '" << text << "'";
        ASSERT_TRUE(SameDouble(ReadStreamDouble(text), StreamDouble(text)))
            << "text '" << text << "'";
    }
}

TEST(NumberText, FloatingTextIsTheStreamDefaultFormat) {
    struct TCase {
        double value;
        const char* expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Six significant digits are kept, and the exponent form starts below 1e-4 and from 1e6 on,
    // judged after rounding: 999999.5 rounds to 1000000 and so prints as 1e+06.
    const std::vector<TCase> cases = {
        {2.5, "2.5"},
        {1.0, "1"},
        {1.0 / 3.0, "0.333333"},
        {1e20, "1e+20"},
        {-0.0, "-0"},
        {1e-5, "1e-05"},
        {0.0, "0"},
        {123456.0, "123456"},
        {1234567.0, "1.23457e+06"},
        {0.0001, "0.0001"},
        {-2.9, "-2.9"},
        {350.0, "350"},
        {inf, "inf"},
        {-inf, "-inf"},
        {nan, "nan"},
        {-nan, "-nan"},
        {5e-324, "4.94066e-324"},
        {1.7976931348623157e308, "1.79769e+308"},
        {999999.5, "1e+06"},
        {0.000123456789, "0.000123457"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(FormatDouble(c.value), c.expected);
        EXPECT_EQ(FormatDouble(c.value), StreamText(c.value)) << c.expected;
    }
    std::mt19937_64 generator(7);
    // Random bits, unlike random values from a range, spread over all exponents and can also give
    // subnormals, infinities and NaNs.
    for (int round = 0; round < 20000; ++round) {
        double value = 0.0;
        const std::uint64_t bits = generator();
        std::memcpy(&value, &bits, sizeof value);
        ASSERT_EQ(FormatDouble(value), StreamText(value));
    }
}

TEST(NumberText, IntegerTextIsDecimal) {
    // The lowest value is written as a subtraction because 2147483648 does not fit an int: its
    // wider type would leave the list without one common element type.
    for (const std::int32_t value : {0, 7, -7, 2147483647, -2147483647 - 1}) {
        std::ostringstream out;
        out << value;
        EXPECT_EQ(FormatInt32(value), out.str());
    }
    // Both functions add to the end of the text and put nothing between: "n=", "-12" and "0.5"
    // make "n=-120.5".
    std::string text = "n=";
    AppendInt32(text, -12);
    AppendDouble(text, 0.5);
    EXPECT_EQ(text, "n=-120.5");
}

}  // namespace

}  // namespace pelmar
