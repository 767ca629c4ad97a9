/*
 * Pins down what the script operators compute and which error each refuses with, mostly by running
 * short scripts and comparing a text that describes the outcome. The case tables go through
 * ExpectResults, which gives each script its own interpreter. Two tests keep one interpreter in
 * hand, to look at a variable after a failed operator or at the heap between runs. The last two
 * work on the operator tables directly, checking priorities, grouping and the creation of operator
 * objects.
 */
#include "script/core/TOperator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/core/TOperatorTable.h"
#include "script/core/TValueHeap.h"
#include "tests/script/core/TExpressionHarness.h"

namespace pelmar {

namespace {

using expression_test::TInterpreter;

// Each script runs in a fresh interpreter (variables as TInterpreter says:
// a = 1, b = 2, c = 3, d = 4, i = 0, x = 2.5, s = "str", p and q null
// pointers, o and o2 the same object, v another).
struct TCase {
    // Expressions are separated by semicolons and the last one gives the result, so "a = 2.9; a"
    // shows what the variable holds afterwards.
    const char* script;
    // The kind followed by the value, or "error: " followed by the message. Kinds matter: "float
    // 5" and "int 5" are different results.
    const char* result;
};

void ExpectResults(const std::vector<TCase>& cases) {
    for (const TCase& c : cases) {
        // Made inside the loop so that no case sees the assignments of an earlier one; "++a; a"
        // relies on a being 1 at the start.
        TInterpreter interpreter;
        EXPECT_EQ(interpreter.Run(c.script), c.result) << c.script;
    }
}

// Two integers give an integer cut toward zero, and the remainder takes the sign of the left
// operand: -7 / 2 is -3 and -7 % 2 is -1. One floating operand makes the result floating. Kinds
// are checked before the zero divisor, so '7' / 0 complains about the text.
TEST(Operators, Arithmetic) {
    // Integer results keep their low 32 bits: 65537 * 65537 is 4294967296 + 131073, which leaves
    // 131073. The lowest integer divided by -1 needs care, as the plain C++ division overflows and
    // can stop the process. In "(+a) = 5; a" the assignment reaches only the copy that unary plus
    // made, so a stays 1.
    ExpectResults({
        {"7 / 2", "int 3"},
        {"-7 / 2", "int -3"},
        {"7 / -2", "int -3"},
        {"7 % -2", "int 1"},
        {"-7 % 2", "int -1"},
        {"7 / 2.0", "float 3.5"},
        {"7.0 / 2", "float 3.5"},
        {"7 / 0", "error: divide by zero."},
        {"7.0 / 0.0", "error: divide by zero."},
        {"7 / 0.0", "error: divide by zero."},
        {"7.0 / 0", "error: divide by zero."},
        {"7 % 0", "error: divide by zero."},
        {"7 % 2.0", "error: integer value is expected."},
        {"7.0 % 0", "error: integer value is expected."},
        {"'7' % 2", "error: integer value is expected."},
        {"'7' / 0", "error: integer or floating value is expected."},
        {"2 * 3", "int 6"},
        {"2 * 2.5", "float 5"},
        {"1 + 2.5", "float 3.5"},
        {"0.5 - 1", "float -0.5"},
        {"x * x", "float 6.25"},
        {"1e308 * 10", "float inf"},
        {"s * 2", "error: integer or floating value is expected."},
        {"2 * s", "error: integer or floating value is expected."},
        {"o - 1", "error: integer or floating value is expected."},
        {"p * 1", "error: integer or floating value is expected."},
        // 32-bit wrap-around.
        {"2147483647 + 1", "int -2147483648"},
        {"-2147483647 - 2", "int 2147483647"},
        {"65536 * 65536", "int 0"},
        {"65537 * 65537", "int 131073"},
        {"-(-2147483647 - 1)", "int -2147483648"},
        {"(-2147483647 - 1) / -1", "int -2147483648"},
        {"(-2147483647 - 1) % -1", "int 0"},
        {"(-2147483647 - 1) * -1", "int -2147483648"},
        {"7 % -1", "int 0"},
        // Unary forms.
        {"-x", "float -2.5"},
        {"- -3", "int 3"},
        {"-'x'", "error: integer or floating value is expected."},
        {"-'5'", "error: integer or floating value is expected."},
        {"-p", "error: integer or floating value is expected."},
        {"+'x'", "string x"},
        {"+o == o", "int 1"},
        {"(+a) = 5; a", "int 1"},
    });
}

// Only the low five bits of the count matter: 33 shifts by 1, 36 by 4 and -1 by 31. Right shifts
// keep the sign, so -1 >> 40 stays -1. Operands are first turned into integers: 2.9 becomes 2 and
// '0x10' becomes 16.
TEST(Operators, Shifts) {
    ExpectResults({
        {"1 << 4", "int 16"},
        {"1 << 32", "int 1"},
        {"1 << 33", "int 2"},
        {"1 << -1", "int -2147483648"},
        {"-1 << 31", "int -2147483648"},
        {"-8 << 2", "int -32"},
        {"-8 >> 1", "int -4"},
        {"-1 >> 40", "int -1"},
        {"256 >> 36", "int 16"},
        {"'8' >> '1'", "int 4"},
        {"2.9 << 1", "int 4"},
        {"'0x10' << 1", "int 32"},
        {"o << 1", "error: integer value is expected."},
        {"1 << 'x'", "error: integer value is expected."},
    });
}

// A + joins once either operand is a text, and grouping from the left decides when that happens: 1
// + 2 + 'x' adds first and gives 3x, 'x' + 1 + 2 gives x12. A null pointer joins as 0. ++ on a
// text appends 1, while - and -- have no text form and refuse.
TEST(Operators, TextsJoinLeftToRight) {
    ExpectResults({
        {"'ab' + 'cd'", "string abcd"},
        {"'n=' + 3", "string n=3"},
        {"1 + 2 + 'x'", "string 3x"},
        {"'x' + 1 + 2", "string x12"},
        {"2.5 + 'x'", "string 2.5x"},
        {"'' + 1.0 / 3", "string 0.333333"},
        {"s + p", "string str0"},
        {"'a' - 1", "error: integer or floating value is expected."},
        {"s += 1; s", "string str1"},
        {"++s", "string str1"},
        {"--s", "error: integer or floating value is expected."},
    });
}

// The ordering operators read both sides as floating values, so '10' > '9' holds although the
// texts would sort the other way. Equality differs: ' 7' == 7 is false because of the space, while
// ' 7' >= 7 reads the text as 7 and holds.
TEST(Operators, ComparisonsAreNumeric) {
    ExpectResults({
        {"1 < 2", "int 1"},
        {"2 > 2", "int 0"},
        {"2 >= 2.0", "int 1"},
        {"3 <= 2", "int 0"},
        {"'10' > '9'", "int 1"},
        {"' 7' == 7", "int 0"},
        {"' 7' >= 7", "int 1"},
        {"'abc' < 1", "error: floating value is expected."},
        {"1 < 'abc'", "error: floating value is expected."},
        {"p < 1", "error: floating value is expected."},
        {"o > 1", "error: floating value is expected."},
    });
}

// With a text on the left the spelling counts: '5.0' == 5 is false. Pointers compare with pointers
// or the integer 0, on either side, but not with 5 or the text '0'. Objects compare by identity,
// so o equals o2 but not v.
TEST(Operators, EqualityAcrossKinds) {
    ExpectResults({
        {"'5' == 5", "int 1"},
        {"5 == 5.0", "int 1"},
        {"'5.0' == 5", "int 0"},
        {"5.0 == '5'", "int 1"},
        {"'a' != 'a'", "int 0"},
        {"s == 'str'", "int 1"},
        {"1 == 1.5", "int 0"},
        {"x == 2.5", "int 1"},
        {"0 == p", "int 1"},
        {"p == 0", "int 1"},
        {"p == q", "int 1"},
        {"p = &a; q = &a; p == q", "int 1"},
        {"p = &a; q = &b; p == q", "int 0"},
        {"p = &a; p != 0", "int 1"},
        {"p == 5", "error: pointer value is expected."},
        {"'0' == p", "error: pointer value is expected."},
        {"o == o2", "int 1"},
        {"o == v", "int 0"},
        {"o != v", "int 1"},
        {"o == 1", "error: object is expected."},
        {"'x' != o", "error: object is expected."},
    });
}

// Truth is asked of the integer value, so 0.5 is cut to 0 and counts as false: 2 && 0.5 gives 0
// and !0.5 gives 1. An empty text does not read as an integer and is an error, not false.
TEST(Operators, BitwiseAndLogical) {
    ExpectResults({
        {"6 & 3", "int 2"},
        {"6 ^ 3", "int 5"},
        {"6 | 3", "int 7"},
        {"'12' & 4", "int 4"},
        {"~0", "int -1"},
        {"~-2147483647", "int 2147483646"},
        {"o & 1", "error: integer value is expected."},
        {"2 && 3", "int 1"},
        {"2 && 0.5", "int 0"},
        {"0 || '0x10'", "int 1"},
        {"!0.5", "int 1"},
        {"!'0'", "int 1"},
        {"!''", "error: integer value is expected."},
        // No short-circuit: both operands are evaluated, only the right
        // one's truth is not asked when the left decides.
        {"0 && o", "int 0"},
        {"1 && o", "error: integer value is expected."},
        {"1 || o", "int 1"},
        {"0 || o", "error: integer value is expected."},
        {"0 && (a = 5); a", "int 5"},
        {"1 || (a = 5); a", "int 5"},
    });
}

// The target keeps its kind and the new value is converted to it; the result of the expression is
// the converted value. Compound forms compute first and convert last: a += 0.7 makes 1.7 and
// stores 1, and a += 'x' makes the text 1x and stores 1.
TEST(Operators, Assignments) {
    // An assignment yields its target, not a copy, so (a = 2) = 3 leaves 3 in a. The left side is
    // evaluated before it is checked for being an l-value, which is why f(1) /= 2 reports the
    // unknown function.
    ExpectResults({
        {"a = b = 3; a + b", "int 6"},
        {"a = 2.9", "int 2"},
        {"a = 2.9; a", "int 2"},
        {"x = 1", "float 1"},
        {"s = 2.5; s", "string 2.5"},
        {"a = '0x1F'", "int 31"},
        {"a = 'abc'", "error: integer value is expected."},
        {"(a = 2) = 3; a", "int 3"},
        {"i += 0.7", "int 0"},
        {"a += 0.7", "int 1"},
        {"x *= 2", "float 5"},
        {"x -= 0.5; x", "float 2"},
        {"c /= 2", "int 1"},
        {"c /= 0", "error: divide by zero."},
        {"a += 'x'", "int 1"},  // the text 1x reads as 1
        {"o = 1", "error: TValue::Assign(): Assigning object to object is not allowed."},
        {"o = o", "error: TValue::Assign(): Assigning object to object is not allowed."},
        {"p = 0", "pointer null"},
        {"p = 5", "error: pointer value is expected."},
        // Only l-values can be assigned.
        {"5 = a", "error: l-value expected."},
        {"a + 1 = 3", "error: l-value expected."},
        {"5 += 1", "error: l-value expected."},
        {"'s' -= 1", "error: l-value expected."},
        {"-a *= 2", "error: l-value expected."},
        {"f(1) /= 2", "error: Unknown function: f"},
        {"&5", "error: l-value is expected."},
        {"&(a + 1)", "error: l-value is expected."},
    });
}

TEST(Operators, FailedOperatorsLeaveTheirOperandsAlone) {
    // The scripts fail at different points: a = 'abc' in the conversion to the target's kind, the
    // others in the arithmetic before anything is stored.
    const char* scripts[] = {"a /= 0", "a += o", "a = 'abc'", "a *= 's'", "a -= p"};
    for (const char* script : scripts) {
        TInterpreter interpreter;
        // The messages differ, so only the six characters of "error:" are compared.
        EXPECT_EQ(interpreter.Run(script).substr(0, 6), "error:") << script;
        // The variable is read straight from the interpreter, without running another script that
        // could itself alter it.
        EXPECT_EQ(expression_test::Describe(interpreter.Variable("a")), "int 1") << script;
        // An operator that worked on its operand in place could drop this mark as well as the
        // value, and later assignments to a would then be refused with "l-value expected."
        EXPECT_TRUE(interpreter.Variable("a").IsLValue()) << script;
    }
}

// The operand changes before the rest of the expression is read: ++a + a is 2 + 2. Unlike +=, ++
// also takes a computed value, so ++(a + 1) gives 3. A pointer may be moved off its variable and
// back, but it can be dereferenced only while it is back in place.
TEST(Operators, IncrementAndDecrement) {
    ExpectResults({
        {"++a", "int 2"},
        {"++a; a", "int 2"},
        {"--a; --a", "int -1"},
        {"++x", "float 3.5"},
        {"a = 2147483647; ++a", "int -2147483648"},
        {"++o", "error: integer or floating value is expected."},
        {"++(a + 1)", "int 3"},
        {"++a + a", "int 4"},
        {"p = &b; ++p; *p", "error: invalid pointer reference"},
        {"p = &b; ++p; --p; *p", "int 2"},
    });
}

// Moving a pointer is allowed anywhere, and the check comes on dereferencing: p + 1 is a valid
// value, *(p + 1) an error, *(p + 1 - 1) fine again. Two pointers may be subtracted but not added,
// and offsets must be integers. An integer may stand left of + but not of -.
TEST(Operators, Pointers) {
    ExpectResults({
        {"p = &a; *p", "int 1"},
        {"p = &a; *p = 7; a", "int 7"},
        {"p = &a; *p += 2; a", "int 3"},
        {"p = &p; *p == p", "int 1"},
        {"p = &a; p + 1 - p", "int 1"},
        {"p = &a; p - p", "int 0"},
        {"p = &a; 3 + p - p", "int 3"},
        {"p = &a; p - 2 - p", "int -2"},
        {"p = &a; *(p + 1 - 1)", "int 1"},
        {"p = &a; *(p + 1)", "error: invalid pointer reference"},
        {"p = &a; *(p + 1) = 5", "error: invalid pointer reference"},
        {"p = &a; p - 1 + 1 == p", "int 1"},
        {"p = &a; p + 1 == p", "int 0"},
        {"p = &a; 0 - p", "error: integer or floating value is expected."},
        {"p = &a; p + 1.5", "error: integer or floating value is expected."},
        {"p = &a; p + p", "error: integer or floating value is expected."},
        {"p = &a; p - 0.5", "error: integer or floating value is expected."},
        {"*0", "error: pointer value is expected."},
        {"*a", "error: pointer value is expected."},
        {"*p", "error: null pointer reference"},
        {"*p = 1", "error: null pointer reference"},
        // A result has no address, though a copy keeps the l-value mark:
        // the next evaluation would overwrite it.
        {"*(p = &(+a))", "error: l-value is expected."},
        {"p = &(+a); *p", "error: l-value is expected."},
        {"p = &x; *p = 7; x", "float 7"},
    });
}

// Initial values are converted to the named type, so new int(2.7) holds 2, and without one a
// number starts at 0. delete also sets its operand to null, which makes a second delete p
// harmless. A copy such as q is not reset, and using or deleting it afterwards is refused.
TEST(Operators, NewAndDelete) {
    // In the self-pointing cases *p starts as the integer 0, which delete accepts as null and
    // replaces with a null pointer. That change of kind is what lets *p = p store a pointer there.
    ExpectResults({
        {"p = new int; *p", "int 0"},
        {"p = new int(2.7); *p", "int 2"},
        {"p = new double(2); *p", "float 2"},
        {"p = new string('a'); *p", "string a"},
        {"p = new long(); *p", "int 0"},
        {"p = new 'float'; *p", "float 0"},
        {"p = new int(5); *p = 6; *p + 1", "int 7"},
        {"p = new int(5); q = p; *q", "int 5"},
        {"new int(1, 2)", "error: Too many initial-value arguments."},
        {"new 'nosuch'", "error: Unknown variable type."},
        {"new s", "error: Unknown variable type."},
        {"new int(zz)", "error: Undefined variable: zz"},
        {"new int('x')", "error: integer value is expected."},
        {"p = new Vector(1, 2, 3); p->constructed()", "int 3"},
        {"p = new Vector; p->constructed()", "int 0"},
        {"p = new Vector; (*p).count(1, 2)", "int 2"},
        {"p = new Vector; *p = 1",
         "error: TValue::Assign(): Assigning object to object is not allowed."},
        // delete destroys what new made; the variable stays assignable.
        {"p = new int(5); delete p", "pointer null"},
        {"p = new int(5); delete p; p", "pointer null"},
        {"p = new int(5); delete p; p = &a; *p", "int 1"},
        {"p = new int(5); delete p; p = new int(6); *p", "int 6"},
        {"p = new int(5); q = p; delete p; *q", "error: invalid pointer reference"},
        {"p = new int(5); q = p; delete p; *q = 1", "error: invalid pointer reference"},
        {"p = new int(5); q = p; delete p; delete q", "error: invalid pointer reference"},
        {"p = new int(5); delete (p + 1)", "error: invalid pointer reference"},
        {"p = new int(5); delete p; delete p", "pointer null"},
        {"delete &a", "error: invalid pointer reference"},
        {"p = &a; delete p", "error: invalid pointer reference"},
        {"delete &(+a)", "error: l-value is expected."},
        {"delete 0", "pointer null"},
        {"delete a", "error: pointer value is expected."},
        {"delete o", "error: pointer value is expected."},
        // A value made by new that points to itself deletes itself.
        {"p = new int; delete *p; *p = p; *p == p", "int 1"},
        {"p = new int; delete *p; *p = p; delete *p", "pointer null"},
        {"p = new int; delete *p; *p = p; delete *p; *p", "error: invalid pointer reference"},
    });
}

TEST(Operators, NewAndDeleteManageTheHeap) {
    // One interpreter serves all the runs below, so p, q and the heap carry over from one script
    // to the next.
    TInterpreter interpreter;
    TValueHeap& heap = interpreter.symbols.GetHeap();
    // A pointer that is not null is described without its address, which keeps the expected text
    // the same from run to run.
    EXPECT_EQ(interpreter.Run("p = new int(5); q = new string('s')"), "pointer");
    EXPECT_EQ(heap.Size(), 2U);
    EXPECT_EQ(interpreter.Run("delete p"), "pointer null");
    EXPECT_EQ(heap.Size(), 1U);
    // Refused deletes free nothing and leave the operand as it was.
    EXPECT_EQ(interpreter.Run("p = &a; delete p"), "error: invalid pointer reference");
    // The one value left is the string q points to.
    EXPECT_EQ(heap.Size(), 1U);
    // Still reading a through p shows that the refused delete did not set p to null, as a
    // successful one does.
    EXPECT_EQ(interpreter.Run("*p"), "int 1");
    EXPECT_EQ(interpreter.Run("a"), "int 1");
    // What the script never deletes goes with the heap at the end of the run.
}

TEST(Operators, TableRegistersEveryOperatorWithItsPriority) {
    TScriptOperatorTable table;
    // The minimum is 1 although the tightest binary operators listed below have priority 2; it is
    // the same figure an empty table gives.
    EXPECT_EQ(table.MinPriority(), 1);
    EXPECT_EQ(table.MaxPriority(), 22);
    struct TPriority {
        const char* text;
        int priority;
    };
    // Smaller numbers bind tighter, so * at 2 goes before + at 4. Priority 0 stands for a text
    // that is no binary operator: new and ! exist only as unary ones here, and %= is not
    // registered at all.
    const TPriority priorities[] = {
        {"*", 2},   {"/", 2},   {"%", 2},   {"+", 4},   {"-", 4},   {"<<", 6},  {">>", 6},
        {">", 8},   {"<", 8},   {">=", 8},  {"<=", 8},  {"==", 10}, {"!=", 10}, {"&", 12},
        {"^", 14},  {"|", 16},  {"&&", 18}, {"||", 20}, {"=", 22},  {"+=", 22}, {"-=", 22},
        {"*=", 22}, {"/=", 22}, {"new", 0}, {"!", 0},   {"%=", 0},  {"x", 0},   {"", 0},
    };
    for (const TPriority& entry : priorities) {
        EXPECT_EQ(table.PriorityOf(entry.text), entry.priority) << entry.text;
        // PriorityOf and CreateBinary must agree: a text with priority 0 gives a null pointer,
        // which is also why the next check is guarded before it dereferences.
        EXPECT_EQ(table.CreateBinary(entry.text) != nullptr, entry.priority != 0) << entry.text;
        if (entry.priority != 0) {
            // Only the assignments, at 22, group from the right: a = b = 3 has to set b first and
            // then a.
            EXPECT_EQ(table.CreateBinary(entry.text)->IsLeftAssociative(), entry.priority != 22)
                << entry.text;
        }
    }
    // Several of these texts are binary operators too; which one is meant depends on the function
    // that is asked.
    for (const char* text : {"new", "delete", "*", "&", "++", "--", "+", "-", "!", "~"}) {
        EXPECT_NE(table.CreateUnary(text), nullptr) << text;
    }
    for (const char* text : {"/", "==", "sizeof", "="}) {
        EXPECT_EQ(table.CreateUnary(text), nullptr) << text;
    }
    // Every occurrence gets an operator object of its own.
    EXPECT_NE(table.CreateBinary("+"), table.CreateBinary("+"));
}

TEST(Operators, TableRangeFollowsRegistrations) {
    TOperatorTable table;
    // With nothing registered the range is empty, 1 to 0, so a loop from the minimum up to the
    // maximum does not run.
    EXPECT_EQ(table.MinPriority(), 1);
    EXPECT_EQ(table.MaxPriority(), 0);
    table.AddBinary("+", 5, std::make_unique<TOperatorPlus>());
    // Registering at 5 raises only the maximum; the minimum stays at 1 although nothing has that
    // priority.
    EXPECT_EQ(table.MinPriority(), 1);
    EXPECT_EQ(table.MaxPriority(), 5);
    table.AddBinary("+", 3, std::make_unique<TOperatorMinus>());  // replaces
    EXPECT_EQ(table.PriorityOf("+"), 3);
    // The priority alone would not show that the operator itself was replaced, so its type is
    // checked too. The temporary that owns it lives until the comparison is done.
    EXPECT_NE(dynamic_cast<TOperatorMinus*>(table.CreateBinary("+").get()), nullptr);
    // Unary and binary operators are registered apart, so adding a binary + does not make a unary
    // one.
    EXPECT_EQ(table.CreateUnary("+"), nullptr);
}

}  // namespace

}  // namespace pelmar
