/*
 * Drives a TMyMathObject the way a script does, by method name and argument list through
 * InvokeMethod, and checks what each call leaves in the TTextureModel behind it. Calls build up
 * state in a fixed direction: colours go into two registers, color_map_ turns them into intervals,
 * color_map closes a group, pigment takes the map and pattern, texture takes the pigments and
 * pending transform as a layer, and declare files the layers in the table. The order of calls in a
 * test therefore matters, since a step uses up what the earlier ones left. Failures come back as
 * TScriptExceptions or as boxes recorded by TRecordingMessageBox.
 */
#include "workspace/TMyMathObject.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/TextureScenes.h"
#include "platform/TMessageBox.h"
#include "script/core/TScriptException.h"
#include "script/core/TValue.h"
#include "tests/RecordingMessageBox.h"
#include "texture/Patterns.h"
#include "texture/TTextureBuilder.h"
#include "texture/TTextureModel.h"
#include "texture/TTextureTable.h"

namespace pelmar {

namespace {

using scenes::Rgb;

// This is two pi rounded to single precision and widened to double, not the double nearest to two
// pi. rotate divides by this same value, so passing kTurn gives exactly 1 radian and the exact
// comparisons below hold.
constexpr double kTurn = 6.2831854820251465;
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kLargest = std::numeric_limits<float>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr const char* kCellsModeMessage =
    "cells(): mode must be 1 (nearest point), 2 (second nearest) or 3 (their difference)";

using test_support::TRecordingMessageBox;

// Script arguments from C++ literals: int, double or text.
TValue Arg(int value) {
    return TValue(static_cast<std::int32_t>(value));
}
TValue Arg(double value) {
    return TValue(value);
}
TValue Arg(const char* value) {
    return TValue(value);
}
// Lets a ready-made TValue stand among the literals, such as TValue::NullPointer() or the result
// of an earlier Call.
TValue Arg(TValue value) {
    return value;
}

// The pack is taken by value, so a string literal decays to const char* and picks the text
// overload of Arg. With no arguments the result is an empty list, which is how a call without
// arguments is written.
template <typename... T>
std::vector<TValue> Args(T... values) {
    return std::vector<TValue>{Arg(values)...};
}

// The tests pass powers of two here, so products and reciprocals are exact in binary and matrices
// can be compared with EXPECT_EQ.
TMatrix4 Diagonal(double x, double y, double z) {
    TMatrix4 m = IdentityMatrix();
    m(0, 0) = x;
    m(1, 1) = y;
    m(2, 2) = z;
    return m;
}

// Every field of two building states, one expectation each.
void ExpectSameBuilder(const TTextureBuilder& actual, const TTextureBuilder& expected) {
    EXPECT_EQ(actual.transform, expected.transform);
    EXPECT_EQ(actual.pattern, expected.pattern);
    EXPECT_EQ(actual.registers, expected.registers);
    EXPECT_EQ(actual.registerIndex, expected.registerIndex);
    EXPECT_EQ(actual.group, expected.group);
    EXPECT_EQ(actual.colorMap, expected.colorMap);
    EXPECT_EQ(actual.pigments, expected.pigments);
    EXPECT_EQ(actual.layers, expected.layers);
    EXPECT_EQ(actual.namedColors, expected.namedColors);
    EXPECT_EQ(actual.colorTableMode, expected.colorTableMode);
    EXPECT_EQ(actual.version, expected.version);
}

// GoogleTest makes a new fixture for each TEST_F, so boxes, model and object start fresh and no
// test depends on the order in which the others ran.
class TMyMathObjectTest : public ::testing::Test {
protected:
    // Every test starts from a model of its own, as a fresh line of runs
    // does, and makes the object on it as the runner does.
    void SetUp() override { object = std::make_unique<TMyMathObject>(model); }

    // answer is what InvokeMethod returned: 1 when the name was handled, 0 when it was not. result
    // is the slot after the call, which a handled call may still have left alone.
    struct TCall {
        int answer;
        TValue result;
    };

    // Calls name with args; the result slot starts as the l-value text
    // "untouched" so that a method that leaves it alone shows.
    TCall Call(const std::string& name, std::vector<TValue> args = {}) {
        TValue result("untouched");
        // The l-value mark gives ExpectFloatingResult a second thing to check: a method that
        // stores a result has to clear the mark as well as replace the text.
        result.SetLValue();
        const int answer = object->InvokeMethod(name, args, &result);
        return TCall{answer, result};
    }

    // The message of the TScriptException that the call raises, or "" if none.
    std::string ErrorOf(const std::string& name, std::vector<TValue> args = {}) {
        // Just TScriptException is caught, so an exception of another type leaves the test body
        // and is reported by GoogleTest as a failure.
        TValue result;
        try {
            object->InvokeMethod(name, args, &result);
        } catch (const TScriptException& error) {
            return error.message;
        }
        return "";
    }

    // The detail of the TScriptException that the call raises, or "none".
    std::string DetailOf(const std::string& name, std::vector<TValue> args) {
        // The fallback is "none" and not an empty text, because a usage error is raised with an
        // empty detail; the two cases must stay distinguishable.
        TValue result;
        try {
            object->InvokeMethod(name, args, &result);
        } catch (const TScriptException& error) {
            return error.detail;
        }
        return "none";
    }

    // Declares a named colour as a script does: BeginColorTable,
    // declare(name, rgbf(...)), EndColorTable.
    void DeclareColor(const char* name, std::vector<TValue> rgbfArgs) {
        Call("BeginColorTable");
        Call("rgbf", std::move(rgbfArgs));
        // The colour is taken from the register that rgbf has just filled, not from the second
        // argument. The 0.0 stands where a script has the value returned by rgbf. declare also
        // sets the register index back to 0, so the helper leaves no pending colour behind.
        Call("declare", Args(name, 0.0));
        Call("EndColorTable");
    }

    // Both accessors hand out the live state of the model, so a test can prepare or clear it
    // directly without going through script calls.
    TTextureBuilder& Builder() { return model.Builder(); }
    TTextureTable& Table() { return model.Table(); }

    // The order of these three members matters. The model's report sink is built on boxes and the
    // object is built on the model, so each must be constructed after the one it uses and
    // destroyed before it.
    TRecordingMessageBox boxes;
    TTextureModel model{TReportSink(boxes, std::cerr)};
    std::unique_ptr<TMyMathObject> object;
};

// The comparison is exact, with no tolerance, so expected must be the very double that the method
// is to return. what names the row or call in a failure message.
void ExpectFloatingResult(const TValue& result, double expected, const std::string& what) {
    EXPECT_TRUE(result.IsFloating()) << what;
    EXPECT_FALSE(result.IsLValue()) << what;
    EXPECT_EQ(result.GetFloating(), expected) << what;
}

// A new object means a new run: the model is reset when the object is made, by constructor or by
// Clone. What survives is the two registers with their index, the pattern's numbers without its
// kind, the version and the zoom.
TEST_F(TMyMathObjectTest, ConstructionResetsTheModelButKeepsRegistersTurbulenceAndVersion) {
    EXPECT_EQ(object->GetClassName(), "TMyMathObject");

    // Fill everything, then make objects as two runs would: the first by
    // construction, the second by Clone.
    const auto fill = [this] {
        // Each field that ExpectSameBuilder compares gets a value away from its default, so a
        // field that a reset misses, or wrongly clears, shows up.
        TTextureBuilder& builder = Builder();
        Table().Append(scenes::GraniteScene());
        builder.transform = Diagonal(0.5, 0.5, 0.5);
        builder.pattern =
            TPatternState{TPatternKind::PatternMarble, TVector3{0.5, 0.25, 0.125}, 6, 2.0F, 0.5F};
        builder.registers = {Rgb(1, 0, 0), Rgb(0, 0, 1, 0.5F)};
        builder.registerIndex = 2;
        builder.group = scenes::Group({{0.0F, 0.5F, Rgb(1, 0, 0), Rgb(0, 0, 1)}});
        builder.colorMap = {builder.group};
        builder.pigments = {scenes::StonePigment()};
        builder.layers = {scenes::Layer(scenes::StonePigment())};
        builder.namedColors = {TNamedColor{"Red", Rgb(1, 0, 0)}};
        builder.colorTableMode = true;
        builder.version = 3.5;
        model.SetZoom(0.5);
    };
    const auto expectReset = [this](const char* which) {
        SCOPED_TRACE(which);
        // Starts from a default builder and sets just the survivors, so the remaining fields are
        // expected at their defaults. The pattern keeps its turbulence, 6, 2.0 and 0.5, but its
        // kind goes from marble to none.
        TTextureBuilder expected;
        expected.pattern =
            TPatternState{TPatternKind::PatternNone, TVector3{0.5, 0.25, 0.125}, 6, 2.0F, 0.5F};
        expected.registers = {Rgb(1, 0, 0), Rgb(0, 0, 1, 0.5F)};
        expected.registerIndex = 2;
        expected.version = 3.5;
        ExpectSameBuilder(Builder(), expected);
        EXPECT_TRUE(Table().IsEmpty());
        EXPECT_EQ(model.Zoom(), 0.5);
    };

    fill();
    // The new object is made before the assignment destroys the old one, so for a moment both
    // exist on the same model.
    object = std::make_unique<TMyMathObject>(model);
    expectReset("construction");

    fill();
    // Clone resets the model that the existing object still works on; there is one building state
    // for both, not a copy for the clone.
    const std::unique_ptr<TScriptObject> clone = object->Clone();
    ASSERT_NE(dynamic_cast<TMyMathObject*>(clone.get()), nullptr);
    EXPECT_EQ(clone->GetClassName(), "TMyMathObject");
    expectReset("clone");

    // Destroying the object leaves what the run built for the viewer.
    Table().Append(scenes::GraniteScene());
    object.reset();
    EXPECT_EQ(Table().Count(), 1U);
}

TEST_F(TMyMathObjectTest, MethodsAnswerAndStoreAFloatingResultUnlessTheyLeaveTheSlot) {
    // Most rows expect 0. The others show the calls whose result carries a value: pigment answers
    // 1, color_map_ and color answer their first argument, and verstion answers the version it has
    // just stored.
    const struct {
        const char* name;
        std::vector<TValue> args;
        double expected;
    } storing[] = {
        {"declare", Args("T"), 0.0},    {"scale", Args(1, 1, 1), 0.0},
        {"rotate", Args(0, 0, 0), 0.0}, {"texture", Args(0), 0.0},
        {"pigment", Args(0), 1.0},      {"granite", Args(), 0.0},
        {"marble", Args(1, 2), 0.0},    {"turbulence", Args(1), 0.0},
        {"color_map", Args(), 0.0},     {"color_map_", Args(0.25, 0.5, 0, 0), 0.25},
        {"color", Args(3), 3.0},        {"rgbf", Args(1), 0.0},
        {"rgb", Args(1), 0.0},          {"filter", Args(1), 0.0},
        {"omega", Args(0.5), 0.0},      {"lambda", Args(2), 0.0},
        {"octaves", Args(3), 0.0},      {"verstion", Args(4.5), 4.5},
    };
    // The rows run in order on the same object, so state carries over. color_map_ sets the
    // register index back to 0, and so the rgbf and rgb rows after it fit into the two registers.
    for (const auto& c : storing) {
        const TCall call = Call(c.name, c.args);
        EXPECT_EQ(call.answer, 1) << c.name;
        ExpectFloatingResult(call.result, c.expected, c.name);
    }

    // These three are handled, hence the answer 1, but they store nothing in the slot. The answer
    // alone therefore does not tell a caller whether there is a result.
    for (const char* name : {"BeginColorTable", "EndColorTable", "zoom"}) {
        const TCall call = Call(name, Args(0.5));
        EXPECT_EQ(call.answer, 1) << name;
        EXPECT_TRUE(call.result.IsString() && call.result.GetText() == "untouched") << name;
    }

    // Names are exact: anything else is no method (and no named colour here).
    for (const char* name : {"Declare", "rgb ", "color_map__", "version", ""}) {
        const TCall call = Call(name, Args(1));
        EXPECT_EQ(call.answer, 0) << name;
        EXPECT_EQ(call.result.GetText(), "untouched") << name;
    }
}

// Covers the upper limit of octaves along with the argument counts: 1025 and 1e10 are refused with
// a text of their own. The two last rows are names of no method, for which two or more arguments
// already raise an error.
TEST_F(TMyMathObjectTest, WrongArgumentCountsRaiseTheUsageTextAndChangeNothing) {
    const struct {
        const char* name;
        std::vector<TValue> args;
        const char* message;
    } cases[] = {
        {"declare", Args(), "Ex. declare( ... ):"},
        {"scale", Args(1, 2), "Ex. scale( x, y, z );"},
        {"scale", Args(1, 2, 3, 4), "Ex. scale( x, y, z );"},
        {"rotate", Args(), "Ex. rotate( x, y, z );"},
        {"rotate", Args(1, 2, 3, 4), "Ex. rotate( x, y, z );"},
        {"texture", Args(), "Ex. texture( ... );"},
        {"pigment", Args(), "Ex. pigment( ... );"},
        {"turbulence", Args(), "Ex. turbulence( num ):"},
        {"turbulence", Args(1, 2), "Ex. turbulence( num ):"},
        {"turbulence", Args(1, 2, 3, 4), "Ex. turbulence( num ):"},
        {"omega", Args(), "Ex. omega( num ):"},
        {"omega", Args(1, 2), "Ex. omega( num ):"},
        {"lambda", Args(1, 2), "Ex. lambda( num ):"},
        {"octaves", Args(), "Ex. octaves( num ):"},
        {"octaves", Args(1025), "octaves(): argument must be at most 1024"},
        {"octaves", Args(1e10), "octaves(): argument must be at most 1024"},
        {"color_map_", Args(0, 1, 0), "Ex.\n  color_map_( fast, last, Color, Color );"},
        {"rgbf", Args(), "Ex.\n  rgbf( r, g, b, f );\n  rgbf( r, g, b );\n  rgbf( gray );"},
        {"rgbf", Args(1, 2), "Ex.\n  rgbf( r, g, b, f );\n  rgbf( r, g, b );\n  rgbf( gray );"},
        {"rgbf", Args(1, 2, 3, 4, 5, 6),
         "Ex.\n  rgbf( r, g, b, f );\n  rgbf( r, g, b );\n  rgbf( gray );"},
        {"rgb", Args(), "Ex.\n  rgb( r, g, b );\n  rgb( gray );"},
        {"rgb", Args(1, 2), "Ex.\n  rgb( r, g, b );\n  rgb( gray );"},
        {"rgb", Args(1, 2, 3, 4), "Ex.\n  rgb( r, g, b );\n  rgb( gray );"},
        {"filter", Args(), "Ex. filter( num ):"},
        {"filter", Args(1, 2), "Ex. filter( num ):"},
        {"print", Args(1, 2), "Ex. rgbfOther():"},
        {"anything", Args("a", "b", "c"), "Ex. rgbfOther():"},
    };
    // A colour in register 0 and a pattern chosen, so that a method that
    // wrongly ran part way would show.
    Call("rgb", Args(1, 0, 0));
    Call("marble");
    // A copy taken once, before the loop. Each row is compared with this same snapshot, so a
    // change made by one row cannot become the baseline for the next.
    const TTextureBuilder before = Builder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorOf(c.name, c.args), c.message);
        ExpectSameBuilder(Builder(), before);
    }
    EXPECT_TRUE(Table().IsEmpty());
    // A wrong count is reported by the exception alone; no box is shown for it.
    EXPECT_TRUE(boxes.shown.empty());
}

// These methods read all their arguments before they store the first one. The rows with the bad
// value in last place, such as turbulence(1, 1, "x"), would catch a method that stores while it
// reads; rgb and rgbf do work that way and are tested separately.
TEST_F(TMyMathObjectTest, NonNumbersRaiseTheConversionErrorBeforeAnyEffect) {
    const struct {
        const char* name;
        std::vector<TValue> args;
    } cases[] = {
        {"scale", Args(1, "x", 1)},
        {"scale", Args("x", 1, 1)},
        {"rotate", Args(0, 0, "x")},
        {"turbulence", Args("x")},
        {"turbulence", Args(1, 1, "x")},
        {"omega", Args("x")},
        {"lambda", Args("x")},
        {"octaves", Args("many")},
        {"color_map_", Args(0, "x", 0, 0)},
        {"filter", Args("x")},
        {"zoom", Args("far")},
        {"verstion", Args("x")},
        {"color", Args(TValue::NullPointer())},
    };
    Call("rgb", Args(1, 0, 0));
    Call("marble");
    Call("turbulence", Args(0.5));
    const TTextureBuilder before = Builder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorOf(c.name, c.args), "floating value is expected.");
        ExpectSameBuilder(Builder(), before);
    }
    // The failed zoom call must not have changed the factor. It is checked here because the zoom
    // lives in the model and not in the builder, so ExpectSameBuilder does not see it.
    EXPECT_EQ(model.Zoom(), DefaultZoomFactor);
    // A number written as text is a number.
    EXPECT_EQ(Call("color", Args("2.5")).result.GetFloating(), 2.5);
}

TEST_F(TMyMathObjectTest, ColourCallsStoreEachComponentAsSoonAsItIsRead) {
    // The components before the bad one are in the register; the index does
    // not move past a colour that failed.
    Builder().registers[0] = Rgb(9, 9, 9, 9);
    // The register was filled with 9s to show how far the call got: red and green become 0.25 and
    // 0.5, blue fails and stays 9, and the filter value 1 behind it is not read into the register
    // either.
    EXPECT_EQ(ErrorOf("rgbf", Args(0.25, 0.5, "blue", 1)), "floating value is expected.");
    EXPECT_EQ(Builder().registers[0], Rgb(0.25F, 0.5F, 9, 9));
    EXPECT_EQ(Builder().registerIndex, 0);

    // With one argument the grey value itself is the bad one, so nothing is stored and the
    // register stays as the previous call left it.
    EXPECT_EQ(ErrorOf("rgb", Args("red")), "floating value is expected.");
    EXPECT_EQ(Builder().registers[0], Rgb(0.25F, 0.5F, 9, 9));
    EXPECT_EQ(Builder().registerIndex, 0);
}

// scale(x, y, z) puts 1/x, 1/y and 1/z on the diagonal, since the transform takes a point into
// pattern space: to make a pattern twice as large, the point is halved.
TEST_F(TMyMathObjectTest, ScaleMultipliesTheReciprocalOntoTheTransform) {
    Call("scale", Args(2, 2, 2));
    EXPECT_EQ(Builder().transform, Diagonal(0.5, 0.5, 0.5));

    // The argument order x, y, z lands on the diagonal in that order, and
    // every call multiplies onto the transform before it.
    Call("scale", Args(2, 4, 8));
    // The product with the first call: 0.5 x 1/2 = 0.25, 0.5 x 1/4 = 0.125 and 0.5 x 1/8 = 0.0625.
    EXPECT_EQ(Builder().transform, Diagonal(0.25, 0.125, 0.0625));

    // A zero is not refused: it makes an infinite element.
    MatrixIdentity(Builder().transform);
    EXPECT_EQ(Call("scale", Args(0, 1, 1)).answer, 1);
    // Just the diagonal is looked at. In a product with an infinite element, 0 x infinity can turn
    // other elements into NaN, which no equality check would accept.
    EXPECT_TRUE(std::isinf(Builder().transform(0, 0)));
    EXPECT_EQ(Builder().transform(1, 1), 1.0);
    EXPECT_EQ(Builder().transform(2, 2), 1.0);
}

TEST_F(TMyMathObjectTest, RotateDividesByAFullTurnAndTurnsAboutXThenYThenZ) {
    // A full turn as argument is one radian.
    Call("rotate", Args(0, 0, kTurn));
    // cos(1) and sin(1), with the sine at (0, 1) and its negative at (1, 0). That is the layout
    // for a row vector multiplied from the left, p x M.
    TMatrix4 expected = IdentityMatrix();
    expected(0, 0) = 0.54030230586813977;
    expected(0, 1) = 0.8414709848078965;
    expected(1, 0) = -0.8414709848078965;
    expected(1, 1) = 0.54030230586813977;
    // Compared to within a few units in the last place, because the sine, cosine and product may
    // round differently from the literals.
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_DOUBLE_EQ(Builder().transform.elements[i], expected.elements[i]) << i;
    }

    MatrixIdentity(Builder().transform);
    Call("rotate", Args(kTurn, 0, 0));
    EXPECT_DOUBLE_EQ(Builder().transform(1, 2), 0.8414709848078965);
    EXPECT_DOUBLE_EQ(Builder().transform(2, 1), -0.8414709848078965);

    // Three angles at once: the X turn first, then Y, then Z, after the
    // scale already pending.
    MatrixIdentity(Builder().transform);
    Call("scale", Args(2, 2, 2));
    Call("rotate", Args(0.5, 1.0, 1.5));
    // Built with the same matrix helpers in the same order, so exact equality can be asked for.
    // Rotations about different axes do not commute, so another order of X, Y and Z would give
    // another matrix.
    TMatrix4 product = Diagonal(0.5, 0.5, 0.5);
    TMatrix4 step;
    MatrixRotateX(step, 0.5 / kTurn);
    // The product is both output and input here, so this relies on MatrixMultiply reading its
    // operands correctly when the target is one of them.
    MatrixMultiply(product, product, step);
    MatrixRotateY(step, 1.0 / kTurn);
    MatrixMultiply(product, product, step);
    MatrixRotateZ(step, 1.5 / kTurn);
    MatrixMultiply(product, product, step);
    EXPECT_EQ(Builder().transform, product);
}

TEST_F(TMyMathObjectTest, RegistersTakeTwoColoursAndTheThirdIsShownAndLost) {
    Call("rgb", Args(1, 0, 0));
    Call("rgb", Args(0, 1, 0));
    EXPECT_TRUE(boxes.shown.empty());
    const TCall third = Call("rgb", Args(0, 0, 1));
    // Losing the colour is no script error: the call still answers 0.0, and only the box tells of
    // it.
    ExpectFloatingResult(third.result, 0.0, "third colour");

    ASSERT_EQ(boxes.shown.size(), 1U);
    EXPECT_EQ(boxes.shown[0].first, "色の指定");
    EXPECT_EQ(boxes.shown[0].second, "色が定義がおかしいです");
    EXPECT_EQ(Builder().registers[0], Rgb(1, 0, 0));
    EXPECT_EQ(Builder().registers[1], Rgb(0, 1, 0));
    // The index stops at 2 and does not count the lost colour. As an index into a two-element
    // array, a larger value would be out of range.
    EXPECT_EQ(Builder().registerIndex, 2);

    // rgbf is refused the same way.
    Call("rgbf", Args(0.5));
    EXPECT_EQ(boxes.shown.size(), 2U);
    EXPECT_EQ(Builder().registers[1], Rgb(0, 1, 0));

    // color_map_ consumes both: (fast, register 0), (last, register 1).
    const TCall pair = Call("color_map_", Args(0.1, 0.5, 0, 0));
    // The result is the double 0.1 as given, while the entry stored in the group holds the
    // single-precision 0.1F, as the next check shows.
    ExpectFloatingResult(pair.result, 0.1, "color_map_");
    EXPECT_EQ(Builder().registerIndex, 0);
    EXPECT_EQ(Builder().group, scenes::Group({{0.1F, 0.5F, Rgb(1, 0, 0), Rgb(0, 1, 0)}}));

    // The registers keep their colours after the consumer.
    Call("color_map_", Args(0.5, 1, 0, 0));
    // No colour was given since the last color_map_, yet the call works: it reads both registers
    // whatever the index is. Each call adds two entries, one for each end of the interval, so the
    // group now has four.
    EXPECT_EQ(Builder().group.entries.size(), 4U);
    EXPECT_EQ(Builder().group.entries[2].color, Rgb(1, 0, 0));

    // color_map closes the group.
    Call("color_map");
    // The whole group, both intervals with their four entries, becomes one element of colorMap,
    // and a new, empty group is started.
    ASSERT_EQ(Builder().colorMap.size(), 1U);
    EXPECT_EQ(Builder().colorMap[0].entries.size(), 4U);
    EXPECT_TRUE(Builder().group.entries.empty());
}

// The five components are red, green, blue, filter and transmit. One argument means grey:
// rgbf(0.5) sets the filter to 0.5 as well, while rgb(0.5) leaves it 0. Components with no
// argument become 0; they do not keep their old value.
TEST_F(TMyMathObjectTest, ColourCallsFillEveryComponent) {
    const struct {
        const char* name;
        std::vector<TValue> args;
        TColor expected;
    } cases[] = {
        {"rgbf", Args(0.5), TColor{0.5F, 0.5F, 0.5F, 0.5F, 0.0F}},
        {"rgb", Args(0.5), TColor{0.5F, 0.5F, 0.5F, 0.0F, 0.0F}},
        {"rgb", Args(1, 0.25, 0), TColor{1.0F, 0.25F, 0.0F, 0.0F, 0.0F}},
        {"rgbf", Args(1, 0.25, 0), TColor{1.0F, 0.25F, 0.0F, 0.0F, 0.0F}},
        {"rgbf", Args(1, 0.25, 0, 0.75), TColor{1.0F, 0.25F, 0.0F, 0.75F, 0.0F}},
        {"rgbf", Args(1, 0.25, 0, 0.75, 0.5), TColor{1.0F, 0.25F, 0.0F, 0.75F, 0.5F}},
        // Single precision, as the model keeps it; beyond its range, infinity.
        {"rgb", Args(0.1), TColor{0.1F, 0.1F, 0.1F, 0.0F, 0.0F}},
        {"rgb", Args(1e300, -1e300, 2), TColor{kInfinity, -kInfinity, 2.0F, 0.0F, 0.0F}},
        {"rgb", Args(3.4028235e38), TColor{kLargest, kLargest, kLargest, 0.0F, 0.0F}},
    };
    // The register is filled with 9s and the index set back to 0 before each row, so a component
    // that a call fails to write stays visible as 9. The row with 3.4028235e38 lies just above the
    // largest float but rounds to it, whereas 1e300 becomes infinity.
    for (const auto& c : cases) {
        Builder().registers[0] = TColor{9, 9, 9, 9, 9};
        Builder().registerIndex = 0;
        Call(c.name, c.args);
        EXPECT_EQ(Builder().registers[0], c.expected) << c.name << " with " << c.args.size();
        EXPECT_EQ(Builder().registerIndex, 1);
    }
}

TEST_F(TMyMathObjectTest, FilterChangesTheColourGivenLastOnly) {
    Builder().registers = {TColor{9, 9, 9, 9, 9}, TColor{9, 9, 9, 9, 9}};
    const std::array<TColor, 2> untouched = Builder().registers;

    // No colour since the last consumer: nothing to change.
    Call("filter", Args(0.7));
    // With the index at 0 there is no last colour, so both registers keep their 9s and the call
    // raises nothing.
    EXPECT_EQ(Builder().registers, untouched);

    Call("rgb", Args(1, 0, 0));
    Call("filter", Args(0.5));
    // filter writes to the register just before the index: with one colour given the index is 1,
    // so register 0 takes the 0.5.
    EXPECT_EQ(Builder().registers[0], Rgb(1, 0, 0, 0.5F));
    Call("rgb", Args(0, 1, 0));
    Call("filter", Args(0.25));
    // After the second colour the index is 2, so the 0.25 goes to register 1 and the 0.5 set
    // earlier stays in register 0.
    EXPECT_EQ(Builder().registers[0], Rgb(1, 0, 0, 0.5F));
    EXPECT_EQ(Builder().registers[1], Rgb(0, 1, 0, 0.25F));
    EXPECT_EQ(Builder().registerIndex, 2);
}

TEST_F(TMyMathObjectTest, PlainPigmentTakesRegisterZeroOverOneInterval) {
    DeclareColor("Orange", Args(1, 0.5, 0));
    Call("color_map_", Args(0.0, 0.5, 0, 0));  // a pending group a plain pigment discards
    // Calling a declared colour by name puts it into a register and, as no pattern is chosen, also
    // sets the kind to plain. That kind is what sends pigment down the path tested here.
    Call("Orange");
    EXPECT_EQ(Builder().pattern.kind, TPatternKind::PatternPlain);

    const TCall call = Call("pigment", Args(0));
    ExpectFloatingResult(call.result, 1.0, "pigment");

    ASSERT_EQ(Builder().pigments.size(), 1U);
    const TPigment& pigment = Builder().pigments[0];
    EXPECT_EQ(pigment.pattern.kind, TPatternKind::PatternPlain);
    ASSERT_EQ(pigment.colorMap.size(), 1U);
    // Both ends have the same colour, so interpolating between them gives that colour at each
    // position in the interval.
    const std::vector<TColorMapEntry> expected = {
        {0.0F, Rgb(1, 0.5F, 0)},
        {1.01F, Rgb(1, 0.5F, 0)},
    };
    EXPECT_EQ(pigment.colorMap[0].entries, expected);
    // Widening the stored float to double pins its exact value: 1.01 rounded to single precision,
    // which is slightly less than 1.01.
    EXPECT_EQ(static_cast<double>(pigment.colorMap[0].entries[1].position), 1.0099999904632568);
    // A plain pigment uses up the registers, as color_map_ and declare do. Pigments of other kinds
    // leave the index alone, which the next test shows.
    EXPECT_EQ(Builder().registerIndex, 0);
    EXPECT_TRUE(Builder().group.entries.empty());
    EXPECT_TRUE(Builder().colorMap.empty());
    EXPECT_EQ(Builder().pattern.kind, TPatternKind::PatternNone);
}

TEST_F(TMyMathObjectTest, PigmentTakesTheColourMapAndPatternOfAnyKind) {
    // A colour alone, without a pattern: a pigment of kind none (which the
    // renderer refuses), the register index untouched.
    Call("rgb", Args(1, 0, 0));
    Call("pigment", Args(0));
    ASSERT_EQ(Builder().pigments.size(), 1U);
    // The colour in register 0 plays no part: with no kind chosen the pigment has an empty colour
    // map and default settings.
    EXPECT_EQ(Builder().pigments[0], TPigment{});
    EXPECT_EQ(Builder().registerIndex, 1);

    // Marble with its numbers and a closed group.
    Call("marble", Args(1));
    Call("turbulence", Args(0.5));
    Call("octaves", Args(6));
    Call("lambda", Args(2));
    Call("omega", Args(0.5));
    // Blue lands in register 1, because the red given at the start of the test is still in
    // register 0; the pigment in between did not use it up. That is why the interval below runs
    // from red to blue.
    Call("rgb", Args(0, 0, 1));
    Call("color_map_", Args(0, 1, 0, 0));
    Call("color_map");
    // The argument only has to be there. A text does as well as the number 0 used elsewhere, and
    // its value is not converted.
    Call("pigment", Args("any"));
    ASSERT_EQ(Builder().pigments.size(), 2U);
    EXPECT_EQ(Builder().pigments[1],
              scenes::MarblePigment(scenes::Group({{0.0F, 1.0F, Rgb(1, 0, 0), Rgb(0, 0, 1)}}), 0.5,
                                    6, 2.0F, 0.5F));
    // The kind goes back to none; the numbers stay for the next pigment.
    EXPECT_EQ(Builder().pattern.kind, TPatternKind::PatternNone);
    EXPECT_EQ(Builder().pattern.octaves, 6);
    EXPECT_TRUE(Builder().colorMap.empty());
}

TEST_F(TMyMathObjectTest, PatternMethodsSetKindAndNumbers) {
    Call("turbulence", Args(1, 2, 3));
    EXPECT_EQ(Builder().pattern.turbulence, (TVector3{1, 2, 3}));
    Call("turbulence", Args(0.5));
    // A single argument is used for all three axes.
    EXPECT_EQ(Builder().pattern.turbulence, (TVector3{0.5, 0.5, 0.5}));
    Call("lambda", Args(0.1));
    Call("omega", Args(-2.5));
    // lambda and omega are kept in single precision, unlike the turbulence vector, so the expected
    // value has to be 0.1F and not 0.1.
    EXPECT_EQ(Builder().pattern.lambda, 0.1F);
    EXPECT_EQ(Builder().pattern.omega, -2.5F);

    // The number is cut towards zero, so 2.9 gives 2 and -1.5 gives -1. 1024.9 passes the limit
    // because it is cut to 1024. Values outside the int range that are not too large, such as
    // -1e10 and NaN, give INT_MIN and raise nothing.
    const struct {
        double value;
        std::int32_t expected;
    } octaves[] = {{2.9, 2},       {-1.5, -1},       {6, 6},         {0.5, 0},
                   {1024.9, 1024}, {-1e10, INT_MIN}, {kNaN, INT_MIN}};
    for (const auto& c : octaves) {
        Call("octaves", Args(c.value));
        EXPECT_EQ(Builder().pattern.octaves, c.expected) << c.value;
    }

    // granite and marble choose the kind and clear every number.
    for (const auto& [name, kind] : {std::pair{"granite", TPatternKind::PatternGranite},
                                     std::pair{"marble", TPatternKind::PatternMarble}}) {
        // All four numbers are set to something other than zero first, so the check after the
        // pattern call shows that the call cleared them. It also means turbulence and the rest
        // must come after the choice of pattern in a script.
        Call("turbulence", Args(1));
        Call("octaves", Args(3));
        Call("lambda", Args(2));
        Call("omega", Args(0.5));
        // granite and marble take any number of arguments of any type and read none of them as
        // settings.
        Call(name, Args("ignored", 1, 2, 3, 4));
        EXPECT_EQ(Builder().pattern, (TPatternState{kind, TVector3{}, 0, 0.0F, 0.0F})) << name;
    }
}

TEST_F(TMyMathObjectTest, TextureMakesALayerFromTheTransformAndPigments) {
    Call("granite");
    Call("pigment", Args(0));
    Call("scale", Args(2, 2, 2));
    Call("texture", Args(0));
    ASSERT_EQ(Builder().layers.size(), 1U);
    EXPECT_EQ(Builder().layers[0].transform, Diagonal(0.5, 0.5, 0.5));
    ASSERT_EQ(Builder().layers[0].pigments.size(), 1U);
    EXPECT_EQ(Builder().layers[0].pigments[0].pattern.kind, TPatternKind::PatternGranite);
    // texture moves the pigments into the layer and puts the transform back to identity, so the
    // next layer starts with nothing pending.
    EXPECT_TRUE(Builder().pigments.empty());
    EXPECT_EQ(Builder().transform, IdentityMatrix());

    // Without a pigment since the last layer: a layer without pigments.
    Call("rotate", Args(0, 0, kTurn));
    // Any argument that is not a text builds a layer from the pending state; the number itself, 0
    // above and 2.5 here, makes no difference.
    Call("texture", Args(2.5));
    ASSERT_EQ(Builder().layers.size(), 2U);
    EXPECT_TRUE(Builder().layers[1].pigments.empty());
    EXPECT_NE(Builder().layers[1].transform, IdentityMatrix());
    EXPECT_EQ(Builder().transform, IdentityMatrix());
}

TEST_F(TMyMathObjectTest, TextureByNameCopiesTheFirstEntryWithThePendingTransform) {
    const TTextureLayer base = scenes::Layer(scenes::StonePigment(), Diagonal(0.5, 0.5, 0.5));
    const TTextureLayer glaze = scenes::Layer(scenes::GlazePigment(), Diagonal(2, 2, 2));
    Table().Append(scenes::Entry("T_Stone1", {base, glaze}));
    Table().Append(scenes::Entry("T_Stone1", {}));

    Call("scale", Args(4, 4, 4));
    Call("texture", Args("T_Stone1"));
    EXPECT_TRUE(boxes.shown.empty());
    // The two entries share a name but differ in length: the first has two layers and the second
    // none, so the count shows which one was found.
    ASSERT_EQ(Builder().layers.size(), 2U);
    // Only the first copy is combined with the pending transform.
    EXPECT_EQ(Builder().layers[0].transform, Diagonal(0.125, 0.125, 0.125));
    // Just the transform of the copy is changed, 0.5 x 0.25 = 0.125 on the diagonal; its pigments
    // are those of the stored layer.
    EXPECT_EQ(Builder().layers[0].pigments, base.pigments);
    EXPECT_EQ(Builder().layers[1], glaze);
    EXPECT_EQ(Builder().transform, IdentityMatrix());

    // The layer's own transform comes first in the product.
    Builder().layers.clear();
    Table().Clear();
    TMatrix4 turned;
    MatrixRotateZ(turned, 0.3);
    Table().Append(scenes::Entry("T_Turned", {scenes::Layer(scenes::StonePigment(), turned)}));
    // The scale has to differ between x and y here. An even scale commutes with the turn about z,
    // and then the two orders of multiplication could not be told apart.
    Call("scale", Args(1, 2, 4));
    const TMatrix4 pending = Builder().transform;
    Call("texture", Args("T_Turned"));
    TMatrix4 expected;
    MatrixMultiply(expected, turned, pending);
    ASSERT_EQ(Builder().layers.size(), 1U);
    EXPECT_EQ(Builder().layers[0].transform, expected);
    // Guards the test itself: the reversed product must differ from the expected one, or the check
    // above would pass for either order.
    EXPECT_NE(expected, [&] {
        TMatrix4 other;
        MatrixMultiply(other, pending, turned);
        return other;
    }());
}

TEST_F(TMyMathObjectTest, TextureByAMissingNameIsShownAndChangesNothing) {
    // Empty table first, then a table without the name (names are exact).
    Call("scale", Args(2, 2, 2));
    Call("texture", Args("T_Stone1"));
    Table().Append(scenes::GraniteScene());
    Call("texture", Args("t_stone1"));
    const TCall call = Call("texture", Args(""));
    ExpectFloatingResult(call.result, 0.0, "texture");

    // One box for each of the three failed calls. A missing texture raises no exception, so the
    // script goes on.
    ASSERT_EQ(boxes.shown.size(), 3U);
    for (const auto& [caption, text] : boxes.shown) {
        EXPECT_EQ(caption, "色の指定");
        EXPECT_EQ(text, "色が定義されていません．");
    }
    EXPECT_TRUE(Builder().layers.empty());
    // The scale stays pending. A later texture call that succeeds would still receive it.
    EXPECT_EQ(Builder().transform, Diagonal(0.5, 0.5, 0.5));
}

TEST_F(TMyMathObjectTest, DeclareStoresTheLayersUnderTheNameAndEmptiesThem) {
    Call("rgb", Args(1, 0, 0));
    Call("granite");
    Call("pigment", Args(0));
    Call("texture", Args(0));
    Call("declare", Args("T_Stone1", "ignored", 3));
    // The granite pigment did not use up the colour, so the index was 1 until declare set it back
    // to 0.
    EXPECT_EQ(Builder().registerIndex, 0);
    EXPECT_TRUE(Builder().layers.empty());
    Call("declare", Args(5));    // not a string: empty name
    Call("declare", Args(2.5));  // likewise
    Call("declare", Args("T_Stone1"));

    // Entries are appended even when the name is already in the table: T_Stone1 now stands at
    // positions 0 and 3. Lookups by name take the first.
    ASSERT_EQ(Table().Count(), 4U);
    EXPECT_EQ(Table().EntryName(0), "T_Stone1");
    EXPECT_EQ(Table().Entry(0).layers.size(), 1U);
    EXPECT_EQ(Table().EntryName(1), "");
    EXPECT_EQ(Table().EntryName(2), "");
    // The layers went into the first entry, so a second declare straight after it stores an entry
    // without layers.
    EXPECT_TRUE(Table().Entry(3).layers.empty());
    EXPECT_TRUE(Builder().namedColors.empty());
}

TEST_F(TMyMathObjectTest, ADeclaredTextureIsNotChangedByLaterCalls) {
    Call("marble");
    Call("rgb", Args(1, 1, 1));
    Call("rgb", Args(0, 0, 0));
    Call("color_map_", Args(0, 1, 0, 0));
    Call("color_map");
    Call("pigment", Args(0));
    Call("scale", Args(2, 2, 2));
    Call("texture", Args(0));
    Call("declare", Args("T_Marble"));
    // A copy by value, not a reference, since it has to stay as it was while the calls below work
    // on the table and the builder.
    const TTextureEntry stored = Table().Entry(0);

    Call("scale", Args(3, 3, 3));
    Call("rotate", Args(1, 2, 3));
    Call("texture", Args("T_Marble"));
    Call("granite");
    Call("pigment", Args(0));
    Call("texture", Args(0));
    Call("declare", Args("T_Other"));
    EXPECT_EQ(Table().Entry(0), stored);
    // One layer copied from T_Marble and one made from granite. The pending scale and rotation
    // were combined into the copy, which is why the stored entry can still equal the snapshot.
    EXPECT_EQ(Table().Entry(1).layers.size(), 2U);
}

TEST_F(TMyMathObjectTest, ColourTablesDeclareNamedColoursThatCallsGiveWithAFactor) {
    Call("BeginColorTable");
    Call("rgb", Args(1, 0, 0));
    Call("declare", Args("Red", 0));
    Call("rgbf", Args(1, 0.5, 0.25, 0.5, 1));
    Call("declare", Args("Glass", 0));
    Call("rgb", Args(0, 1, 0));
    Call("declare", Args("Red", 0));  // a second Red: lookups find the first
    Call("EndColorTable");
    // Between BeginColorTable and EndColorTable, declare files the current colour in namedColors
    // and leaves the texture table alone.
    EXPECT_TRUE(Table().IsEmpty());
    const std::vector<TNamedColor> expected = {
        {"Red", Rgb(1, 0, 0)},
        {"Glass", TColor{1, 0.5F, 0.25F, 0.5F, 1}},
        {"Red", Rgb(0, 1, 0)},
    };
    EXPECT_EQ(Builder().namedColors, expected);
    EXPECT_EQ(Builder().registerIndex, 0);

    // The second Red is green, so finding red in the register below shows that the first
    // declaration wins. The call counts as handled but stores no result.
    TCall call = Call("Red");
    EXPECT_EQ(call.answer, 1);
    EXPECT_EQ(call.result.GetText(), "untouched");
    EXPECT_EQ(Builder().registers[0], Rgb(1, 0, 0));
    EXPECT_EQ(Builder().pattern.kind, TPatternKind::PatternPlain);

    call = Call("Red", Args(0.5));
    EXPECT_EQ(call.answer, 1);
    // The factor multiplies the declared colour: 1 x 0.5 = 0.5 for red, and 0 stays 0 for green
    // and blue.
    EXPECT_EQ(Builder().registers[1], Rgb(0.5F, 0, 0));
    EXPECT_EQ(Builder().registerIndex, 2);

    // Every component takes the factor, filter and transmit too.
    Call("declare", Args("T_Red"));
    // The declare before this set the index back to 0. Without it both registers would be full and
    // this colour would be lost as a third one.
    Call("Glass", Args(0.5));
    EXPECT_EQ(Builder().registers[0], (TColor{0.5F, 0.25F, 0.125F, 0.25F, 0.5F}));

    EXPECT_EQ(ErrorOf("Glass", Args(1, 2)), "Ex. rgbfOther():");
    EXPECT_EQ(ErrorOf("Glass", Args("half")), "floating value is expected.");
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(TMyMathObjectTest, OtherNamesPassThroughTheNamedColourCheck) {
    // No such colour: not handled, slot untouched, but a plain pattern is
    // chosen on the way.
    TCall call = Call("print", Args("hello"));
    // The answer 0 hands the call back as not handled, so that a function such as print can still
    // be looked for elsewhere.
    EXPECT_EQ(call.answer, 0);
    EXPECT_EQ(call.result.GetText(), "untouched");
    EXPECT_EQ(Builder().pattern.kind, TPatternKind::PatternPlain);

    // A chosen pattern stays.
    Call("granite");
    EXPECT_EQ(Call("sin", Args(1)).answer, 0);
    EXPECT_EQ(Builder().pattern.kind, TPatternKind::PatternGranite);

    // Both registers full: shown, not handled, and no kind chosen.
    Call("pigment", Args(0));
    DeclareColor("Red", Args(1, 0, 0));
    // The two greys fill both registers, so the call of Red that follows has no place to go. The
    // kind was set back to none by the pigment call above.
    Call("rgb", Args(1));
    Call("rgb", Args(1));
    call = Call("Red");
    // Although Red is declared, the answer is 0, the same as for an unknown name.
    EXPECT_EQ(call.answer, 0);
    EXPECT_EQ(call.result.GetText(), "untouched");
    ASSERT_EQ(boxes.shown.size(), 1U);
    EXPECT_EQ(boxes.shown[0].first, "色の指定");
    EXPECT_EQ(boxes.shown[0].second, "色の指定がおかしいです．");
    EXPECT_EQ(Builder().pattern.kind, TPatternKind::PatternNone);
    EXPECT_EQ(Builder().registers[1], Rgb(1, 1, 1));

    // Two arguments fail before anything else.
    EXPECT_EQ(ErrorOf("print", Args(1, 2)), "Ex. rgbfOther():");
    EXPECT_EQ(boxes.shown.size(), 1U);
}

// Each warning box keeps its text; the detail under it names what went
// wrong. Only warnings where something was lost are counted, so that a tool
// can tell a clean run from one that lost a texture or a colour.
TEST_F(TMyMathObjectTest, WarningsNameWhatTheyAreAboutAndAreCounted) {
    DeclareColor("Red", Args(1, 0, 0));
    // The count is compared as a difference, so the expectation covers just the calls below and
    // not the setup.
    const std::uint64_t before = model.WarningCount();
    Call("texture", Args("T_stone"));
    Table().Append(TTextureEntry{"T_Stone1", {}});
    Table().Append(TTextureEntry{"", {}});
    Table().Append(TTextureEntry{"T_Stone1", {}});  // listed once
    Table().Append(TTextureEntry{"T_Sky\n", {}});
    Call("texture", Args("T_stone"));
    Call("rgb", Args(1));
    Call("rgb", Args(1));
    Call("rgb", Args(1));
    Call("rgbf", Args(1));
    Call("pigment", Args(0));  // no consumer of colours: registers still full
    // Sets the register index back to 0, so the next two greys are accepted and the registers are
    // full again when Red is called.
    Call("color_map_", Args(0, 1, 0, 0));
    Call("rgb", Args(1));
    Call("rgb", Args(1));
    Call("Red");
    Call("println", Args("x"));  // no colour: shown, explained, not counted

    const std::vector<std::pair<std::string, std::string>> boxesShown = {
        {"色の指定", "色が定義されていません．"}, {"色の指定", "色が定義されていません．"},
        {"色の指定", "色が定義がおかしいです"},   {"色の指定", "色が定義がおかしいです"},
        {"色の指定", "色の指定がおかしいです．"}, {"色の指定", "色の指定がおかしいです．"},
    };
    // The box texts alone repeat for different causes; what tells the cases apart is the detail
    // compared next.
    EXPECT_EQ(boxes.shown, boxesShown);
    // In the list of defined names, an empty name appears as a pair of quotes, a repeated name
    // appears once, and the line feed in T_Sky is written as \x0A so that it cannot break the
    // report's line.
    const std::vector<std::string> details = {
        "  texture \"T_stone\" is not defined; no texture is defined yet\n",
        "  texture \"T_stone\" is not defined; defined: T_Stone1, \"\", T_Sky\\x0A\n",
        "  rgb: a third colour since the last color_map_, declare or plain pigment is lost (two "
        "are kept)\n",
        "  rgbf: a third colour since the last color_map_, declare or plain pigment is lost (two "
        "are kept)\n",
        "  colour \"Red\" is lost: two colours were given since the last color_map_, declare or "
        "plain pigment, so the call is passed on as a function call\n",
        "  println: both colour registers are full, but println is no colour, so nothing is "
        "lost\n",
    };
    EXPECT_EQ(boxes.details, details);
    // Six boxes were shown but five are counted: two missing textures, two third colours and the
    // lost Red. println lost nothing.
    EXPECT_EQ(model.WarningCount() - before, 5U);
}

// A long table is cut after 30 names and a long name after 80 bytes, at a
// character boundary, so that a script that declares in a loop cannot flood
// the report.
TEST_F(TMyMathObjectTest, TheNamesOfAMissingTextureReportAreCut) {
    // Two names more than the 30 that are listed, which gives the "and 2 more" at the end of the
    // expected text.
    for (int n = 0; n < 32; ++n) {
        std::string name = "T";
        name += std::to_string(n);
        Table().Append(TTextureEntry{name, {}});
    }
    // 79 ASCII bytes, then a character of three bytes across the cut.
    const std::string longName = std::string(79, 'a') + "色" + "tail";
    // Bytes 80 to 82 hold the character, so a cut at exactly 80 bytes would split it. The name is
    // shortened to the 79 letters in front, followed by three dots.
    Call("texture", Args(longName.c_str()));
    std::string listed = "T0";
    for (int n = 1; n < 30; ++n) {
        listed += ", T";
        listed += std::to_string(n);
    }
    std::string expected = "  texture \"";
    expected.append(79, 'a');
    expected += "...\" is not defined; defined: ";
    expected += listed;
    expected += ", and 2 more\n";
    // Has to be an ASSERT, because the next line reads the first element.
    ASSERT_EQ(boxes.details.size(), 1U);
    EXPECT_EQ(boxes.details[0], expected);
}

// "Ex. rgbfOther():" is all a script's catch sees of a call of a name that
// is no method with two or more arguments; the report's detail says what
// the name is, so that a misspelt function is not mistaken for a misused
// one. print and the others of System, Argument and Math are refused here
// before they are reached, so they are not called unknown.
TEST_F(TMyMathObjectTest, TwoOrMoreArgumentsForAnOtherNameSayWhatTheNameIs) {
    DeclareColor("Red", Args(1, 0, 0));
    // The rows cover four kinds of name: a declared colour, print and println, functions with a
    // fixed argument count, and names that are unknown. red is among the unknown ones because case
    // matters, even with Red declared.
    const struct {
        const char* name;
        std::vector<TValue> args;
        const char* detail;
    } cases[] = {
        {"Red", Args(1, 2), "  colour \"Red\" takes at most one argument (a factor), not 2\n"},
        {"print", Args(1, 2),
         "  print: a plain call takes at most one argument, since the texture functions see it "
         "first; give each value a call of its own\n"},
        {"println", Args(1, 2, 3),
         "  println: a plain call takes at most one argument, since the texture functions see "
         "it first; give each value a call of its own\n"},
        {"sin", Args(1, 2), "  sin takes 1 argument, not 2\n"},
        {"getArgument", Args(1, 2), "  getArgument takes 1 argument, not 2\n"},
        {"rand", Args(1, 2, 3), "  rand takes no argument, not 3\n"},
        {"readLine", Args(1, 2), "  readLine takes no argument, not 2\n"},
        {"Redd", Args(1, 2), "  unknown function or colour: Redd\n"},
        {"red", Args(1, 2), "  unknown function or colour: red\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorOf(c.name, c.args), "Ex. rgbfOther():");
        // This makes the call a second time, as ErrorOf and DetailOf each read one part of the
        // exception. It gives the same error because the count is refused before anything changes.
        EXPECT_EQ(DetailOf(c.name, c.args), c.detail);
    }
    // The usage texts of the methods need no detail.
    EXPECT_EQ(DetailOf("rgb", Args(1, 2)), "");
}

// The method answers to the name verstion, spelled that way. Exactly one argument sets the number;
// with none or with two it is left alone and the stored number is returned, without an error.
TEST_F(TMyMathObjectTest, VersionIsStoredAndReturned) {
    ExpectFloatingResult(Call("verstion").result, 0.0, "fresh");
    ExpectFloatingResult(Call("verstion", Args(2.5)).result, 2.5, "set");
    ExpectFloatingResult(Call("verstion", Args(7, 8)).result, 2.5, "two arguments");
    ExpectFloatingResult(Call("verstion").result, 2.5, "none");
    object = std::make_unique<TMyMathObject>(model);
    ExpectFloatingResult(Call("verstion").result, 2.5, "next run");
}

// A call with no argument or with two is accepted in silence and leaves the factor as it was;
// there is no usage error for zoom.
TEST_F(TMyMathObjectTest, ZoomSetsTheZoomFactorWithExactlyOneArgument) {
    Call("zoom", Args(0.03));
    EXPECT_EQ(model.Zoom(), 0.03);
    Call("zoom");
    Call("zoom", Args(1, 2));
    EXPECT_EQ(model.Zoom(), 0.03);
    Call("zoom", Args(1));
    EXPECT_EQ(model.Zoom(), 1.0);
}

TEST_F(TMyMathObjectTest, ColorAnswersItsFirstArgument) {
    ExpectFloatingResult(Call("color").result, 0.0, "no argument");
    ExpectFloatingResult(Call("color", Args(3)).result, 3.0, "integer");
    // The "x" in second place raises nothing, because just the first argument is converted.
    ExpectFloatingResult(Call("color", Args(0.5, "x")).result, 0.5, "more");
    EXPECT_EQ(ErrorOf("color", Args("x")), "floating value is expected.");
}

TEST_F(TMyMathObjectTest, APlainTextureBuiltByCallsRendersAsItsColour) {
    DeclareColor("Orange", Args(1, 0.5, 0));
    Call("Orange");
    Call("pigment", Args(0));
    Call("texture", Args(0));
    Call("declare", Args("T_Plain"));
    const TTextureEntry* entry = Table().Find("T_Plain");
    // Has to be an ASSERT, since the entry is dereferenced below.
    ASSERT_NE(entry, nullptr);

    const std::vector<std::uint32_t> pixels = scenes::RenderFrame(*entry, 0.3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // The pixel is laid out as 0x00RRGGBB. Red 1 gives FF and blue 0 gives 00; green 0.5 is
        // 127.5 on a scale to 255 and comes out as 7F, which is 127.
        ASSERT_EQ(pixels[i], 0x00FF7F00U) << "pixel " << i;
    }
    EXPECT_TRUE(boxes.shown.empty());
}

// Two models are two lines of runs: what a script declares, zooms and is
// warned about on one is not seen on the other, and a new run on one leaves
// the other's textures alone.
TEST(TMyMathObjectModels, TwoModelsShareNothing) {
    // Boxes and streams are declared before the models that report to them, so they are still
    // alive when the models are destroyed.
    TRecordingMessageBox boxesA;
    TRecordingMessageBox boxesB;
    std::ostringstream detailsA;
    std::ostringstream detailsB;
    TTextureModel a{TReportSink(boxesA, detailsA)};
    TTextureModel b{TReportSink(boxesB, detailsB)};
    TMyMathObject onA(a);
    TMyMathObject onB(b);
    // Drops the result and returns the answer. The object is a parameter, so the same helper
    // serves both models.
    const auto call = [](TMyMathObject& object, const std::string& name, std::vector<TValue> args) {
        TValue result;
        return object.InvokeMethod(name, args, &result);
    };

    call(onA, "rgb", Args(1, 0, 0));
    call(onA, "granite", {});
    call(onA, "pigment", Args(0));
    call(onA, "texture", Args(0));
    call(onA, "declare", Args("T_A"));
    call(onA, "zoom", Args(0.5));
    // Given after declare, which set the index back to 0, so model a ends with an index of 1 that
    // differs from the untouched 0 of model b.
    call(onA, "rgb", Args(0, 1, 0));
    ASSERT_EQ(a.Table().Count(), 1U);
    EXPECT_TRUE(b.Table().IsEmpty());
    EXPECT_EQ(a.Zoom(), 0.5);
    EXPECT_EQ(b.Zoom(), DefaultZoomFactor);
    EXPECT_EQ(a.Builder().registerIndex, 1);
    EXPECT_EQ(b.Builder().registerIndex, 0);

    // The texture declared on a is unknown on b: the warning is b's alone.
    call(onB, "texture", Args("T_A"));
    EXPECT_EQ(b.WarningCount(), 1U);
    EXPECT_EQ(a.WarningCount(), 0U);
    EXPECT_EQ(boxesB.shown.size(), 1U);
    EXPECT_TRUE(boxesA.shown.empty());
    EXPECT_EQ(detailsB.str(), "  texture \"T_A\" is not defined; no texture is defined yet\n");

    // A new run on b.
    const std::unique_ptr<TScriptObject> nextRun = onB.Clone();
    EXPECT_EQ(a.Table().Count(), 1U);
    EXPECT_EQ(a.Builder().registerIndex, 1);
}

}  // namespace

namespace {

// cells checks its value as well as its count. Unlike octaves and seed it does not cut a fraction
// off: 1.5 is refused and not taken as 1, and so is NaN.
TEST_F(TMyMathObjectTest, NewPatternFunctionsRaiseTheirUsageTextsAndChangeNothing) {
    const struct {
        const char* name;
        std::vector<TValue> args;
        const char* message;
    } cases[] = {
        {"fbm", Args(1), "Ex. fbm():"},
        {"ridged", Args(1, 2), "Ex. ridged():"},
        {"billow", Args("x"), "Ex. billow():"},
        {"wood", Args(0), "Ex. wood():"},
        {"waves", Args(1, 2, 3), "Ex. waves():"},
        {"checker", Args(1), "Ex. checker():"},
        {"cells", Args(), "Ex. cells( mode ):"},
        {"cells", Args(1, 2), "Ex. cells( mode ):"},
        {"bricks", Args(), "Ex. bricks( mortar ):"},
        {"bricks", Args(0.1, 0.2), "Ex. bricks( mortar ):"},
        {"gradient", Args(1, 0), "Ex. gradient( x, y, z );"},
        {"gradient", Args(1, 0, 0, 0), "Ex. gradient( x, y, z );"},
        {"translate", Args(), "Ex. translate( x, y, z );"},
        {"translate", Args(1, 2, 3, 4), "Ex. translate( x, y, z );"},
        {"seed", Args(), "Ex. seed( num ):"},
        {"seed", Args(1, 2), "Ex. seed( num ):"},
        {"cells", Args(0), kCellsModeMessage},
        {"cells", Args(4), kCellsModeMessage},
        {"cells", Args(1.5), kCellsModeMessage},
        {"cells", Args(-2), kCellsModeMessage},
        {"cells", Args(kNaN), kCellsModeMessage},
    };
    Call("rgb", Args(1, 0, 0));
    Call("marble");
    // A translation and a seed are set as well, so that a call which cleared or replaced either of
    // them before failing would be noticed.
    Call("translate", Args(1, 2, 3));
    Call("seed", Args(3));
    const TTextureBuilder before = Builder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorOf(c.name, c.args), c.message);
        ExpectSameBuilder(Builder(), before);
        // Checked on its own because ExpectSameBuilder does not compare the translation. The seed
        // needs no such line, as it is part of the pattern.
        EXPECT_EQ(Builder().translation, before.translation);
    }
    EXPECT_TRUE(Table().IsEmpty());
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(TMyMathObjectTest, NewFunctionsRaiseTheConversionErrorForNonNumbers) {
    const struct {
        const char* name;
        std::vector<TValue> args;
    } cases[] = {
        {"cells", Args("one")},         {"bricks", Args("thin")},
        {"gradient", Args(1, "x", 0)},  {"translate", Args(0, 0, "x")},
        {"translate", Args("x", 0, 0)}, {"seed", Args(TValue::NullPointer())},
    };
    Call("granite");
    const TTextureBuilder before = Builder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorOf(c.name, c.args), "floating value is expected.");
        ExpectSameBuilder(Builder(), before);
        // Two rows call translate with a bad value, one in first and one in last place. The
        // translation must still be zero after both, so nothing is stored until all three are
        // read.
        EXPECT_EQ(Builder().translation, TVector3{});
    }
}

TEST_F(TMyMathObjectTest, NewPatternFunctionsChooseTheKindAndClearTheOtherSettings) {
    // The arguments for cells, bricks and gradient are the ones that give the default setting.
    // This lets one expectation, a default pattern state with the kind filled in, serve all nine
    // rows.
    const struct {
        const char* name;
        std::vector<TValue> args;
        TPatternKind kind;
    } cases[] = {
        {"fbm", Args(), TPatternKind::PatternFbm},
        {"ridged", Args(), TPatternKind::PatternRidged},
        {"billow", Args(), TPatternKind::PatternBillow},
        {"cells", Args(1), TPatternKind::PatternCells},
        {"wood", Args(), TPatternKind::PatternWood},
        {"waves", Args(), TPatternKind::PatternWaves},
        {"checker", Args(), TPatternKind::PatternChecker},
        {"bricks", Args(0), TPatternKind::PatternBricks},
        {"gradient", Args(0, 0, 0), TPatternKind::PatternGradient},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Choosing a pattern clears the settings of the one before it, so bricks drops the cells
        // mode and gradient drops the mortar. What is still set when the row's call runs is the
        // direction and the four numbers that follow.
        Call("cells", Args(3));
        Call("bricks", Args(0.2));
        Call("gradient", Args(1, 2, 3));
        Call("turbulence", Args(1));
        Call("octaves", Args(3));
        Call("lambda", Args(2));
        Call("omega", Args(0.5));
        const TCall call = Call(c.name, c.args);
        EXPECT_EQ(call.answer, 1);
        ExpectFloatingResult(call.result, 0.0, c.name);
        TPatternState expected;
        expected.kind = c.kind;
        EXPECT_EQ(Builder().pattern, expected);
    }

    // The settings of cells, bricks and gradient.
    for (const auto& [mode, expected] :
         {std::pair{1.0, TCellsMode::Nearest}, std::pair{2.0, TCellsMode::Second},
          std::pair{3.0, TCellsMode::Difference}}) {
        Call("cells", Args(mode));
        EXPECT_EQ(Builder().pattern.cellsMode, expected);
    }
    // The mortar is stored as given, with no range check: a negative width and NaN are accepted
    // here.
    for (const double mortar : {0.05, -1.0, 0.75, kNaN}) {
        Call("bricks", Args(mortar));
        EXPECT_EQ(Builder().pattern.kind, TPatternKind::PatternBricks);
        // NaN is not equal to itself, so EXPECT_EQ would fail even when the value was stored
        // correctly.
        if (std::isnan(mortar)) {
            EXPECT_TRUE(std::isnan(Builder().pattern.mortar));
        } else {
            EXPECT_EQ(Builder().pattern.mortar, mortar);
        }
    }
    Call("gradient", Args(0.5, -2, 1e300));
    // The direction is kept exactly as given and is not brought to unit length.
    EXPECT_EQ(Builder().pattern.direction, (TVector3{0.5, -2, 1e300}));

    // A pigment takes them with the kind.
    Call("color_map_", Args(0, 1, Call("rgb", Args(1, 1, 1)).result, Call("rgb", Args(0)).result));
    Call("color_map");
    Call("pigment", Args(0));
    ASSERT_EQ(Builder().pigments.size(), 1U);
    EXPECT_EQ(Builder().pigments[0].pattern.kind, TPatternKind::PatternGradient);
    EXPECT_EQ(Builder().pigments[0].pattern.direction, (TVector3{0.5, -2, 1e300}));
}

TEST_F(TMyMathObjectTest, SeedHoldsForEveryLaterPigmentUntilTheNextRun) {
    Call("granite");
    Call("pigment", Args(0));
    EXPECT_EQ(Call("seed", Args(7.9)).answer, 1);
    // The 7.9 above is cut to 7, so the expected offset is that of seed 7. The check that it is
    // not zero makes the comparisons below meaningful.
    const TVector3 seven = SeedOffset(7);
    EXPECT_NE(seven, TVector3{});
    EXPECT_EQ(Builder().pattern.seedOffset, seven);
    Call("marble");  // a pattern choice keeps the seed
    Call("pigment", Args(0));
    Call("cells", Args(2));
    Call("pigment", Args(0));
    Call("seed", Args(0));
    Call("fbm");
    Call("pigment", Args(0));
    ASSERT_EQ(Builder().pigments.size(), 4U);
    // The first pigment was made before seed was called and keeps its zero offset: the seed is
    // copied into a pigment when it is made and does not reach back. seed(0) gives the zero offset
    // again, as the last pigment shows.
    EXPECT_EQ(Builder().pigments[0].pattern.seedOffset, TVector3{});
    EXPECT_EQ(Builder().pigments[1].pattern.seedOffset, seven);
    EXPECT_EQ(Builder().pigments[2].pattern.seedOffset, seven);
    EXPECT_EQ(Builder().pigments[3].pattern.seedOffset, TVector3{});

    // Out of the int range: the truncation's INT_MIN, no failure.
    Call("seed", Args(kNaN));
    EXPECT_EQ(Builder().pattern.seedOffset, SeedOffset(INT_MIN));
    Call("seed", Args(-1e300));
    EXPECT_EQ(Builder().pattern.seedOffset, SeedOffset(INT_MIN));

    // A new run starts without a seed.
    Call("seed", Args(7));
    const std::unique_ptr<TScriptObject> next = object->Clone();
    // The seed does not outlive a run, although turbulence, octaves, lambda and omega, which sit
    // in the same pattern state, do.
    EXPECT_EQ(Builder().pattern.seedOffset, TVector3{});
}

TEST_F(TMyMathObjectTest, TranslateComposesWithScaleAndRotateInTheOrderGiven) {
    // After a scale: the translation is subtracted from the scaled point.
    Call("scale", Args(2, 2, 2));
    Call("translate", Args(1, -2, 0.5));
    EXPECT_EQ(Builder().transform, Diagonal(0.5, 0.5, 0.5));
    // translate subtracts its arguments, for the same reason that scale divides: moving the
    // pattern by +1 means moving the point by -1.
    EXPECT_EQ(Builder().translation, (TVector3{-1, 2, -0.5}));

    // Before a scale: the scale applies to the translation as well.
    Call("texture", Args(0));
    EXPECT_EQ(Builder().translation, TVector3{});
    Call("translate", Args(1, -2, 0.5));
    Call("scale", Args(2, 4, 8));
    EXPECT_EQ(Builder().transform, Diagonal(0.5, 0.25, 0.125));
    // The stored (-1, 2, -0.5) is multiplied by the new scale: -1 x 0.5 = -0.5, 2 x 0.25 = 0.5 and
    // -0.5 x 0.125 = -0.0625.
    EXPECT_EQ(Builder().translation, (TVector3{-0.5, 0.5, -0.0625}));
    Call("translate", Args(0.5, 0, 0));
    // A translation after the scale is not scaled itself: -0.5 - 0.5 = -1.
    EXPECT_EQ(Builder().translation, (TVector3{-1, 0.5, -0.0625}));

    // Before a rotation: the translation turns with the point. A quarter
    // turn about z takes (1, 0, 0) to (0, 1, 0) and (0, 1, 0) to (-1, 0, 0).
    Call("texture", Args(0));
    Call("translate", Args(-3, 0, 0));
    // rotate divides by kTurn, so a quarter turn, which is pi/2 radians, has to be passed
    // multiplied by kTurn.
    Call("rotate", Args(0, 0, kTurn * 1.5707963267948966));
    // The translation (3, 0, 0) turns to (0, 3, 0). The cosine of the rounded pi/2 is tiny but not
    // zero, hence the tolerance; z takes no part in the turn and stays exact.
    EXPECT_NEAR(Builder().translation.x, 0.0, 1e-15);
    EXPECT_NEAR(Builder().translation.y, 3.0, 1e-15);
    EXPECT_EQ(Builder().translation.z, 0.0);

    // The layer takes the translation; each point is p x M + t.
    Call("granite");
    Call("pigment", Args(0));
    Call("texture", Args(0));
    // The two earlier texture calls each made a layer without pigments, so the granite layer is
    // the third.
    ASSERT_EQ(Builder().layers.size(), 3U);
    EXPECT_EQ(Builder().layers[0].translation, (TVector3{-1, 2, -0.5}));
    EXPECT_EQ(Builder().layers[1].translation, (TVector3{-1, 0.5, -0.0625}));
    EXPECT_NEAR(Builder().layers[2].translation.y, 3.0, 1e-15);
    EXPECT_EQ(Builder().translation, TVector3{});

    // Without translate, a zero scale leaves the translation zero rather
    // than undefined (0 x infinity).
    Call("scale", Args(0, 1, 1));
    Call("rotate", Args(1e300, 0, 0));
    // The transform now contains an infinity, and multiplying a zero translation by it would give
    // NaN. The expectation is an exact zero even after a second step with a huge angle.
    EXPECT_EQ(Builder().translation, TVector3{});
}

TEST_F(TMyMathObjectTest, TextureByNameCarriesBothTranslations) {
    // The stored layer: scale 2, then translate (1, 0, 0).
    Call("scale", Args(2, 2, 2));
    Call("translate", Args(1, 0, 0));
    Call("granite");
    Call("pigment", Args(0));
    Call("texture", Args(0));
    Call("declare", Args("T_Moved"));
    // Pending: scale 4, then translate (0, 1, 0). The stored layer's point
    // p x 0.5 - (1, 0, 0) meets the pending steps: x 0.25, then - (0, 1, 0).
    Call("scale", Args(4, 4, 4));
    Call("translate", Args(0, 1, 0));
    Call("texture", Args("T_Moved"));
    ASSERT_EQ(Builder().layers.size(), 1U);
    EXPECT_EQ(Builder().layers[0].transform, Diagonal(0.125, 0.125, 0.125));
    // The stored translation (-1, 0, 0) is scaled by 0.25 to (-0.25, 0, 0), and then the pending
    // (0, 1, 0) is subtracted.
    EXPECT_EQ(Builder().layers[0].translation, (TVector3{-0.25, -1, 0}));
    EXPECT_EQ(Builder().translation, TVector3{});
}

TEST_F(TMyMathObjectTest, ATranslatedCheckerIsTheCheckerMovedByTheTranslation) {
    // Builds a whole checker texture moved by dx: map positions from 0 to 0.5 are white and those
    // from 0.5 to 1 are black, with no blending between the two.
    const auto checker = [this](double dx) {
        Call("checker");
        // color_map_ takes its colours from the registers that the nested rgb calls fill. C++ does
        // not fix the order in which those arguments are evaluated, so both ends of an interval
        // are given the same colour.
        Call("color_map_",
             Args(0, 0.5, Call("rgb", Args(1, 1, 1)).result, Call("rgb", Args(1, 1, 1)).result));
        Call("color_map_",
             Args(0.5, 1, Call("rgb", Args(0, 0, 0)).result, Call("rgb", Args(0, 0, 0)).result));
        Call("color_map");
        Call("pigment", Args(0));
        Call("translate", Args(dx, 0, 0));
        Call("texture", Args(0));
        Call("declare", Args("T_Checker"));
        // Copied out of the table, because Find returns a pointer to the stored entry and the next
        // line clears the table. The clearing is needed too: lookups take the first entry of a
        // name, so the next checker would otherwise be hidden behind this one.
        const TTextureEntry entry = *Table().Find("T_Checker");
        Table().Clear();
        return entry;
    };
    // One unit to the right: the colours swap; two: the same picture.
    const std::vector<std::uint32_t> still = scenes::RenderFrame(checker(0), 0.3);
    const std::vector<std::uint32_t> one = scenes::RenderFrame(checker(1), 0.3);
    const std::vector<std::uint32_t> two = scenes::RenderFrame(checker(2), 0.3);
    ASSERT_EQ(still.size(), one.size());
    std::size_t white = 0;
    for (std::size_t i = 0; i < still.size(); ++i) {
        // White 0x00FFFFFF and black 0 differ in all 24 colour bits, so this holds just when one
        // frame is white and the other black at that pixel. It also rules out mixed colours.
        ASSERT_EQ(still[i] ^ one[i], 0x00FFFFFFU) << i;
        white += still[i] == 0x00FFFFFFU ? 1 : 0;
    }
    // Keeps the test from passing on a frame with hardly any white in it: more than a quarter of
    // the pixels must be white.
    EXPECT_GT(white, still.size() / 4);
    // The checker repeats after two units, so the frame has to match pixel for pixel.
    EXPECT_EQ(two, still);
}

}  // namespace

}  // namespace pelmar
