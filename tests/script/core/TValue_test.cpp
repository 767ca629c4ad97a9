/*
 * Tests the script value in its integer, floating, string, object and pointer kinds: how
 * assignment converts between them, how they are written as text, and what pointers report when
 * their target dies or moves. Many tests walk a table of cases and compare a short description of
 * the result; ErrorOf supplies the message that was raised, or an empty text for none. The last
 * tests cover the packed form used for a Vector's elements and shared views, telling by the
 * address of the text whether it was copied.
 */
#include "script/core/TValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "script/core/TClassRegistry.h"
#include "script/core/TScriptException.h"
#include "tests/script/core/ErrorOf.h"
#include "tests/script/core/TRecordingObject.h"

namespace pelmar {

namespace {

using script_test::ErrorOf;

// Kind and contents in one text, so that a table can expect both.
std::string Describe(const TValue& value) {
    // There is no default, so a compiler that warns about unhandled enumerators can point out a
    // new kind here.
    switch (value.GetKind()) {
        case TValueKind::IntegerValue:
            return "int " + value.ToString();
        case TValueKind::FloatingValue:
            return "double " + value.ToString();
        case TValueKind::StringValue:
            return "string '" + value.ToString() + "'";
        case TValueKind::ObjectValue:
            // Leaves out the serial number, so that expectations depend on the class alone.
            return "object " + value.GetObject()->GetClassName();
        case TValueKind::PointerValue:
            // A pointer's number depends on its target, so a table can only expect null or not
            // null.
            return value.GetPointer().IsNull() ? "pointer null" : "pointer";
    }
    return "?";
}

class ValueTest : public ::testing::Test {
protected:
    // Made without a registry, so its serial number is 0.
    TRecordingObject object{"Vector", "v", {}};
};

TEST_F(ValueTest, AssignConvertsToTheTargetKindOrRaises) {
    struct TCase {
        TValue target;
        TValue source;
        std::string expected;  // Describe() of the target afterwards
        std::string error;     // expected message, "" for none
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A string is read up to the first character that does not fit: "12abc" gives 12, and "0x1F"
    // gives 1 * 16 + 15 = 31. Fractions are cut towards zero, so -2.9 becomes -2. Too large a
    // number raises when it comes from a string, but gives -2147483648 when it comes from a
    // floating value. A pointer target accepts the integer 0 but not the string "0" or 0.0.
    const std::vector<TCase> cases = {
        {TValue(9), TValue("0x1F"), "int 31", ""},
        {TValue(9), TValue("1x10"), "int 16", ""},
        {TValue(9), TValue("  7"), "int 7", ""},
        {TValue(9), TValue("12abc"), "int 12", ""},
        {TValue(9), TValue("abc"), "int 9", "integer value is expected."},
        {TValue(9), TValue(""), "int 9", "integer value is expected."},
        {TValue(9), TValue("2147483648"), "int 9", "integer value is expected."},
        {TValue(9), TValue(2.9), "int 2", ""},
        {TValue(9), TValue(-2.9), "int -2", ""},
        {TValue(9), TValue(1e20), "int -2147483648", ""},
        {TValue(9), TValue(nan), "int -2147483648", ""},
        {TValue(9), TValue(&object), "int 9", "integer value is expected."},
        {TValue(9), TValue::NullPointer(), "int 0", ""},
        {TValue(0.5), TValue("3.5e2"), "double 350", ""},
        {TValue(0.5), TValue(" -.5x"), "double -0.5", ""},
        {TValue(0.5), TValue(7), "double 7", ""},
        {TValue(0.5), TValue("1e400"), "double 0.5", "floating value is expected."},
        {TValue(0.5), TValue("x"), "double 0.5", "floating value is expected."},
        {TValue(0.5), TValue(&object), "double 0.5", "floating value is expected."},
        {TValue(0.5), TValue::NullPointer(), "double 0.5", "floating value is expected."},
        {TValue("old"), TValue(5), "string '5'", ""},
        {TValue("old"), TValue(2.5), "string '2.5'", ""},
        {TValue("old"), TValue(""), "string ''", ""},
        {TValue("old"), TValue::NullPointer(), "string '0'", ""},
        {TValue::NullPointer(), TValue(0), "pointer null", ""},
        {TValue::NullPointer(), TValue(5), "pointer null", "pointer value is expected."},
        {TValue::NullPointer(), TValue("0"), "pointer null", "pointer value is expected."},
        {TValue::NullPointer(), TValue(0.0), "pointer null", "pointer value is expected."},
        {TValue(&object), TValue(1), "object Vector",
         "TValue::Assign(): Assigning object to object is not allowed."},
        {TValue(&object), TValue(&object), "object Vector",
         "TValue::Assign(): Assigning object to object is not allowed."},
    };
    for (const TCase& c : cases) {
        TValue target = c.target;
        // Marked so that the last check shows that Assign keeps the target's own mark, also when
        // it raises.
        target.SetLValue();
        EXPECT_EQ(ErrorOf([&] { target.Assign(c.source); }), c.error) << c.expected;
        // Checked after a raise as well: a failed conversion must leave the old contents in place.
        EXPECT_EQ(Describe(target), c.expected);
        EXPECT_TRUE(target.IsLValue()) << c.expected;
    }
}

TEST_F(ValueTest, AssignFromAStringOrFromItselfKeepsTheText) {
    TValue text("0x1F");
    TValue number(0);
    number.Assign(text);
    EXPECT_TRUE(number.IsInteger());
    TValue moved("old");
    // The source is a temporary that dies with this statement, so the target needs text that
    // outlives it.
    moved.Assign(TValue("new"));
    EXPECT_EQ(moved.ToString(), "new");
    TValue self("same");
    // Releasing the old text before reading the source would lose it here, since both are the same
    // value.
    self.Assign(self);
    EXPECT_EQ(self.ToString(), "same");
}

TEST_F(ValueTest, IsTrueReadsTheIntegerValue) {
    struct TCase {
        TValue value;
        std::optional<bool> expected;  // empty: raises "integer value is expected."
    };
    // The value is converted to an integer first, so 0.5 becomes 0 and is false, while -1.5
    // becomes -1 and is true. Text without a leading number raises; it does not count as false.
    const std::vector<TCase> cases = {
        {TValue("0"), false},
        {TValue("1"), true},
        {TValue("0x10"), true},
        {TValue("0x0"), false},
        {TValue(" -0"), false},
        {TValue("7 days"), true},
        {TValue(""), std::nullopt},
        {TValue("abc"), std::nullopt},
        {TValue("x"), std::nullopt},
        {TValue(0.5), false},
        {TValue(-1.5), true},
        {TValue(0), false},
        {TValue(&object), std::nullopt},
        {TValue::NullPointer(), false},
    };
    for (const TCase& c : cases) {
        if (c.expected.has_value()) {
            EXPECT_EQ(c.value.IsTrue(), *c.expected) << Describe(c.value);
        } else {
            EXPECT_EQ(ErrorOf([&] { (void)c.value.IsTrue(); }), "integer value is expected.")
                << Describe(c.value);
        }
    }
}

TEST_F(ValueTest, ToStringWritesEachKind) {
    struct TCase {
        TValue value;
        std::string expected;
    };
    // Floating values are written with six significant digits and no trailing zeros: 1.0 / 3.0
    // gives "0.333333" and 1.0 gives "1". Negative zero keeps its sign.
    const std::vector<TCase> cases = {
        {TValue(2.5), "2.5"},
        {TValue(1.0), "1"},
        {TValue(1.0 / 3.0), "0.333333"},
        {TValue(1e20), "1e+20"},
        {TValue(-0.0), "-0"},
        {TValue(1e-5), "1e-05"},
        {TValue(-7), "-7"},
        {TValue(2147483647), "2147483647"},
        {TValue(""), ""},
        {TValue("a b"), "a b"},
        {TValue::NullPointer(), "0"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(c.value.ToString(), c.expected);
    }
}

// An object writes its class name and the serial number its registry gave
// it, never its address: the text is the same in every run. An object no
// registry made has number 0, and so has the null object, which has no
// class name either.
TEST_F(ValueTest, AnObjectIsWrittenAsItsClassNameAndSerialNumber) {
    TClassRegistry registry;
    registry.Register(
        std::make_unique<TRecordingObject>("Vector", "v", std::vector<std::string>{}));
    registry.Register(
        std::make_unique<TRecordingObject>("Formatter", "f", std::vector<std::string>{}));
    // One counter serves the whole registry, not one for each class, so the second Vector gets
    // number 3.
    TScriptObject* first = registry.CreateInstance("Vector");
    TScriptObject* second = registry.CreateInstance("Formatter");
    TScriptObject* third = registry.CreateInstance("Vector");
    const struct {
        TValue value;
        std::string expected;
    } cases[] = {
        {TValue(first), "Vector[1]"},
        {TValue(second), "Formatter[2]"},
        {TValue(third), "Vector[3]"},
        {TValue(&object), "Vector[0]"},
        {TValue(static_cast<TScriptObject*>(nullptr)), "[0]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.ToString(), c.expected);
        // Starts non-empty to show that AppendTo adds to the text and does not replace it.
        std::string appended = "<";
        c.value.AppendTo(appended);
        EXPECT_EQ(appended, "<" + c.expected);
        // Joined to a string and converted by assignment, as scripts do.
        TValue text("=");
        text.AppendText(c.value);
        EXPECT_EQ(text.GetText(), "=" + c.expected);
        TValue assigned("old");
        assigned.Assign(c.value);
        EXPECT_EQ(assigned.GetText(), c.expected);
    }
    // Copies of the value, also through a Vector's packed form, name the
    // same object.
    const TValue value(third);
    TValue unpacked("x");
    // The slot starts as a string, so unpacking has to replace its kind as well as its contents.
    TPackedValue(TValue(value)).CopyTo(unpacked);
    EXPECT_EQ(unpacked.ToString(), "Vector[3]");
}

TEST_F(ValueTest, ConversionsThatDoNotApplyRaise) {
    EXPECT_EQ(ErrorOf([] { (void)TValue(1).GetObject(); }), "object is expected.");
    EXPECT_EQ(ErrorOf([] { (void)TValue("Vector").GetObject(); }), "object is expected.");
    EXPECT_EQ(TValue(&object).GetObject(), &object);
    EXPECT_EQ(ErrorOf([] { (void)TValue(5).GetPointer(); }), "pointer value is expected.");
    EXPECT_EQ(ErrorOf([] { (void)TValue("0").GetPointer(); }), "pointer value is expected.");
    EXPECT_EQ(ErrorOf([&] { (void)TValue(&object).GetPointer(); }), "pointer value is expected.");
    // The integer 0 stands for the null pointer, while 5 and the string "0" above raise.
    EXPECT_TRUE(TValue(0).GetPointer().IsNull());
    EXPECT_EQ(ErrorOf([] { (void)TValue::NullPointer().GetFloating(); }),
              "floating value is expected.");
    // Null reads as the integer 0 but, as checked just above, has no floating value.
    EXPECT_EQ(TValue::NullPointer().GetInteger(), 0);
}

TEST_F(ValueTest, CopiesCarryTheLValueFlagButConstructorsDoNot) {
    TValue variable(3);
    EXPECT_FALSE(variable.IsLValue());
    variable.SetLValue();
    // The copy constructor takes the mark along, so a copy of a variable counts as an lvalue too.
    const TValue copy(variable);
    EXPECT_TRUE(copy.IsLValue());

    // Copy assignment replaces kind, contents and flag.
    TValue slot(1.5);
    // Unlike Assign, which converts to the target's kind and keeps its mark, = makes the slot a
    // full copy of the source.
    slot = variable;
    EXPECT_TRUE(slot.IsInteger());
    EXPECT_TRUE(slot.IsLValue());
    // The temporary carries no mark, so the slot loses the one it had just taken over.
    slot = TValue("text");
    EXPECT_TRUE(slot.IsString());
    EXPECT_FALSE(slot.IsLValue());
    EXPECT_EQ(slot.ToString(), "text");
}

TEST_F(ValueTest, APointerReachesItsTargetAndSeesLaterAssignments) {
    TValue target(1);
    const TValue pointer(&target);
    EXPECT_TRUE(pointer.IsPointer());
    EXPECT_EQ(&pointer.GetPointer().Target(), &target);
    // The pointer refers to storage, not to a value at one moment, so it reads 5 without being
    // taken again.
    target.Assign(TValue(5));
    EXPECT_EQ(pointer.GetPointer().Target().GetInteger(), 5);
    target = TValue("now a string");  // the storage stays the pointer's target
    EXPECT_EQ(pointer.GetPointer().Target().ToString(), "now a string");

    // A copy of the target is other storage.
    TValue copy(target);
    // Equal contents do not make equal pointers; what counts is which storage they refer to.
    EXPECT_FALSE(TValue(&copy).GetPointer() == pointer.GetPointer());
    EXPECT_TRUE(TValue(&target).GetPointer() == pointer.GetPointer());
}

TEST_F(ValueTest, PointerNumbersIdentifyTargets) {
    TValue a(1);
    TValue b(2);
    const TPointer pa = TValue(&a).GetPointer();
    const TPointer pb = TValue(&b).GetPointer();
    // Taking a pointer to the same value twice has to give the same number, or scripts could not
    // compare pointers as integers.
    EXPECT_EQ(TValue(&a).GetInteger(), TValue(&a).GetInteger());
    EXPECT_NE(pa.Number(), pb.Number());
    // Zero is kept for null, which is what lets IsTrue tell a real pointer from a null one.
    EXPECT_NE(pa.Number(), 0);
    EXPECT_TRUE(TValue(pa).IsTrue());
    EXPECT_EQ(TValue(pa).GetInteger(), pa.Number());
    EXPECT_EQ(TValue(pa).ToString(), std::to_string(pa.Number()));
    EXPECT_EQ(TPointer().Number(), 0);
    EXPECT_FALSE(pa == pb);
    EXPECT_TRUE(TPointer() == TValue(0).GetPointer());
}

TEST_F(ValueTest, ArithmeticKeepsDifferencesButLeavingTheTargetIsReported) {
    TValue a(1);
    const TPointer p = TPointer::To(a);
    // Offset does not check anything; leaving the target is reported when Target is called. That
    // is why a pointer may step away and come back.
    EXPECT_EQ(p.Offset(1).Difference(p), 1);
    EXPECT_EQ(p.Difference(p), 0);
    EXPECT_EQ(p.Difference(p.Offset(3)), -3);
    EXPECT_TRUE(p.Offset(1).Offset(-1) == p);
    EXPECT_EQ(&p.Offset(2).Offset(-2).Target(), &a);
    EXPECT_EQ(ErrorOf([&] { (void)p.Offset(1).Target(); }), "invalid pointer reference");
    EXPECT_EQ(ErrorOf([&] { (void)p.Offset(-1).Target(); }), "invalid pointer reference");
    // Wrapping offsets are defined.
    const TPointer far = p.Offset(std::numeric_limits<std::int32_t>::max()).Offset(1);
    EXPECT_EQ(ErrorOf([&] { (void)far.Target(); }), "invalid pointer reference");
    // The offset wraps in 32 bits: 2147483647 + 1 becomes -2147483648, and adding -2147483648 to
    // that wraps round to 0, which is p again.
    EXPECT_TRUE(far.Offset(std::numeric_limits<std::int32_t>::min()) == p);
    // Null is reported as such; arithmetic on null gives no target either.
    EXPECT_EQ(ErrorOf([] { (void)TPointer().Target(); }), "null pointer reference");
    EXPECT_EQ(ErrorOf([] { (void)TPointer().Offset(1).Target(); }), "invalid pointer reference");
    // Stepping back restores null itself, not some other pointer without a target.
    EXPECT_TRUE(TPointer().Offset(1).Offset(-1).IsNull());
}

TEST_F(ValueTest, APointerToADeadValueIsReportedNotFollowed) {
    // An optional keeps its value inside itself, so reset ends the value and emplace builds a new
    // one at the same address.
    std::optional<TValue> slot(TValue(1));
    const TPointer dead = TPointer::To(*slot);
    slot.reset();
    EXPECT_EQ(ErrorOf([&] { (void)dead.Target(); }), "invalid pointer reference");
    // The quiet form of the same question: null where Target raises.
    EXPECT_EQ(dead.FindTarget(), nullptr);

    // New storage at the same address is another target.
    slot.emplace(2);
    const TPointer fresh = TPointer::To(*slot);
    EXPECT_FALSE(fresh == dead);
    EXPECT_EQ(ErrorOf([&] { (void)dead.Target(); }), "invalid pointer reference");
    EXPECT_EQ(fresh.Target().GetInteger(), 2);

    // Storage reused on purpose.
    slot->InvalidatePointers();
    // The value is still alive and unchanged; just the pointers taken before the call are cut off.
    EXPECT_EQ(ErrorOf([&] { (void)fresh.Target(); }), "invalid pointer reference");
}

TEST_F(ValueTest, AValueThatMovesInMemoryLeavesItsPointersBehind) {
    std::vector<TValue> values;
    values.emplace_back(1);
    const TPointer first = TPointer::To(values[0]);
    // Growing past its capacity makes the vector move the elements to new storage. The pointer
    // stays with the old storage, which is gone, and does not follow the value.
    for (int i = 0; i < 100; ++i) {
        values.emplace_back(i);
    }
    EXPECT_EQ(ErrorOf([&] { (void)first.Target(); }), "invalid pointer reference");
}

TEST_F(ValueTest, SetNameNamesTheObjectAtTheEndOfAPointerChain) {
    TRecordingObject direct("Vector", "d", {});
    // Named through a temporary: the name ends up in the object, so it remains after the value is
    // gone.
    TValue(&direct).SetName("a");
    EXPECT_EQ(direct.GetName(), "a");

    TValue holder(&object);
    TValue first(&holder);
    TValue second(&first);
    // Passes through first and holder before it reaches the object.
    second.SetName("tex");
    EXPECT_EQ(object.GetName(), "tex");

    // Chains that end in nothing, in a dead value or in a loop name nothing.
    TValue::NullPointer().SetName("x");
    TValue(5).SetName("x");
    TValue loop = TValue::NullPointer();
    // Points to itself, so a walk that followed pointers without a limit would never return.
    loop = TValue(&loop);
    TValue(&loop).SetName("x");
    TValue a = TValue::NullPointer();
    TValue b(&a);
    // A loop of two, which a check for a value pointing directly to itself would miss.
    a = TValue(&b);
    TValue(&a).SetName("x");
    EXPECT_EQ(object.GetName(), "tex");
}

// A packed value (a Vector's element) gives back exactly the value it was
// made from, whatever the slot it is unpacked into held before.
TEST_F(ValueTest, PackedValuesKeepKindContentsAndTheLValueMark) {
    TValue target(7);
    TValue marked(std::string("marked"));
    marked.SetLValue();
    // Includes an empty string, a pointer moved off its target and a marked value, which are
    // details a compact form could easily drop.
    const std::vector<TValue> values = {TValue(-3), TValue(2.5), TValue(std::string("text")),
                                        TValue(std::string()), TValue(&object), TValue(&target),
                                        TValue::NullPointer(), TValue(TPointer::To(target).Offset(2)),
                                        marked};
    for (const TValue& value : values) {
        const TPackedValue packed(value);
        // One slot holds a long string and the other a floating value, so anything left over from
        // the earlier contents would show up.
        for (TValue slot : {TValue(std::string("long text in the slot before")), TValue(1.5)}) {
            packed.CopyTo(slot);
            EXPECT_EQ(Describe(slot), Describe(value));
            EXPECT_EQ(slot.ToString(), value.ToString());
            EXPECT_EQ(slot.IsLValue(), value.IsLValue());
        }
    }
    // A packed pointer still reaches its target and sees later assignments.
    TValue unpacked;
    // The packed pointer comes from a temporary that dies here, so it must refer to target itself.
    TPackedValue(TValue(&target)).CopyTo(unpacked);
    target.Assign(TValue(9));
    EXPECT_EQ(unpacked.GetPointer().Target().GetInteger(), 9);
}

TEST_F(ValueTest, PackedStringsAreCopiesOfTheirOwn) {
    TValue text(std::string("abc"));
    TPackedValue packed(text);
    // Changes the original after packing; the packed text must stay "abc".
    text.AppendText(TValue(std::string("def")));
    TValue out;
    packed.CopyTo(out);
    EXPECT_EQ(out.GetText(), "abc");

    TPackedValue copy(packed);
    TPackedValue moved(std::move(packed));
    // Replaces a string with an integer, so the copy has to let its text go without touching the
    // one now held by moved.
    copy = TPackedValue(TValue(4));
    // The reference keeps compilers from warning about an obvious self-assignment.
    const TPackedValue& alias = moved;
    moved = alias;  // self-assignment keeps the text
    moved.CopyTo(out);
    EXPECT_EQ(out.GetText(), "abc");
    copy.CopyTo(out);
    EXPECT_EQ(Describe(out), "int 4");
    // Goes from an integer back to a string, the opposite of the change above.
    copy = moved;
    copy.CopyTo(out);
    EXPECT_EQ(out.GetText(), "abc");
}

// A shared view reads its source's text where it is, and so does every copy
// of it; conversions read it there too. Any change gives the value a text of
// its own and leaves the source as it was.
TEST_F(ValueTest, ASharedTextIsReadWhereItIsUntilTheValueChanges) {
    const TValue source(std::string(1000, '7'));
    // The address is the evidence in this test: a value shares the text when its data starts here,
    // and owns a copy when it does not.
    const char* at = source.GetText().data();
    const TValue view = TValue::SharedView(source);
    EXPECT_TRUE(view.SharesText());
    EXPECT_FALSE(source.SharesText());
    TValue copy(view);
    TValue assigned(3);
    assigned = view;
    TValue converted(std::string("a text of its own, long enough to need memory"));
    // The target is a string too, so it can drop its own text and share the view's.
    converted.Assign(view);
    TValue moved(std::move(copy));
    TValue packedOut;
    TPackedValue(view).CopyTo(packedOut);
    // The variable copy is not in the list because it has been moved from.
    for (const TValue* shared : std::vector<const TValue*>{&view, &assigned, &converted, &moved}) {
        EXPECT_EQ(shared->GetText().data(), at);
        EXPECT_EQ(shared->GetText(), source.GetText());
        EXPECT_EQ(shared->ToString(), source.GetText());
        EXPECT_TRUE(shared->IsString());
    }
    EXPECT_NE(packedOut.GetText().data(), at);  // a Vector's element is a copy of its own
    EXPECT_EQ(packedOut.GetText(), source.GetText());

    const TValue hexadecimal(std::string("0x1F"));
    // The source is a named value because the view reads its text and must not outlive it.
    // Conversion follows the usual rules, so "0x1F" gives 31.
    EXPECT_EQ(TValue::SharedView(hexadecimal).GetInteger(), 31);
    const TValue floating(std::string("2.5"));
    EXPECT_EQ(TValue::SharedView(floating).GetFloating(), 2.5);
    // An integer has no text to share, so its view is an ordinary value and the temporary source
    // may die.
    EXPECT_EQ(Describe(TValue::SharedView(TValue(4))), "int 4");

    // Ways to alter a value: appending, assigning, replacing, storing and releasing. A new
    // operation that changes the text belongs in this list.
    const std::function<void(TValue&)> changes[] = {
        [](TValue& v) { v.AppendText(TValue(std::string("!"))); },
        [](TValue& v) { v.AppendText(v); },
        [](TValue& v) { v.Assign(TValue(12)); },
        [](TValue& v) { v = TValue(std::string("other")); },
        [](TValue& v) { v.StoreString("stored"); },
        [](TValue& v) { v.StoreInteger(1); },
        [](TValue& v) { v.ReleaseText(); },
    };
    for (const auto& change : changes) {
        // A new view for each change, since the one before has already stopped sharing.
        TValue changed = TValue::SharedView(source);
        const std::string before = changed.GetText();
        change(changed);
        EXPECT_FALSE(changed.SharesText());
        EXPECT_NE(changed.GetText().data(), at);
        EXPECT_EQ(source.GetText(), std::string(1000, '7'));
        // Contents and address are both checked: the source must be neither altered nor moved to
        // other storage.
        EXPECT_EQ(source.GetText().data(), at);
    }
    TValue appended = TValue::SharedView(source);
    // The value is source and target at once: it must get its own text and still append the full
    // original, giving 1000 + 1000 characters.
    appended.AppendText(appended);
    EXPECT_EQ(appended.GetText(), std::string(2000, '7'));
}

}  // namespace

}  // namespace pelmar
