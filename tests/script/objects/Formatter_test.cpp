/*
 * Checks a script object that collects text from put calls and hands it over at flush, with base,
 * width, fill and precision set by calls of their own. The order of calls matters: a setting acts
 * on the values put after it, a width is used up by the next value, and flush clears both the text
 * and the settings. Format runs a list of calls and then flushes, so one formatter can be used for
 * several texts in a row.
 */
#include "script/objects/Formatter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/script/objects/MethodCalls.h"

namespace pelmar {

namespace {

struct TCall {
    std::string method;
    std::vector<TValue> args;
};

// Runs the calls on formatter, then answers its flush.
std::string Format(Formatter& formatter, const std::vector<TCall>& calls) {
    for (const TCall& call : calls) {
        Call(formatter, call.method, call.args);
    }
    // flush must answer a text even when nothing was put; the check is not fatal, so the
    // comparison in the test still runs.
    const TValue text = Call(formatter, "flush");
    EXPECT_TRUE(text.IsString());
    return text.ToString();
}

TEST(Formatter, WritesWithTheStreamsNumberFormatting) {
    struct TCase {
        std::vector<TCall> calls;
        // Precision counts significant digits, not decimals: with 3, 1234.5 becomes 1.23e+03, and
        // integers are not touched. Precision 0 works as 1, and the tie in 2.5 goes to the even 2.
        std::string text;
    };
    // Values follow each other without separators: -7, 2.5, 1.0, 1e20 and a third give "-7",
    // "2.5", "1", "1e+20" and "0.333333". Bases 8 and 16 show a negative integer as its 32-bit
    // pattern, so -8 in octal is 37777777770, while floating values stay decimal. Base 2 falls
    // back to decimal, dropping the 16 set before it. A width pads one value on the left, 42 to
    // "00042" and then 7 as it is, and a put without values leaves it waiting. A negative
    // precision gives the default six digits.
    const std::vector<TCase> cases = {
        {{}, ""},
        {{{"put", {}}}, ""},
        {{{"put", {TValue("ab"), TValue(1)}}}, "ab1"},
        {{{"put", {TValue(-7), TValue(2.5), TValue(1.0), TValue(1e20), TValue(1.0 / 3.0)}}},
         "-72.511e+200.333333"},
        {{{"setBase", {TValue(16)}}, {"put", {TValue(255)}}}, "ff"},
        {{{"setBase", {TValue(16)}}, {"put", {TValue(-1), TValue(" "), TValue(2.5)}}},
         "ffffffff 2.5"},
        {{{"setBase", {TValue(8)}}, {"put", {TValue(8), TValue(-8)}}}, "1037777777770"},
        {{{"setBase", {TValue(16)}}, {"setBase", {TValue(10)}}, {"put", {TValue(255)}}}, "255"},
        {{{"setBase", {TValue(16)}}, {"setBase", {TValue(2)}}, {"put", {TValue(5), TValue(-5)}}},
         "5-5"},
        {{{"setBase", {TValue("0x10")}}, {"put", {TValue(171)}}}, "ab"},
        {{{"setWidth", {TValue(5)}}, {"setFill", {TValue("0")}}, {"put", {TValue(42), TValue(7)}}},
         "000427"},
        {{{"setWidth", {TValue(6)}}, {"put", {TValue("ab")}}}, "    ab"},
        {{{"setWidth", {TValue(6)}}, {"put", {TValue(-2.5)}}}, "  -2.5"},
        {{{"setWidth", {TValue(2)}}, {"put", {TValue(12345)}}}, "12345"},
        {{{"setWidth", {TValue(-3)}}, {"put", {TValue(7)}}}, "7"},
        {{{"setWidth", {TValue(4)}}, {"put", {}}, {"put", {TValue(1)}}}, "   1"},
        {{{"setWidth", {TValue("3")}}, {"put", {TValue(1)}}}, "  1"},
        {{{"setBase", {TValue(16)}},
          {"setWidth", {TValue(4)}},
          {"setFill", {TValue("0")}},
          {"put", {TValue(255)}},
          {"setWidth", {TValue(3)}},
          {"put", {TValue(10)}}},
         "00ff00a"},
        {{{"setFill", {TValue("xyz")}}, {"setWidth", {TValue(3)}}, {"put", {TValue(1)}}}, "xx1"},
        {{{"setFill", {TValue(7)}}, {"setWidth", {TValue(3)}}, {"put", {TValue(1)}}}, "771"},
        // An empty fill text gives NUL padding, and the text ends at a NUL.
        {{{"put", {TValue("x")}},
          {"setFill", {TValue("")}},
          {"setWidth", {TValue(3)}},
          {"put", {TValue(1)}}},
         "x"},
        {{{"put", {TValue(std::string("a\0b", 3)), TValue("c")}}}, "a"},
        {{{"setPrecision", {TValue(3)}}, {"put", {TValue(3.14159)}}}, "3.14"},
        {{{"setPrecision", {TValue(3)}}, {"put", {TValue(1234.5), TValue(" "), TValue(12)}}},
         "1.23e+03 12"},
        {{{"setPrecision", {TValue(10)}}, {"put", {TValue(1.0 / 3.0)}}}, "0.3333333333"},
        {{{"setPrecision", {TValue(0)}}, {"put", {TValue(2.5)}}}, "2"},
        {{{"setPrecision", {TValue(-4)}}, {"put", {TValue(3.14159265)}}}, "3.14159"},
        // Every digit of the double, at once: precisions beyond the longest
        // decimal form of a double give that form.
        {{{"setPrecision", {TValue(2000000000)}}, {"put", {TValue(0.1)}}},
         "0.1000000000000000055511151231257827021181583404541015625"},
        {{{"setPrecision", {TValue(2000000000)}}, {"put", {TValue(1e22)}}},
         "10000000000000000000000"},
    };
    for (const TCase& c : cases) {
        // A new formatter for each case, so that these results do not depend on flush restoring
        // the defaults.
        Formatter formatter;
        EXPECT_EQ(Format(formatter, c.calls), c.text);
    }
}

TEST(Formatter, FlushStartsAfreshWithTheDefaults) {
    Formatter formatter;
    // The width of 8 comes after the last put and is still unused when flush runs.
    EXPECT_EQ(Format(formatter, {{"setBase", {TValue(16)}},
                                 {"setPrecision", {TValue(2)}},
                                 {"setFill", {TValue("*")}},
                                 {"put", {TValue(255)}},
                                 {"setWidth", {TValue(8)}}}),
              "ff");
    // Left-over settings would show here: base 16 would give "ff", precision 2 would give "3.1",
    // the unused width would pad 255, and '*' would fill the field of 4.
    EXPECT_EQ(Format(formatter, {{"put", {TValue(255), TValue(3.14159)}},
                                 {"setWidth", {TValue(4)}},
                                 {"put", {TValue(1)}}}),
              "2553.14159   1");
    EXPECT_EQ(Format(formatter, {}), "");
}

TEST(Formatter, WideFieldsArePaddedInFull) {
    Formatter formatter;
    const std::string text = Format(formatter, {{"setWidth", {TValue(100000)}},
                                                {"setFill", {TValue("-")}},
                                                {"put", {TValue(1), TValue(2)}}});
    // The field of 100000 takes 99999 dashes and the "1"; the 2 gets no padding, since the width
    // is spent.
    EXPECT_EQ(text, std::string(99999, '-') + "12");
    // The widest field allowed, for a number and for a floating value.
    for (const TValue& value : {TValue(7), TValue(2.5)}) {
        const std::string wide =
            Format(formatter, {{"setWidth", {TValue(16777216)}}, {"put", {value}}});
        const std::string digits = value.ToString();
        ASSERT_EQ(wide.size(), 16777216U);
        // Blanks fill everything before the digits, for 2.5 up to position 16777213; the '-' set
        // earlier went with the flush.
        EXPECT_EQ(wide.find_first_not_of(' '), wide.size() - digits.size());
        EXPECT_TRUE(wide.ends_with(digits));
    }
}

TEST(Formatter, MethodsAnswerTheFormatterItself) {
    Formatter formatter;
    for (const TCall& call : std::vector<TCall>{{"put", {}},
                                                {"put", {TValue(1)}},
                                                {"setWidth", {TValue(1)}},
                                                {"setPrecision", {TValue(1)}},
                                                {"setFill", {TValue("x")}},
                                                {"setBase", {TValue(8)}}}) {
        const TValue value = Call(formatter, call.method, call.args);
        ASSERT_TRUE(value.IsObject()) << call.method;
        // The address is compared, so a copy with the same settings would fail.
        EXPECT_EQ(value.GetObject(), &formatter) << call.method;
    }
    // flush ignores its argument, and the settings made after the put leave the 1 already written
    // as it was.
    EXPECT_EQ(Call(formatter, "flush", {TValue(5)}).ToString(), "1");
}

TEST(Formatter, ErrorsLeaveTheStreamAsItWas) {
    struct TCase {
        std::string method;
        std::vector<TValue> args;
        std::string message;
    };
    Formatter other;
    // 16777217 is one more than the widest field accepted and gets the same message as a wrong
    // count; values that are not integers get the conversion's message.
    const std::vector<TCase> cases = {
        {"setWidth", {}, "setWidth(): incorrect argument"},
        {"setWidth", {TValue(1), TValue(2)}, "setWidth(): incorrect argument"},
        {"setPrecision", {}, "setPrecision(): incorrect argument"},
        {"setFill", {}, "setFill(): incorrect argument"},
        {"setFill", {TValue("a"), TValue("b")}, "setFill(): incorrect argument"},
        {"setBase", {}, "setBase(): incorrect argument"},
        {"setBase", {TValue(8), TValue(8)}, "setBase(): incorrect argument"},
        // Fields this wide would take gigabytes.
        {"setWidth", {TValue(16777217)}, "setWidth(): incorrect argument"},
        {"setWidth", {TValue(2000000000)}, "setWidth(): incorrect argument"},
        {"setWidth", {TValue("x")}, "integer value is expected."},
        {"setPrecision", {TValue("p")}, "integer value is expected."},
        {"setBase", {TValue(&other)}, "integer value is expected."},
    };
    for (const TCase& c : cases) {
        Formatter formatter;
        Call(formatter, "setBase", {TValue(16)});
        Call(formatter, "setWidth", {TValue(4)});
        Call(formatter, "setFill", {TValue(".")});
        Call(formatter, "setPrecision", {TValue(3)});
        EXPECT_EQ(ErrorOf(formatter, c.method, c.args), c.message);
        // Needs all four settings intact: 255 in base 16 is "ff", padded with '.' to 4, and
        // 3.14159 to three digits is 3.14.
        EXPECT_EQ(Format(formatter, {{"put", {TValue(255), TValue(3.14159)}}}), "..ff3.14")
            << c.method;
    }
}

TEST(Formatter, ClonesStartWithNoTextAndTheDefaults) {
    Formatter formatter;
    Call(formatter, "put", {TValue("pending")});
    Call(formatter, "setBase", {TValue(16)});
    const std::unique_ptr<TScriptObject> clone = formatter.Clone();
    EXPECT_EQ(clone->GetClassName(), "Formatter");
    Call(*clone, "put", {TValue(255)});
    // Base 16 would have given "ff", and a copied text would have put "pending" in front.
    EXPECT_EQ(Call(*clone, "flush").ToString(), "255");
    EXPECT_EQ(Call(formatter, "flush").ToString(), "pending");
}

TEST(Formatter, UnknownNamesAreLeftToTheCaller) {
    Formatter formatter;
    for (const std::string name : {"Put", "FLUSH", "setwidth", "setFillChar", "str", ""}) {
        ExpectUnknown(formatter, name);
    }
    // The unknown names have written nothing.
    EXPECT_EQ(Call(formatter, "flush").ToString(), "");
}

}  // namespace

}  // namespace pelmar
