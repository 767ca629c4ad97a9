/*
 * Drives a script vector by method name, as a script would, through pushBack, putAt, getAt and
 * size. Most tests build a fresh Vector, fill it with known integers by way of Fill, make the call
 * in question and then read the contents back through getAt, so growth, element kinds and error
 * handling are judged by what a script can see. Call fails the test when a name is not answered,
 * while ErrorOf and ExpectUnknown cover calls that raise and names the vector does not know.
 */
#include "script/objects/Vector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/script/objects/MethodCalls.h"

namespace pelmar {

namespace {

// Also checks that size answers with an integer value, so a result of another kind fails here
// instead of being converted unnoticed.
std::int32_t SizeOf(Vector& vector) {
    const TValue size = Call(vector, "size");
    EXPECT_TRUE(size.IsInteger());
    return size.GetInteger();
}

// A vector of count elements 100, 101, ...
void Fill(Vector& vector, std::int32_t count) {
    // Element i holds 100 + i, which tells it apart both from its own index and from the 0 that
    // growth puts into new elements.
    for (std::int32_t i = 0; i < count; ++i) {
        Call(vector, "pushBack", {TValue(100 + i)});
    }
}

TEST(Vector, PutAtGrowsByHalfOrToTheIndex) {
    struct TCase {
        std::int32_t size;
        std::int32_t index;
        std::int32_t grown;
    };
    // A putAt past the end grows the vector to the larger of size + size / 2 and index + 1. With
    // 10 elements, index 12 gives max(15, 13) = 15 and index 15 gives max(15, 16) = 16; with 1
    // element the half rounds down to 0, so index 1 gives 2. An index inside the vector, as in
    // {10, 9, 10}, leaves the size alone.
    const std::vector<TCase> cases = {
        {0, 0, 1},   {1, 3, 4},    {1, 1, 2},    {2, 2, 3},    {3, 3, 4},
        {5, 5, 7},   {10, 12, 15}, {10, 14, 15}, {10, 15, 16}, {10, 10, 15},
        {10, 9, 10}, {0, 99, 100}, {4, 0, 4},
    };
    for (const TCase& c : cases) {
        Vector vector;
        Fill(vector, c.size);
        const TValue stored = Call(vector, "putAt", {TValue(c.index), TValue("x")});
        EXPECT_EQ(stored.ToString(), "x");
        ASSERT_EQ(SizeOf(vector), c.grown) << c.size << " putAt " << c.index;
        // Reads the whole vector back: old elements must survive the growth, and the new ones
        // around the stored value must be integer 0. For {10, 12, 15} those are elements 10, 11,
        // 13 and 14.
        for (std::int32_t i = 0; i < c.grown; ++i) {
            const TValue element = Call(vector, "getAt", {TValue(i)});
            if (i == c.index) {
                EXPECT_EQ(element.ToString(), "x");
            } else {
                EXPECT_TRUE(element.IsInteger()) << i;
                EXPECT_EQ(element.GetInteger(), i < c.size ? 100 + i : 0) << i;
            }
        }
    }
}

TEST(Vector, ElementsKeepTheirOwnKinds) {
    Vector vector;
    Vector other;
    Call(vector, "pushBack", {TValue(1)});
    Call(vector, "pushBack", {TValue(2.5)});
    Call(vector, "pushBack", {TValue("text")});
    Call(vector, "pushBack", {TValue(&other)});
    Call(vector, "pushBack", {TValue::NullPointer()});
    EXPECT_EQ(SizeOf(vector), 5);

    const TValue integer = Call(vector, "getAt", {TValue(0)});
    EXPECT_TRUE(integer.IsInteger());
    EXPECT_EQ(integer.GetInteger(), 1);
    const TValue floating = Call(vector, "getAt", {TValue(1)});
    EXPECT_TRUE(floating.IsFloating());
    EXPECT_EQ(floating.GetFloating(), 2.5);
    const TValue text = Call(vector, "getAt", {TValue(2.9)});  // truncated to 2
    EXPECT_TRUE(text.IsString());
    EXPECT_EQ(text.ToString(), "text");
    // An index given as a string is read as an integer, so "3" reaches the fourth element. The
    // object found there is other itself, compared by address.
    const TValue object = Call(vector, "getAt", {TValue("3")});
    EXPECT_TRUE(object.IsObject());
    EXPECT_EQ(object.GetObject(), &other);
    const TValue pointer = Call(vector, "getAt", {TValue(4)});
    EXPECT_TRUE(pointer.IsPointer());
    EXPECT_TRUE(pointer.GetPointer().IsNull());

    // putAt replaces the element with the value's own kind.
    const TValue stored = Call(vector, "putAt", {TValue(0), TValue(0.25)});
    EXPECT_TRUE(stored.IsFloating());
    const TValue replaced = Call(vector, "getAt", {TValue(0)});
    EXPECT_TRUE(replaced.IsFloating());
    EXPECT_EQ(replaced.GetFloating(), 0.25);
}

TEST(Vector, ValuesAreCopiesOnEitherSide) {
    Vector vector;
    // Uses InvokeMethod directly because Call takes its argument list by value; the test has to
    // change the very list and result slot that the method was given.
    std::vector<TValue> args = {TValue("kept")};
    TValue result;
    ASSERT_EQ(vector.InvokeMethod("pushBack", args, &result), 1);
    args[0].Assign(TValue("changed argument"));
    result.Assign(TValue("changed result"));
    TValue element = Call(vector, "getAt", {TValue(0)});
    EXPECT_EQ(element.ToString(), "kept");
    element.Assign(TValue("changed copy"));
    EXPECT_EQ(Call(vector, "getAt", {TValue(0)}).ToString(), "kept");
    // Arguments beyond the ones a method takes are ignored.
    EXPECT_EQ(Call(vector, "getAt", {TValue(0), TValue("extra")}).ToString(), "kept");
    EXPECT_EQ(Call(vector, "size", {TValue(7)}).GetInteger(), 1);
}

TEST(Vector, ErrorsLeaveTheVectorAsItWas) {
    struct TCase {
        std::string method;
        std::vector<TValue> args;
        std::string message;
    };
    // Each case runs on three elements, so index 3 is the first one past the end: getAt refuses
    // it, although putAt could grow to reach it. The index -2.5 is truncated to -2 and is still
    // negative.
    const std::vector<TCase> cases = {
        {"putAt", {}, "Too few arguments: Vector::putAt(int index, TValue value)"},
        {"putAt", {TValue(1)}, "Too few arguments: Vector::putAt(int index, TValue value)"},
        {"getAt", {}, "Too few arguments: Vector::getAt(int index)"},
        {"pushBack", {}, "Too few arguments: Vector::pushBack(TValue value)"},
        {"getAt", {TValue(3)}, "Index overrun"},
        {"getAt", {TValue(-1)}, "Index overrun"},
        {"getAt", {TValue(-2147483647 - 1)}, "Index overrun"},
        {"putAt", {TValue(-1), TValue(9)}, "Index overrun"},
        {"putAt", {TValue(-2.5), TValue(9)}, "Index overrun"},
        // Growing this far is refused rather than attempted.
        {"putAt", {TValue(2000000000), TValue(9)}, "Index overrun"},
        {"putAt", {TValue(2147483647), TValue(9)}, "Index overrun"},
        {"putAt", {TValue(16777216), TValue(9)}, "Index overrun"},
        {"putAt", {TValue(1e300), TValue(9)}, "Index overrun"},  // converts to INT_MIN
        {"getAt", {TValue("x")}, "integer value is expected."},
        {"putAt", {TValue("x"), TValue(9)}, "integer value is expected."},
    };
    for (const TCase& c : cases) {
        Vector vector;
        Fill(vector, 3);
        EXPECT_EQ(ErrorOf(vector, c.method, c.args), c.message);
        // Stops the test on a wrong size, since the loop below relies on indexes 0 to 2 being
        // present.
        ASSERT_EQ(SizeOf(vector), 3);
        for (std::int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(Call(vector, "getAt", {TValue(i)}).GetInteger(), 100 + i);
        }
    }
    Vector empty;
    EXPECT_EQ(SizeOf(empty), 0);
    EXPECT_EQ(ErrorOf(empty, "getAt", {TValue(0)}), "Index overrun");
}

TEST(Vector, ClonesStartEmpty) {
    Vector vector;
    Fill(vector, 4);
    // Cloning gives a new object of the same class without the elements, and the source keeps its
    // four.
    const std::unique_ptr<TScriptObject> clone = vector.Clone();
    EXPECT_EQ(clone->GetClassName(), "Vector");
    EXPECT_EQ(Call(*clone, "size").GetInteger(), 0);
    EXPECT_EQ(SizeOf(vector), 4);
}

TEST(Vector, UnknownNamesAreLeftToTheCaller) {
    Vector vector;
    for (const std::string name : {"PutAt", "getat", "push_back", "Size", "length", ""}) {
        ExpectUnknown(vector, name);
    }
    // ExpectUnknown passes an argument of 1 with each name, so a near miss such as push_back being
    // taken for pushBack would show up here as a stored element.
    EXPECT_EQ(SizeOf(vector), 0);
}

}  // namespace

}  // namespace pelmar
