#include "script/core/TPureEvaluation.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "script/core/TExpression.h"
#include "script/core/TScriptException.h"
#include "script/core/TSymbolTable.h"
#include "tests/script/core/TExpressionHarness.h"

namespace pelmar {

namespace {

using expression_test::Describe;
using expression_test::TInterpreter;

void Twice(std::span<const TValue> arguments, TValue& result, const void*) {
    result = TValue(2 * arguments[0].GetInteger());
}

void Thrice(std::span<const TValue> arguments, TValue& result, const void*) {
    result = TValue(3 * arguments[0].GetInteger());
}

// Evaluates the tree in a frozen copy of the interpreter's variables, under
// a pure scope with functions when pure: Describe of the value, or "error: "
// and the message.
std::string Evaluate(TInterpreter& interpreter, TExpression& tree,
                     const TPureFunctionTable& functions, bool pure = true) {
    TSymbolTable frozen(interpreter.symbols, TSymbolTable::TFrozenCopy{});
    std::recursive_mutex treeLock;
    try {
        if (!pure) {
            return Describe(*tree.Evaluate(frozen));
        }
        const TPureEvaluation::TScope scope(functions, nullptr, treeLock);
        return Describe(*tree.Evaluate(frozen));
    } catch (const TScriptException& e) {
        return "error: " + e.message;
    }
}

// In a frozen copy code reads every variable of the run and changes none;
// pure evaluation names the rule it breaks, and calls only the functions of
// its table. The run's own variables stay as they were.
TEST(PureEvaluation, ReadsTheRunsVariablesAndChangesNothing) {
    const std::string writes = "error: A pattern function may read globals but not change them.";
    const std::string objects =
        "error: A pattern function may not use pointers, new or delete, make objects or call "
        "methods that change them: ";
    const struct {
        const char* source;
        std::string expected;
    } cases[] = {
        {"a + x", "float 3.5"},
        {"s", "string str"},
        {"twice(a + b)", "int 6"},
        {"a = 5", writes},
        {"a += 1", writes},
        {"++a", writes},
        {"--x", writes},
        {"++1", writes},
        {"log(1)",
         "error: A pattern function may not print, read input or call a function that changes "
         "something: log"},
        {"id(1)", "error: Unknown function: id"},
        {"&a", objects + "&"},
        {"*p", objects + "*"},
        {"new int", objects + "new"},
        {"delete p", objects + "delete"},
        {"o.m(1)", objects + "Vector.m"},
    };
    for (const auto& c : cases) {
        // A table lives as long as the code whose calls it answers.
        TInterpreter interpreter;
        TPureFunctionTable functions;
        functions.Add("twice", &Twice);
        functions.Refuse("log");
        const std::unique_ptr<TExpression> tree = interpreter.Parse(c.source);
        EXPECT_EQ(Evaluate(interpreter, *tree, functions), c.expected) << c.source;
        EXPECT_EQ(Describe(interpreter.Variable("a")), "int 1") << c.source;
        EXPECT_EQ(Describe(interpreter.Variable("x")), "float 2.5") << c.source;
    }
    // Outside pure evaluation a frozen variable is simply not assignable.
    TInterpreter interpreter;
    const TPureFunctionTable none;
    const std::unique_ptr<TExpression> assignment = interpreter.Parse("a = 5");
    EXPECT_EQ(Evaluate(interpreter, *assignment, none, false), "error: l-value expected.");
}

// A call site remembers the function it found, for the table it found it
// in: the same code under another table calls that table's function.
TEST(PureEvaluation, ACallSiteFindsItsFunctionInEachTable) {
    TPureFunctionTable doubling;
    doubling.Add("f", &Twice);
    TPureFunctionTable tripling;
    tripling.Add("f", &Thrice);
    TInterpreter interpreter;
    const std::unique_ptr<TExpression> call = interpreter.Parse("f(7)");
    EXPECT_EQ(Evaluate(interpreter, *call, doubling), "int 14");
    EXPECT_EQ(Evaluate(interpreter, *call, doubling), "int 14");
    EXPECT_EQ(Evaluate(interpreter, *call, tripling), "int 21");
    EXPECT_EQ(Evaluate(interpreter, *call, doubling), "int 14");
}

// Render threads read the globals' objects at once, each in a frozen copy of
// its own. An object's text shows the number the run gave it when it made
// the object, in the order made (o before v), not in the order texts are
// asked for, and the same on every thread.
TEST(PureEvaluation, ObjectsReadOnManyThreadsKeepTheRunsNumbers) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    TInterpreter interpreter;
    const TPureFunctionTable none;
    std::recursive_mutex treeLock;
    // A tree and a frozen copy for each thread, made before the threads.
    std::vector<std::unique_ptr<TExpression>> trees;
    std::vector<std::unique_ptr<TSymbolTable>> copies;
    for (int n = 0; n < kThreads; ++n) {
        trees.push_back(interpreter.Parse("'' + v + ' ' + o + ' ' + o2"));
        copies.push_back(
            std::make_unique<TSymbolTable>(interpreter.symbols, TSymbolTable::TFrozenCopy{}));
    }
    std::vector<std::vector<std::string>> texts(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int n = 0; n < kThreads; ++n) {
            threads.emplace_back([&, n] {
                const TPureEvaluation::TScope scope(none, nullptr, treeLock);
                for (int round = 0; round < kRounds; ++round) {
                    texts[n].push_back(Describe(*trees[n]->Evaluate(*copies[n])));
                }
            });
        }
    }
    for (const std::vector<std::string>& thread : texts) {
        EXPECT_EQ(thread,
                  std::vector<std::string>(kRounds, "string Vector[2] Vector[1] Vector[1]"));
    }
}

}  // namespace

}  // namespace pelmar
