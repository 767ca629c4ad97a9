/*
 * Tests the script symbol table: variable scopes, the environments built from another table for a
 * call, frozen copies, shared functions and heap, the call depth limit, and what pointers report
 * once a variable is gone. The fixture gives the table under test a name table, a class registry
 * and a global function list; call tables are then built from that table and compared with it by
 * value and by address. The last part drives a table and a plain list of bindings through the same
 * random declarations, pushes, pops and nested calls, and compares the two after each step.
 */
#include "script/core/TSymbolTable.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "script/core/TClassRegistry.h"
#include "script/core/TGlobalFunctionList.h"
#include "script/core/TNameTable.h"
#include "script/core/TScriptException.h"
#include "script/core/TValueHeap.h"
#include "tests/script/core/ErrorOf.h"
#include "tests/script/core/TRecordingObject.h"

namespace pelmar {

namespace {

using script_test::ErrorOf;

// The integer a variable holds, or empty when there is no variable.
std::optional<int> ValueOf(const TSymbolTable& table, int id) {
    // Null means that no binding is visible under this id, which keeps an absent variable apart
    // from one that holds 0.
    const TValue* value = table.LookupVariable(id);
    if (value == nullptr) {
        return std::nullopt;
    }
    return value->GetInteger();
}

// The order of the members matters: the table is built from the three above it, so they must be
// constructed before it and destroyed after it.
class SymbolTableTest : public ::testing::Test {
protected:
    // Runs after the table has been built with the registry's address, so the tests rely on the
    // table looking classes up when asked, not when constructed.
    SymbolTableTest() {
        registry.Register(
            std::make_unique<TRecordingObject>("Vector", "prototype", std::vector<std::string>{}));
    }

    TNameTable names;
    TClassRegistry registry;
    TGlobalFunctionList globals;
    TSymbolTable table{names, &registry, &globals};
    // The ids come from the table itself, so these constants must stay below it.
    const int g = table.IdOf("g");
    const int x = table.IdOf("x");
    const int l = table.IdOf("l");
};

// Names match by exact case: "int" and "Vector" are types, "Int" and "vector" are not. "Formatter"
// fails because the fixture registers no such class.
TEST_F(SymbolTableTest, TypeNamesAreTheBuiltInsAndTheRegisteredClasses) {
    for (const char* name : {"int", "long", "float", "double", "string", "Vector"}) {
        EXPECT_TRUE(table.IsTypeName(name)) << name;
    }
    for (const char* name : {"Int", "char", "void", "", "vector", "Formatter"}) {
        EXPECT_FALSE(table.IsTypeName(name)) << name;
    }
    // Without a registry the built-in types remain, and a class name is simply unknown:
    // CreateValue answers null and does not raise.
    TSymbolTable bare(names, nullptr, nullptr);
    EXPECT_TRUE(bare.IsTypeName("double"));
    EXPECT_FALSE(bare.IsTypeName("Vector"));
    EXPECT_EQ(bare.CreateValue("Vector"), nullptr);
}

TEST_F(SymbolTableTest, CreateValueMakesTheStartingValueOfEachType) {
    struct TCase {
        const char* type;
        TValueKind kind;
        const char* text;
    };
    const TCase cases[] = {
        {"int", TValueKind::IntegerValue, "0"},    {"long", TValueKind::IntegerValue, "0"},
        {"float", TValueKind::FloatingValue, "0"}, {"double", TValueKind::FloatingValue, "0"},
        {"string", TValueKind::StringValue, ""},
    };
    for (const TCase& c : cases) {
        const std::unique_ptr<TValue> value = table.CreateValue(c.type);
        // Stops the test on null, since the next lines dereference the value.
        ASSERT_NE(value, nullptr) << c.type;
        // The text alone cannot tell the numeric kinds apart, because a floating zero is written
        // "0" just like an integer one.
        EXPECT_EQ(value->GetKind(), c.kind) << c.type;
        EXPECT_EQ(value->ToString(), c.text) << c.type;
        // A created value is not yet a variable; the mark comes from Declare.
        EXPECT_FALSE(value->IsLValue()) << c.type;
    }
    // Two requests must give two objects, and neither may be the prototype, or scripts would share
    // state through it. The count of 2 shows that the prototype is not counted as an instance.
    const std::unique_ptr<TValue> first = table.CreateValue("Vector");
    const std::unique_ptr<TValue> second = table.CreateValue("Vector");
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->IsObject());
    EXPECT_NE(first->GetObject(), second->GetObject());
    EXPECT_NE(first->GetObject(), registry.FindPrototype("Vector"));
    EXPECT_EQ(registry.InstanceCount(), 2U);
    EXPECT_EQ(table.CreateValue("char"), nullptr);
}

TEST_F(SymbolTableTest, InnerScopesHideOuterOnesUntilTheyClose) {
    EXPECT_EQ(ValueOf(table, x), std::nullopt);
    table.Declare(x, TValue(1));
    // Closes the scope that holds x = 1 without hiding it, so the lookup falls through from the
    // empty inner scope to the outer one.
    table.PushScope();
    EXPECT_EQ(ValueOf(table, x), 1);
    table.Declare(x, TValue(2));
    EXPECT_EQ(ValueOf(table, x), 2);
    table.Declare(x, TValue(3));  // a second declaration in one scope wins
    EXPECT_EQ(ValueOf(table, x), 3);
    // Hidden bindings count as well: one x outside and two inside make 3.
    EXPECT_EQ(table.VariableCount(), 3);
    table.PopScope();  // takes both
    EXPECT_EQ(ValueOf(table, x), 1);
    EXPECT_EQ(table.VariableCount(), 1);

    // The same push and pop for a name with no outer binding: after the pop nothing is left to
    // fall back on.
    table.PushScope();
    table.Declare(l, TValue(4));
    table.PopScope();
    EXPECT_EQ(ValueOf(table, l), std::nullopt);
}

// Declare copies the value it is given, marks the copy as an lvalue and returns the id. The
// caller's value gets no mark and does not follow later assignments.
TEST_F(SymbolTableTest, DeclareStoresAMarkedCopy) {
    const TValue initial(5);
    const int id = table.Declare(x, initial);
    EXPECT_EQ(id, x);
    TValue* variable = table.LookupVariable(x);
    ASSERT_NE(variable, nullptr);
    EXPECT_TRUE(variable->IsLValue());
    EXPECT_FALSE(initial.IsLValue());
    variable->Assign(TValue(6));
    EXPECT_EQ(initial.GetInteger(), 5);
    // Both sides resolve the same name, so they agree on the id whichever is evaluated first.
    EXPECT_EQ(table.DeclareByName("fresh name", TValue(1)), table.IdOf("fresh name"));
}

TEST_F(SymbolTableTest, ACallEnvironmentSeesOnlyTheOutermostClosedScopeAndSharesIt) {
    // (globals: g) (locals: l, x) (current: x)
    table.Declare(g, TValue(1));
    // This push is what closes the global scope. A call asking for one scope then gets g and
    // nothing declared further in.
    table.PushScope();
    table.Declare(l, TValue(2));
    table.Declare(x, TValue(3));
    table.PushScope();
    table.Declare(x, TValue(4));
    {
        // The number says how many closed scopes to take, counted from the outermost. Here that is
        // the one holding g, so the count below is 1 although the caller has four variables.
        TSymbolTable call(table, 1);
        EXPECT_EQ(call.VariableCount(), 1);
        EXPECT_EQ(ValueOf(call, g), 1);
        EXPECT_EQ(ValueOf(call, l), std::nullopt);
        EXPECT_EQ(ValueOf(call, x), std::nullopt);
        EXPECT_EQ(call.LookupVariable(g), table.LookupVariable(g));  // shared, not copied

        // Written through the call's table but stored in the caller's variable, which is why the
        // outer table reads 10 at the end.
        call.LookupVariable(g)->Assign(TValue(10));
        call.PushScope();  // the function's parameters
        call.Declare(x, TValue(5));
        call.Declare(g, TValue(6));  // a local hiding the global
        EXPECT_EQ(ValueOf(call, g), 6);
        EXPECT_EQ(ValueOf(call, x), 5);

        // A call made from the callee sees the same globals, not the callee's locals.
        TSymbolTable nested(call, 1);
        // Gives 10, not 6: the g that hides the global sits in the call's open scope, and nested
        // took just the first closed one.
        EXPECT_EQ(ValueOf(nested, g), 10);
        EXPECT_EQ(ValueOf(nested, x), std::nullopt);
        // Opening and closing scopes in nested must not disturb the scopes of the tables it was
        // made from.
        nested.PushScope();
        nested.PopScope();
        call.PopScope();
    }
    EXPECT_EQ(ValueOf(table, g), 10);
    EXPECT_EQ(ValueOf(table, x), 4);
    EXPECT_EQ(ValueOf(table, l), 2);
    // One g, one l and two x: the calls added nothing to the caller and removed nothing from it.
    EXPECT_EQ(table.VariableCount(), 4);
}

TEST_F(SymbolTableTest, ACallWhileTheGlobalScopeIsStillOpenSeesTheGlobalsDeclaredSoFar) {
    // Global initial values run before any scope is closed; the functions
    // they call find the globals above them, shared, and nothing later.
    table.Declare(g, TValue(1));
    {
        TSymbolTable call(table, 1);
        // The caller has closed no scope yet, so its open scope is lent as the call's outermost
        // closed one. The call reports one closed scope while the caller still reports none at the
        // end.
        EXPECT_EQ(call.VariableCount(), 1);
        EXPECT_EQ(call.ClosedScopeCount(), 1);
        EXPECT_EQ(call.LookupVariable(g), table.LookupVariable(g));
        call.PushScope();  // the function's parameters
        call.Declare(l, TValue(2));
        // Takes the lent scope with g again. The parameter l lies further in and stays out of
        // reach.
        TSymbolTable nested(call, 1);
        EXPECT_EQ(ValueOf(nested, g), 1);
        EXPECT_EQ(ValueOf(nested, l), std::nullopt);
        call.PopScope();
    }
    // Lending the scope did not close it, so later globals still go into it: g and x make 2
    // variables.
    table.Declare(x, TValue(3));
    EXPECT_EQ(ValueOf(table, g), 1);
    EXPECT_EQ(ValueOf(table, l), std::nullopt);
    EXPECT_EQ(table.VariableCount(), 2);
    EXPECT_EQ(table.ClosedScopeCount(), 0);
}

TEST_F(SymbolTableTest, TakingMoreScopesThanTheFirstCopiesTheCallersLocalsWithoutOwningThem) {
    table.Declare(g, TValue(1));
    table.PushScope();
    TSymbolTable call(table, 1);
    call.PushScope();
    call.Declare(l, TValue(2));
    call.PushScope();
    {
        // call's closed scopes: (g) () (l)
        TSymbolTable wide(call, 5);
        // Five scopes were asked for but three exist, so the request ends there. They hold g and
        // l, and the empty one in the middle still counts as a scope.
        EXPECT_EQ(wide.VariableCount(), 2);
        EXPECT_EQ(wide.ClosedScopeCount(), 3);
        EXPECT_EQ(ValueOf(wide, g), 1);
        EXPECT_EQ(wide.LookupVariable(l), call.LookupVariable(l));
        // Popping taken-over scopes hides them here and frees nothing.
        wide.PopScope();
        // The first pop removed wide's own empty scope; this one removes the scope holding l.
        wide.PopScope();
        EXPECT_EQ(ValueOf(wide, l), std::nullopt);
        EXPECT_EQ(ValueOf(wide, g), 1);
        // The third pop drops the empty scope and leaves (g) as the open one. The fourth has no
        // closed scope to return to, so it empties (g), and the table still accepts a declaration
        // afterwards.
        wide.PopScope();
        wide.PopScope();
        EXPECT_EQ(ValueOf(wide, g), std::nullopt);
        wide.Declare(x, TValue(3));
        EXPECT_EQ(ValueOf(wide, x), 3);
    }
    // The variables belong to the tables that declared them, so they must outlive wide and its
    // pops.
    EXPECT_EQ(ValueOf(call, l), 2);
    EXPECT_EQ(ValueOf(table, g), 1);
    call.PopScope();
    call.PopScope();
}

TEST_F(SymbolTableTest, CopyingScopesIntoATableWithVariablesAppendsThemAsClosedScopes) {
    TSymbolTable other(names, &registry, &globals);
    other.Declare(g, TValue(1));
    other.Declare(l, TValue(2));
    other.PushScope();
    table.Declare(x, TValue(3));
    // The result counts variables, not scopes: the one scope taken holds g and l, which gives 2.
    EXPECT_EQ(table.CopyScopesFrom(other, 1), 2);
    EXPECT_EQ(table.VariableCount(), 3);
    // The table itself has pushed nothing, so this one closed scope is the copied one. Its own x
    // stays visible beside it.
    EXPECT_EQ(table.ClosedScopeCount(), 1);
    EXPECT_EQ(table.LookupVariable(l), other.LookupVariable(l));
    EXPECT_EQ(ValueOf(table, x), 3);

    // Even a table copying its own scopes keeps working.
    for (int i = 0; i < 10; ++i) {
        // Source and destination are the same table here, so a copy that kept references into
        // storage while growing it would break.
        table.PushScope();
        table.CopyScopesFrom(table, 3);
    }
    EXPECT_EQ(ValueOf(table, g), 1);
    EXPECT_EQ(ValueOf(table, x), 3);
}

TEST_F(SymbolTableTest, CallEnvironmentsSeeTheGlobalsAndTheirLocalsDieWithThem) {
    table.Declare(g, TValue(1));
    table.PushScope();  // the globals become the closed scope; main's locals follow
    table.Declare(l, TValue(2));
    // Declared outside the block so that it outlives the call whose variable it points to.
    TPointer local;
    {
        TSymbolTable call(table, 1);
        call.PushScope();
        call.Declare(x, TValue(3));
        local = TPointer::To(*call.LookupVariable(x));
        // Sees neither the local of the call it was made from nor that of the outermost table,
        // just the shared g.
        const TSymbolTable nested(call, 1);
        EXPECT_EQ(ValueOf(nested, x), std::nullopt);
        EXPECT_EQ(ValueOf(nested, l), std::nullopt);
        EXPECT_EQ(nested.LookupVariable(g), table.LookupVariable(g));
    }
    // The variable died with the call's table. The pointer must notice that and raise instead of
    // reading freed storage.
    EXPECT_EQ(ErrorOf([&] { (void)local.Target(); }), "invalid pointer reference");
    EXPECT_EQ(ValueOf(table, l), 2);
}

TEST_F(SymbolTableTest, ARunHasAtMostMaxDepthCallsInProgress) {
    // Each guard counts as one call for as long as it lives, so holding them in a vector keeps
    // that many calls in progress.
    std::vector<std::unique_ptr<TCallDepth>> calls;
    for (std::size_t n = 0; n < TCallDepth::MaxDepth; ++n) {
        calls.push_back(std::make_unique<TCallDepth>(table));
    }
    EXPECT_EQ(table.CallsInProgress(), TCallDepth::MaxDepth);
    EXPECT_EQ(ErrorOf([&] { const TCallDepth oneMore(table); }),
              "Function calls are too deeply nested.");
    calls.pop_back();
    // The refused guard must not have counted itself: with one call gone, MaxDepth - 1 are in
    // progress and one more fits. The temporary table dies at the end of the declaration, before
    // the guard does, so the guard must not reach back into it.
    EXPECT_NO_THROW({ const TCallDepth again(TSymbolTable(table, 1)); });
    calls.clear();
    EXPECT_EQ(table.CallsInProgress(), 0u);
}

TEST_F(SymbolTableTest, CallEnvironmentsShareFunctionsHeapAndGlobalFunctions) {
    table.PushScope();
    TSymbolTable call(table, 1);
    int marker = 0;
    auto* function = reinterpret_cast<TFunction*>(&marker);  // only compared, never called
    // Set through the call and read through the outer table: both use the same functions, so a
    // change on either side shows on the other.
    call.SetFunction(g, function);
    EXPECT_EQ(table.GetFunction(g), function);
    EXPECT_EQ(table.GetFunction(x), nullptr);
    table.SetFunction(-5, function);  // ids outside the name table's range work too
    table.SetFunction(1 << 24, function);
    EXPECT_EQ(call.GetFunction(-5), function);
    EXPECT_EQ(call.GetFunction(1 << 24), function);
    // The neighbour of a used id finds nothing, so ids outside the usual range must not be clamped
    // or folded onto one another.
    EXPECT_EQ(call.GetFunction(-6), nullptr);
    // Storing null takes the function away again, for the call environment too.
    table.SetFunction(g, nullptr);
    EXPECT_EQ(call.GetFunction(g), nullptr);
    // Compared by address, because a pointer made by new in a callee must be deletable by its
    // caller.
    EXPECT_EQ(&call.GetHeap(), &table.GetHeap());
    EXPECT_EQ(call.GetGlobalFunctions(), &globals);
    EXPECT_EQ(TSymbolTable(names, nullptr, nullptr).GetGlobalFunctions(), nullptr);
}

TEST_F(SymbolTableTest, DeclaringGivesTheVariablesNameToItsObject) {
    TRecordingObject direct("Vector", "d", {});
    TRecordingObject behindPointer("Vector", "p", {});
    // The control case: an object that is never declared keeps "NoName", whatever was passed to
    // its constructor.
    TRecordingObject undeclared("Vector", "u", {});
    table.DeclareByName("texture", TValue(&direct));
    EXPECT_EQ(direct.GetName(), "texture");

    // The name has to travel two steps, from the declared pointer to holder and from there to the
    // object.
    TValue holder(&behindPointer);
    table.DeclareByName("ref", TValue(&holder));
    EXPECT_EQ(behindPointer.GetName(), "ref");
    EXPECT_EQ(undeclared.GetName(), "NoName");

    // Values that cannot carry a name are declared as they are.
    table.DeclareByName("none", TValue::NullPointer());
    table.DeclareByName("n", TValue(1));
    EXPECT_EQ(table.LookupVariable(table.IdOf("none"))->GetPointer().IsNull(), true);
}

TEST_F(SymbolTableTest, PointersToVariablesOfClosedScopesAreReported) {
    table.PushScope();
    table.Declare(x, TValue(1));
    // Taken from the stored variable, not from the value passed to Declare, so its life is tied to
    // the scope.
    const TPointer inner = TPointer::To(*table.LookupVariable(x));
    EXPECT_EQ(inner.Target().GetInteger(), 1);
    table.PopScope();
    EXPECT_EQ(ErrorOf([&] { (void)inner.Target(); }), "invalid pointer reference");

    // The storage is reused for the next variable, which the old pointer does not reach.
    table.PushScope();
    table.Declare(l, TValue(2));
    // If the storage is the same, the address cannot tell the two variables apart. The old pointer
    // must fail because its own target ended, while the new one reads 2.
    const TPointer reused = TPointer::To(*table.LookupVariable(l));
    EXPECT_EQ(ErrorOf([&] { (void)inner.Target(); }), "invalid pointer reference");
    EXPECT_EQ(reused.Target().GetInteger(), 2);
    table.PopScope();

    // Locals of a finished call, and variables of a destroyed table, too.
    table.PushScope();
    TPointer local;
    {
        TSymbolTable call(table, 1);
        // Declared without a push: the call's own open scope has to be cleaned up by the
        // destructor alone.
        call.Declare(x, TValue(3));
        local = TPointer::To(*call.LookupVariable(x));
    }
    EXPECT_EQ(ErrorOf([&] { (void)local.Target(); }), "invalid pointer reference");
    TPointer global;
    {
        // A table of its own, so that its outermost variables can be made to die while the
        // fixture's table lives on.
        TSymbolTable run(names, nullptr, nullptr);
        run.Declare(g, TValue(4));
        global = TPointer::To(*run.LookupVariable(g));
        EXPECT_EQ(global.Target().GetInteger(), 4);
    }
    EXPECT_EQ(ErrorOf([&] { (void)global.Target(); }), "invalid pointer reference");
}

TEST_F(SymbolTableTest, EverythingStillHeldIsFreedWithTheTable) {
    // Long strings live on the heap, so the leak checker sees any that stay.
    const std::string text(100, 'x');
    TPointer made;
    {
        TSymbolTable run(names, &registry, &globals);
        run.Declare(g, TValue(text));
        // Leaves one closed and one open scope, and neither is popped before the table is
        // destroyed.
        run.PushScope();
        run.Declare(l, TValue(text));
        // Never deleted by the test: the heap owns it and has to free it when the table goes.
        made = run.GetHeap().Adopt(std::make_unique<TValue>(text));
        {
            TSymbolTable call(run, 1);
            call.Declare(x, TValue(text));
            call.PushScope();
            call.Declare(x, TValue(text));
        }
        // Destroying a call environment frees its own variables, but must leave the heap it shares
        // with the run alone.
        EXPECT_EQ(made.Target().ToString(), text);
    }
    EXPECT_EQ(ErrorOf([&] { (void)made.Target(); }), "invalid pointer reference");
}

// A frozen copy reads the run's texts where they are: however many tables
// are made, a global text is held once, and the run's values stay as they
// were; the copies cannot be assigned.
TEST_F(SymbolTableTest, FrozenCopiesShareTheRunsTexts) {
    const std::string text(100000, 't');
    table.Declare(g, TValue(text));
    table.Declare(x, TValue(2.5));
    table.PushScope();
    std::vector<std::unique_ptr<TSymbolTable>> copies;
    for (int n = 0; n < 4; ++n) {
        // The tag selects the constructor for a frozen copy; a number in its place would build a
        // call environment.
        copies.push_back(std::make_unique<TSymbolTable>(table, TSymbolTable::TFrozenCopy{}));
    }
    for (const auto& copy : copies) {
        const TValue* shared = copy->LookupVariable(g);
        ASSERT_NE(shared, nullptr);
        // Equal addresses show that the text is read in place. Comparing contents would pass for a
        // copy too.
        EXPECT_EQ(shared->GetText().data(), table.LookupVariable(g)->GetText().data());
        EXPECT_FALSE(shared->IsLValue());
        EXPECT_EQ(copy->LookupVariable(x)->GetFloating(), 2.5);
        EXPECT_FALSE(copy->LookupVariable(x)->IsLValue());
    }
    // The copies read the run's storage, so they go first. The checks after this show that
    // destroying them neither freed nor altered the texts.
    copies.clear();
    EXPECT_EQ(table.LookupVariable(g)->GetText(), text);
    EXPECT_TRUE(table.LookupVariable(g)->IsLValue());
    EXPECT_FALSE(table.LookupVariable(g)->SharesText());
}

TEST_F(SymbolTableTest, PopWithoutAnOpenScopeEmptiesTheCurrentOne) {
    table.Declare(x, TValue(1));
    // Nothing was pushed, so there is no scope to return to: the pop clears the open scope and
    // leaves it ready for use.
    table.PopScope();
    EXPECT_EQ(ValueOf(table, x), std::nullopt);
    table.Declare(x, TValue(2));
    EXPECT_EQ(ValueOf(table, x), 2);
}

// The table's rules spelled as plainly as possible: one list of bindings,
// oldest first, cut into scopes by counts.
struct TModel {
    std::vector<std::pair<int, int>> bindings;  // (id, value)
    // Sizes of the closed scopes, outermost first. Together with current they add up to the length
    // of bindings, and the open scope is the tail of that list.
    std::vector<int> saved;
    int current = 0;

    void Push() {
        saved.push_back(current);
        current = 0;
    }
    // Needs a closed scope, since back() on an empty vector is undefined; callers check first.
    // With saved {1} and current 2, three bindings shrink to one and current becomes 1.
    void Pop() {
        bindings.resize(bindings.size() - static_cast<std::size_t>(current));
        current = saved.back();
        saved.pop_back();
    }
    void Declare(int id, int value) {
        bindings.emplace_back(id, value);
        ++current;
    }
    [[nodiscard]] std::optional<int> Lookup(int id) const {
        // Searching from the newest binding makes inner scopes hide outer ones and a later
        // declaration win within one scope.
        for (auto binding = bindings.rbegin(); binding != bindings.rend(); ++binding) {
            if (binding->first == id) {
                return binding->second;
            }
        }
        return std::nullopt;
    }
    // Copies values where the real table shares variables. That is enough here, because the random
    // operations declare but never assign.
    [[nodiscard]] TModel Call(int scopes) const {
        TModel call;
        if (saved.empty() && scopes > 0) {
            // No closed scope: the open one is lent as the outermost.
            call.saved.push_back(current);
            call.bindings = bindings;
            return call;
        }
        std::size_t total = 0;
        // Ends at whichever runs out first, the scopes that exist or the number asked for. With
        // saved {2, 1} and scopes 1, total becomes 2.
        for (std::size_t scope = 0;
             scope < saved.size() && scope < static_cast<std::size_t>(scopes); ++scope) {
            call.saved.push_back(saved[scope]);
            total += static_cast<std::size_t>(saved[scope]);
        }
        // The outermost scopes are a prefix of the list, so copying the first total bindings is
        // enough.
        call.bindings.assign(bindings.begin(),
                             bindings.begin() + static_cast<std::ptrdiff_t>(total));
        return call;
    }
};

// Ids of the name table's range and outside it (slower paths).
constexpr int kIds[] = {1, 2, 3, 7, -4, 3000000};

// An ASSERT leaves just this function, so the caller keeps stepping after a mismatch. The test at
// the end looks for the failure with HasFatalFailure.
void ExpectSameLookups(const TSymbolTable& table, const TModel& model, const std::string& where) {
    for (const int id : kIds) {
        ASSERT_EQ(ValueOf(table, id), model.Lookup(id)) << where << " id " << id;
    }
    // Also catches bindings left behind under a hiding one, which lookups cannot see.
    ASSERT_EQ(table.VariableCount(), static_cast<int>(model.bindings.size())) << where;
}

// Passing nextValue by reference gives each declaration a new number, across nested calls too, so
// a stale binding cannot match by luck.
void RunRandomOperations(TSymbolTable& table, TModel& model, std::mt19937& generator, int depth,
                         int& nextValue) {
    std::uniform_int_distribution<int> operation(0, 9);
    std::uniform_int_distribution<std::size_t> pickId(0, std::size(kIds) - 1);
    for (int step = 0; step < 60; ++step) {
        // Out of ten, four choices declare, two push, two pop, one makes a nested call and one
        // does nothing.
        const int choice = operation(generator);
        if (choice <= 3) {
            const int id = kIds[pickId(generator)];
            table.Declare(id, TValue(nextValue));
            model.Declare(id, nextValue);
            ++nextValue;
        } else if (choice <= 5) {
            table.PushScope();
            model.Push();
        } else if (choice <= 7) {
            // The model cannot pop its last scope. In a call environment the scopes taken from the
            // caller can be popped as well.
            if (!model.saved.empty()) {
                table.PopScope();
                model.Pop();
            }
        } else if (choice == 8 && depth < 3) {
            // Gives 1 to 3, often more than there are closed scopes, so the cut-off is exercised
            // too.
            const int scopes = 1 + static_cast<int>(generator() % 3);
            TSymbolTable call(table, scopes);
            TModel callModel = model.Call(scopes);
            // Compared before any operation, so a mismatch here points to how the call was built.
            ExpectSameLookups(call, callModel, "new call");
            RunRandomOperations(call, callModel, generator, depth + 1, nextValue);
        }
        // After a nested call this also checks the caller, whose table must be unchanged once the
        // callee is destroyed.
        ExpectSameLookups(table, model,
                          "depth " + std::to_string(depth) + " step " + std::to_string(step));
    }
}

TEST(SymbolTableRules, LookupsMatchThePlainListOfBindings) {
    // Fixed seeds make a failing run repeatable, and the seed is reported with the failure.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 generator(seed);
        TNameTable names;
        TSymbolTable table(names, nullptr, nullptr);
        TModel model;
        int nextValue = 1;
        RunRandomOperations(table, model, generator, 0, nextValue);
        if (HasFatalFailure()) {
            ADD_FAILURE() << "seed " << seed;
            return;
        }
    }
}

}  // namespace

}  // namespace pelmar
