#include "script/front/TToken.h"

#include "script/core/TScriptException.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

namespace pelmar {

namespace {

std::string MessageOf(const std::function<void()>& check) {
    try {
        check();
    } catch (const TScriptException& e) {
        return e.message;
    }
    // A text of its own for the quiet case keeps it apart from an exception with an empty message.
    return "(nothing raised)";
}

TEST(Token, DefaultIsEndWithEmptyTextAndComparesByTextAlone) {
    const TToken none;
    EXPECT_TRUE(none.IsEnd());
    EXPECT_EQ(none.GetText(), "");

    const TToken keyword("if", TTokenKind::Keyword);
    const TToken identifier("if", TTokenKind::Identifier);
    // The kind plays no part in the comparison, so a caller that cares whether "if" is a keyword
    // has to ask for the kind as well.
    EXPECT_TRUE(keyword == std::string("if"));
    EXPECT_TRUE(identifier == std::string("if"));
    EXPECT_FALSE(keyword == std::string("If"));
    EXPECT_FALSE(keyword == std::string("iff"));
    EXPECT_TRUE(keyword != std::string("iff"));
    EXPECT_FALSE(keyword != std::string("if"));

    TToken copy;
    copy.Assign(TToken("x1", TTokenKind::Identifier));
    EXPECT_TRUE(copy.IsIdentifier());
    EXPECT_FALSE(copy.IsEnd());
    EXPECT_EQ(copy.AsString(), "x1");
}

// Either the converted value or the message raised.
template <typename T>
using TResult = std::variant<T, std::string>;

// T is named by the caller and Convert is deduced from the lambda. T must not be std::string,
// because value and message would then be the same type in the variant and could not be told
// apart.
template <typename T, typename Convert>
TResult<T> ConvertOrMessage(const TToken& token, Convert convert) {
    try {
        return convert(token);
    } catch (const TScriptException& e) {
        return e.message;
    }
}

TEST(Token, AsIntegerReadsDecimalAndHexadecimalWithinThirtyTwoBits) {
    struct TCase {
        std::string text;
        TTokenKind kind;
        TResult<std::int32_t> expected;
    };
    // The limit is 2147483647 in both notations. 0x80000000 and 0xFFFFFFFF would fit 32 bits
    // without a sign, but they are refused rather than turned into negative numbers. The kind
    // counts too: the digits "12" raise when the token is marked Floating.
    const TCase cases[] = {
        {"0x1F", TTokenKind::Integer, 31},
        {"0X10", TTokenKind::Integer, 16},
        {"0xff", TTokenKind::Integer, 255},
        {"010", TTokenKind::Integer, 10},  // a leading zero is not octal
        {"00", TTokenKind::Integer, 0},
        {"2147483647", TTokenKind::Integer, 2147483647},
        {"0x7FFFFFFF", TTokenKind::Integer, 2147483647},
        {"2147483648", TTokenKind::Integer, std::string("Integer is expected.")},
        {"0x80000000", TTokenKind::Integer, std::string("Integer is expected.")},
        {"0xFFFFFFFF", TTokenKind::Integer, std::string("Integer is expected.")},
        {"99999999999999999999999", TTokenKind::Integer, std::string("Integer is expected.")},
        {"12", TTokenKind::Floating, std::string("Integer is expected.")},
        {"\"12\"", TTokenKind::Quote, std::string("Integer is expected.")},
        {"", TTokenKind::End, std::string("Integer is expected.")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        const TToken token(c.text, c.kind);
        EXPECT_EQ(ConvertOrMessage<std::int32_t>(token, [](const TToken& t) { return t.AsInteger(); }),
                  c.expected);
    }
}

TEST(Token, AsFloatingReadsNumbersAndReportsTheFailingConversion) {
    struct TCase {
        std::string text;
        TTokenKind kind;
        TResult<double> expected;
    };
    // Both number kinds are accepted, and an Integer token keeps its hexadecimal reading, so
    // "0x10" gives 16.0. A value too large for a double, such as 1e999, raises instead of becoming
    // infinity.
    const TCase cases[] = {
        {"10", TTokenKind::Integer, 10.0},
        {"0x10", TTokenKind::Integer, 16.0},
        {"2.5e1", TTokenKind::Floating, 25.0},
        {"1.5e-3", TTokenKind::Floating, 1.5e-3},
        {"2E+10", TTokenKind::Floating, 2e10},
        {"1e999", TTokenKind::Floating, std::string("Floating number is expected.")},
        // An Integer that does not fit fails through AsInteger, with its message.
        {"2147483648", TTokenKind::Integer, std::string("Integer is expected.")},
        {"\"2.5\"", TTokenKind::Quote, std::string("Floating number is expected.")},
        {"x", TTokenKind::Identifier, std::string("Floating number is expected.")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        const TToken token(c.text, c.kind);
        EXPECT_EQ(ConvertOrMessage<double>(token, [](const TToken& t) { return t.AsFloating(); }),
                  c.expected);
    }
}

TEST(Token, ExpectNamesTheMissingKindOrText) {
    const TToken separator(";", TTokenKind::Separator);
    EXPECT_EQ(MessageOf([&] { separator.Expect(TTokenKind::Separator); }), "(nothing raised)");
    EXPECT_EQ(MessageOf([&] { separator.Expect(";"); }), "(nothing raised)");

    EXPECT_EQ(MessageOf([&] { separator.Expect(TTokenKind::Keyword); }), "Keyword is expected.");
    EXPECT_EQ(MessageOf([&] { separator.Expect(TTokenKind::Identifier); }),
              "Identifier is expected.");
    EXPECT_EQ(MessageOf([&] { separator.Expect(TTokenKind::Integer); }), "Integer is expected.");
    EXPECT_EQ(MessageOf([&] { separator.Expect(TTokenKind::Floating); }),
              "Floating is expected.");
    EXPECT_EQ(MessageOf([&] { TToken("+", TTokenKind::Operator).Expect(TTokenKind::Separator); }),
              "Separator is expected.");
    EXPECT_EQ(MessageOf([&] { separator.Expect(TTokenKind::Operator); }), "Operator is expected.");
    EXPECT_EQ(MessageOf([&] { separator.Expect(TTokenKind::Quote); }), "Quote is expected.");
    // End has no name of its own in the message and gets the question marks. The casts to 8 and -1
    // below must get them too, so the name lookup has to cope with numbers on either side of its
    // list.
    EXPECT_EQ(MessageOf([&] { separator.Expect(TTokenKind::End); }), "??? is expected.");
    EXPECT_EQ(MessageOf([&] { separator.Expect(static_cast<TTokenKind>(8)); }),
              "??? is expected.");
    EXPECT_EQ(MessageOf([&] { separator.Expect(static_cast<TTokenKind>(-1)); }),
              "??? is expected.");

    // The expected text is put in quotes in the message, which sets it apart from the kind names
    // above, and the end token fails like another token with the wrong text.
    EXPECT_EQ(MessageOf([&] { separator.Expect(")"); }), "\")\" is expected.");
    EXPECT_EQ(MessageOf([&] { TToken().Expect(";"); }), "\";\" is expected.");
    // The text is compared alone: a Quote token whose text is ";" passes.
    EXPECT_EQ(MessageOf([&] { TToken(";", TTokenKind::Quote).Expect(";"); }), "(nothing raised)");
}

TEST(Token, StripQuotesRemovesOnlyAMatchingPair) {
    struct TCase {
        std::string text;
        char quote;
        std::string expected;
    };
    // Quotes go only when the first and last characters are the same quote and are two separate
    // characters. With 0 in the quote column either quote style is accepted; with a given
    // character only that one, so '\'' leaves "abc" in its double quotes.
    const TCase cases[] = {
        {"\"abc\"", 0, "abc"},
        {"\"abc\"", '"', "abc"},
        {"\"abc\"", '\'', "\"abc\""},
        {"'abc'", 0, "abc"},
        {"''", 0, ""},
        {"\"", 0, "\""},         // a lone quote is both first and last: left alone
        {"\"abc", 0, "\"abc"},   // an unclosed quote
        {"", 0, ""},
        {"x\"y\"x", '"', "x\"y\"x"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        TToken token(c.text, TTokenKind::Quote);
        // 0 stands for the call without an argument. The token is changed in place and returned by
        // reference, which the address check confirms, so calls can be chained.
        TToken& result = c.quote == 0 ? token.StripQuotes() : token.StripQuotes(c.quote);
        EXPECT_EQ(&result, &token);
        EXPECT_EQ(token.GetText(), c.expected);
        // Stripping changes the text alone; the token still counts as a Quote, even when nothing
        // is left of it.
        EXPECT_TRUE(token.IsQuote());
    }
}

}  // namespace

}  // namespace pelmar
