/*
 * Checks the numeric functions offered to scripts and the random generator behind them. Arguments
 * are checked in a fixed order, first their count, then the conversion to a number, then the
 * range, and the message tells which check failed. The generator's state lives outside the object
 * and is handed to its constructor, so several objects and their clones can draw from one
 * sequence, which srand restarts for all of them.
 */
#include "script/objects/Math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/script/objects/MethodCalls.h"

namespace pelmar {

namespace {

// Used both ways: exp(1000) overflows to it without an error, and its negative is refused by sqrt.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(Math, FunctionsGiveFloatingValues) {
    struct TCase {
        std::string name;
        TValue argument;
        double expected;
    };
    // Integers and numeric texts are converted, a leading blank included, and abs(-3) is floating
    // 3.0 and not an integer.
    const std::vector<TCase> cases = {
        {"sin", TValue(0), 0.0},
        {"sin", TValue("0.5"), 0.479425538604203},
        {"cos", TValue(0), 1.0},
        {"exp", TValue(1), 2.718281828459045},
        {"exp", TValue(1000), kInfinity},
        {"log", TValue(1), 0.0},
        {"log", TValue(10.0), 2.302585092994046},
        {"sqrt", TValue(0), 0.0},
        {"sqrt", TValue(2.25), 1.5},
        {"abs", TValue(-3), 3.0},
        {"abs", TValue(-2.5), 2.5},
        {"abs", TValue(" 4"), 4.0},
        {"tan", TValue(0), 0.0},
        {"tan", TValue(1), 1.5574077246549023},
        {"asin", TValue(1), 1.5707963267948966},
        {"asin", TValue(-1), -1.5707963267948966},
        {"acos", TValue(-1), 3.141592653589793},
        {"acos", TValue(1), 0.0},
        {"atan", TValue(1), 0.7853981633974483},
    };
    // Declared before the Math that draws from it, so it is destroyed after it.
    TRandomState random;
    Math math(random);
    for (const TCase& c : cases) {
        const TValue value = Call(math, c.name, {c.argument});
        EXPECT_TRUE(value.IsFloating()) << c.name << "(" << c.argument.ToString() << ")";
        // Allows a few units in the last place, where math libraries may differ, and still takes
        // equal infinities as equal.
        EXPECT_DOUBLE_EQ(value.GetFloating(), c.expected)
            << c.name << "(" << c.argument.ToString() << ")";
    }
}

// sqrt(-1, -1) and asin(5, 5) also hold values out of range, yet the message is the one for the
// count.
TEST(Math, WrongArgumentCountsAreRefusedBeforeAnythingElse) {
    struct TCase {
        std::string name;
        std::vector<TValue> args;
        std::string message;
    };
    // Arguments that would not even convert: the count is checked first.
    const std::vector<TCase> cases = {
        {"sin", {}, "sin(): incorrect argument"},
        {"sin", {TValue(1), TValue(2)}, "sin(): incorrect argument"},
        {"cos", {}, "cos(): incorrect argument"},
        {"exp", {TValue("x"), TValue("y")}, "exp(): incorrect argument"},
        {"log", {}, "log(): incorrect argument"},
        {"sqrt", {TValue(-1), TValue(-1)}, "sqrt(): incorrect argument"},
        {"abs", {}, "abs(): incorrect argument"},
        {"tan", {}, "tan(): incorrect argument"},
        {"asin", {TValue(5), TValue(5)}, "asin(): incorrect argument"},
        {"acos", {}, "acos(): incorrect argument"},
        {"atan", {}, "atan(): incorrect argument"},
        {"rand", {TValue(5)}, "rand(): incorrect argument"},
        {"RAND_MAX", {TValue(1)}, "RAND_MAX(): incorrect argument"},
        {"srand", {}, "srand(): incorrect argument"},
        {"srand", {TValue(1), TValue(2)}, "srand(): incorrect argument"},
    };
    TRandomState random;
    Math math(random);
    for (const TCase& c : cases) {
        EXPECT_EQ(ErrorOf(math, c.name, c.args), c.message);
    }
}

TEST(Math, ArgumentsOutsideTheRangeAreRefused) {
    struct TCase {
        std::string name;
        TValue argument;
        std::string message;
    };
    // -0.0 equals zero and so is not positive for log, though sqrt takes zero. NaN fails every
    // ordered comparison, so log has to ask whether its argument is positive; asking whether it is
    // zero or below would let NaN through. asin and acos accept -1 and 1 themselves, but 1.0000001
    // is already too much for asin.
    const std::vector<TCase> cases = {
        {"log", TValue(0), "log(): argument must be positive"},
        {"log", TValue(-0.0), "log(): argument must be positive"},
        {"log", TValue(-1), "log(): argument must be positive"},
        {"log", TValue(std::nan("")), "log(): argument must be positive"},
        {"sqrt", TValue(-0.0001), "sqrt(): argument must be zero or positive"},
        {"sqrt", TValue(-kInfinity), "sqrt(): argument must be zero or positive"},
        {"asin", TValue(1.0000001), "asin(): invalid argument"},
        {"asin", TValue(-1.0000001), "asin(): invalid argument"},
        {"acos", TValue(1.5), "acos(): invalid argument"},
        {"acos", TValue("-2"), "acos(): invalid argument"},
        {"sin", TValue("x"), "floating value is expected."},
        {"sqrt", TValue::NullPointer(), "floating value is expected."},
    };
    TRandomState random;
    Math math(random);
    for (const TCase& c : cases) {
        EXPECT_EQ(ErrorOf(math, c.name, {c.argument}), c.message) << c.argument.ToString();
    }
}

TEST(Math, MathsOfOneStateShareTheGeneratorWhichRepeatsAfterSrand) {
    TRandomState random;
    Math math(random);
    Math other(random);
    const std::unique_ptr<TScriptObject> clone = math.Clone();
    // The values a new state starts with; a second Math and a clone draw
    // from the same state.
    for (const double expected : {41.0, 18467.0, 6334.0}) {
        // The first value goes to math, the second to other and the third to the clone, each
        // taking up where the one before stopped.
        TScriptObject& drawer = expected == 18467.0 ? other : expected == 6334.0 ? *clone : math;
        EXPECT_EQ(Call(drawer, "rand").GetFloating(), expected);
    }
    // Another state is a generator of its own.
    TRandomState otherRandom;
    Math separate(otherRandom);
    EXPECT_EQ(Call(separate, "rand").GetFloating(), 41.0);
    // The fourth value of the shared sequence: three were drawn above, and the draw from the
    // separate state did not move this one on.
    EXPECT_EQ(Call(math, "rand").GetFloating(), 26500.0);

    // srand answers its seed as a floating value, and seed 1 gives the sequence a new state starts
    // with.
    const TValue seeded = Call(math, "srand", {TValue(1)});
    EXPECT_TRUE(seeded.IsFloating());
    EXPECT_EQ(seeded.GetFloating(), 1.0);
    for (const double expected : {41.0, 18467.0, 6334.0, 26500.0, 19169.0}) {
        // The second value is drawn through other, so a seed set through math must reach it.
        Math& drawer = expected == 18467.0 ? other : math;
        const TValue value = Call(drawer, "rand");
        EXPECT_TRUE(value.IsFloating());
        EXPECT_EQ(value.GetFloating(), expected);
    }

    struct TCase {
        TValue seed;
        std::vector<double> values;
    };
    // A seed is taken as an integer: 7.9 loses its fraction, so it and the text "7" repeat the
    // values of 7. Zero and negative seeds are accepted too.
    const std::vector<TCase> cases = {
        {TValue(7), {61.0, 17422.0, 15215.0}},
        {TValue(7.9), {61.0, 17422.0, 15215.0}},
        {TValue("7"), {61.0, 17422.0, 15215.0}},
        {TValue(-1), {35.0, 29739.0}},
        {TValue(0), {38.0, 7719.0}},
    };
    for (const TCase& c : cases) {
        // The second round starts after the draws of the first, so it passes only if srand goes
        // back to the beginning.
        for (int round = 0; round < 2; ++round) {
            Call(math, "srand", {c.seed});
            for (const double expected : c.values) {
                EXPECT_EQ(Call(math, "rand").GetFloating(), expected) << c.seed.ToString();
            }
        }
    }
}

TEST(Math, AFailedSrandLeavesTheGenerator) {
    TRandomState random;
    Math math(random);
    Call(math, "srand", {TValue(7)});
    EXPECT_EQ(ErrorOf(math, "srand", {TValue("seven")}), "integer value is expected.");
    EXPECT_EQ(ErrorOf(math, "srand", {TValue(7), TValue(8)}), "srand(): incorrect argument");
    // 61 is the first value after seed 7, so the refused calls have not moved the generator on.
    EXPECT_EQ(Call(math, "rand").GetFloating(), 61.0);
}

TEST(Math, RandMaxIsTheLargestRandomValue) {
    TRandomState random;
    Math math(random);
    const TValue value = Call(math, "RAND_MAX");
    EXPECT_TRUE(value.IsFloating());
    EXPECT_EQ(value.GetFloating(), 32767.0);
    Call(math, "srand", {TValue(12345)});
    // The fixed seed makes the 1000 draws the same on each run; both bounds are allowed values.
    for (int i = 0; i < 1000; ++i) {
        const double random = Call(math, "rand").GetFloating();
        ASSERT_GE(random, 0.0);
        ASSERT_LE(random, 32767.0);
    }
}

TEST(Math, UnknownNamesAreLeftToTheCaller) {
    TRandomState random;
    Math math(random);
    // "rand_max" differs from RAND_MAX in case only, and that is enough to make it unknown.
    for (const std::string name : {"Sin", "SIN", "rand_max", "RandMax", "power", "print", ""}) {
        ExpectUnknown(math, name);
    }
    EXPECT_EQ(math.Clone()->GetClassName(), "Math");
}

}  // namespace

}  // namespace pelmar
