#include "script/core/TExpression.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "script/core/TFunction.h"
#include "tests/script/core/TExpressionHarness.h"

namespace pelmar {

namespace {

using expression_test::Describe;
using expression_test::TInterpreter;

struct TCase {
    const char* script;
    const char* result;
};

void ExpectResults(const std::vector<TCase>& cases) {
    for (const TCase& c : cases) {
        TInterpreter interpreter;
        EXPECT_EQ(interpreter.Run(c.script), c.result) << c.script;
    }
}

// Evaluates a tree again from inside a call of it, as a script function
// whose body holds the tree would. The recursion is written in C++: for an
// argument k below 2 the result is k; otherwise the tree is evaluated with
// the variable n holding k, in a scope of its own.
class TReenteringFunctions final : public TScriptObject {
public:
    TReenteringFunctions() : TScriptObject("Reentering") {}

    [[nodiscard]] std::unique_ptr<TScriptObject> Clone() const override {
        return std::make_unique<TReenteringFunctions>();
    }

    int InvokeMethod(const std::string& name, std::vector<TValue>& args, TValue* result) override {
        if (name != "fib" || args.size() != 1) {
            return 0;
        }
        const std::int32_t k = args[0].GetInteger();
        if (k < 2) {
            *result = TValue(k);
            return 1;
        }
        symbols->PushScope();
        symbols->DeclareByName("n", TValue(k));
        const TValue value = *tree->Evaluate(*symbols);
        symbols->PopScope();
        argumentsKept = argumentsKept && args.size() == 1 && args[0].GetInteger() == k;
        *result = value;
        return 1;
    }

    TExpression* tree = nullptr;      // the tree to evaluate again, not owned
    TSymbolTable* symbols = nullptr;  // where, not owned
    bool argumentsKept = true;        // every call still saw its argument after re-entry
};

// A script function made in C++: evaluates its tree in the call environment
// with the variable n holding the argument, or returns the argument when
// it is below the limit.
class TTreeFunction final : public TFunction {
public:
    void Parse(TTokenizer&, TSymbolTable&) override {}
    void BindArguments(const std::vector<TValue>&, TSymbolTable&) override {}
    void AddParameter(std::unique_ptr<TDeclarationStatement>) override {}
    void SetBody(std::unique_ptr<TStatement>) override {}

    TValue Call(const std::vector<TValue>& arguments, TSymbolTable& symbols) override {
        const std::int32_t k = arguments.empty() ? 0 : arguments[0].GetInteger();
        if (k < below) {
            return TValue(k);
        }
        symbols.DeclareByName("n", TValue(k));
        TValue value = *tree->Evaluate(symbols);
        argumentsKept = argumentsKept && (arguments.empty() || arguments[0].GetInteger() == k);
        return value;
    }

    TExpression* tree = nullptr;  // the body, not owned
    std::int32_t below = 2;       // arguments below this are returned as they are
    bool argumentsKept = true;    // every call still saw its argument after re-entry
};

TEST(Expression, NamesAreResolvedWhenEvaluated) {
    ExpectResults({
        {"y + 1", "error: Undefined variable: y"},
        {"a + y", "error: Undefined variable: y"},
        {"y + zz", "error: Undefined variable: zz"},  // the right operand first
        {"zz = y", "error: Undefined variable: y"},
        {"nosuch(1)", "error: Unknown function: nosuch"},
        {"nosuch(zz)", "error: Undefined variable: zz"},
        {"id(5)", "int 5"},
        {"args(1, 'x', 2.5)", "string 1,x,2.5"},
        {"args()", "string "},
        {"o.count(1, 2)", "int 2"},
        {"o.sum(a, b, c)", "int 6"},
        {"o.self().count(1)", "int 1"},
        {"o.nosuch()", "error: Unknown method: nosuch"},
        {"o.nosuch(zz)", "error: Undefined variable: zz"},
        {"zz.count()", "error: Undefined variable: zz"},
        {"a.count()", "error: object is expected."},
        {"s.count()", "error: object is expected."},
        {"p = &o; p->count(1, 2, 3)", "int 3"},
        {"p = &o; p->self()->count()", "error: pointer value is expected."},
        {"p->count()", "error: null pointer reference"},
        {"a->count()", "error: pointer value is expected."},
        {"Vector.count()", "error: object is expected."},
    });
}

TEST(Expression, UnknownFunctionIsReportedAfterItsArguments) {
    TInterpreter interpreter;
    EXPECT_EQ(interpreter.Run("nosuch(log(1), log(2))"), "error: Unknown function: nosuch");
    EXPECT_EQ(interpreter.log, (std::vector<std::string>{"1", "2"}));

    // A method call evaluates its object first.
    interpreter.log.clear();
    EXPECT_EQ(interpreter.Run("a.count(log(1))"), "error: object is expected.");
    EXPECT_TRUE(interpreter.log.empty());
}

TEST(Expression, RightOperandFirstArgumentsLeftToRight) {
    struct TOrder {
        const char* script;
        const char* result;
        std::vector<std::string> log;
    };
    const TOrder cases[] = {
        {"log(1) + log(2)", "int 3", {"2", "1"}},
        {"log(1) * log(2) - log(3)", "int -1", {"3", "2", "1"}},
        {"log(1) = log(2)", "error: l-value expected.", {"2", "1"}},
        {"-log(1)", "int -1", {"1"}},
        {"args(log(1), log(2), log(3))", "string 1,2,3", {"1", "2", "3"}},
        {"o.sum(log(1), log(2))", "int 3", {"1", "2"}},
        {"log(1) && log(0)", "int 0", {"0", "1"}},
        {"new int(log(1), log(2))", "error: Too many initial-value arguments.", {"1", "2"}},
    };
    for (const TOrder& c : cases) {
        TInterpreter interpreter;
        EXPECT_EQ(interpreter.Run(c.script), c.result) << c.script;
        EXPECT_EQ(interpreter.log, c.log) << c.script;
    }
    ExpectResults({
        {"args(a = 1, a + 1)", "string 1,2"},
        {"a + (a = 5)", "int 10"},
        {"(a = 5) + a", "int 10"},
        {"(a = 2) * (a = 3)", "int 4"},
        {"a - (a = 5) - a", "int -5"},
    });
}

TEST(Expression, LiteralsChangedByIncrementStayChanged) {
    TInterpreter interpreter;
    const std::unique_ptr<TExpression> tree = interpreter.Parse("++1");
    EXPECT_EQ(Describe(*tree->Evaluate(interpreter.symbols)), "int 2");
    EXPECT_EQ(Describe(*tree->Evaluate(interpreter.symbols)), "int 3");
    // Another tree has its own literal.
    EXPECT_EQ(interpreter.Run("++1"), "int 2");

    const std::unique_ptr<TExpression> text = interpreter.Parse("++'a'");
    EXPECT_EQ(Describe(*text->Evaluate(interpreter.symbols)), "string a1");
    EXPECT_EQ(Describe(*text->Evaluate(interpreter.symbols)), "string a11");
}

TEST(Expression, VariableNodesGiveTheVariableItself) {
    TInterpreter interpreter;
    const std::unique_ptr<TExpression> tree = interpreter.Parse("a");
    TValue* value = tree->Evaluate(interpreter.symbols);
    EXPECT_EQ(value, &interpreter.Variable("a"));
    EXPECT_TRUE(value->IsLValue());

    // A newer variable of the same name hides it while its scope is open.
    interpreter.symbols.PushScope();
    interpreter.symbols.DeclareByName("a", TValue("inner"));
    EXPECT_EQ(Describe(*tree->Evaluate(interpreter.symbols)), "string inner");
    interpreter.symbols.PopScope();
    EXPECT_EQ(Describe(*tree->Evaluate(interpreter.symbols)), "int 1");
}

TEST(Expression, LeftCallsSeeVariablesAndNewValuesAsThemselves) {
    ExpectResults({
        // The right operand is read after the left one ran.
        {"id(a = 7) + a", "int 14"},
        {"p = new int(1); id(*p = 7) + *p", "int 14"},
        {"p = &a; id(*p = 3) * a", "int 9"},
        // Assignments and ++ get their operand itself.
        {"a = id(3); a", "int 3"},
        {"p = &a; *p = id(4); a", "int 4"},
        {"++a + id(a)", "int 3"},
        // A value made by new that the left side deletes is not read.
        {"p = new int(1); q = p; id(delete q) + *p", "error: invalid pointer reference"},
        {"p = new int(1); q = p; (delete q) + *p", "error: invalid pointer reference"},
        {"p = new int(1); q = p; (delete q) = *p", "error: invalid pointer reference"},
    });
}

TEST(Expression, ReenteredTreesKeepPendingOperands) {
    struct TFib {
        const char* tree;
        int n;
        int result;
    };
    const TFib cases[] = {
        // Right operand in a call's result slot.
        {"fib(n - 1) + fib(n - 2)", 3, 2},
        {"fib(n - 1) + fib(n - 2)", 20, 6765},
        // In an operator's result slot.
        {"fib(n - 1) + (fib(n - 2) + 0)", 20, 6765},
        {"fib(n - 1) + -(-fib(n - 2))", 20, 6765},
        // Deeper in the left subtree.
        {"0 + (1 * fib(n - 1)) + fib(n - 2) * 1", 20, 6765},
        // A method call's object and arguments.
        {"o.sum(fib(n - 1), fib(n - 2))", 20, 6765},
    };
    for (const TFib& c : cases) {
        TInterpreter interpreter;
        auto functions = std::make_unique<TReenteringFunctions>();
        TReenteringFunctions* fib = functions.get();
        interpreter.globals.Add(std::move(functions));
        const std::unique_ptr<TExpression> tree = interpreter.Parse(c.tree);
        fib->tree = tree.get();
        fib->symbols = &interpreter.symbols;
        interpreter.symbols.DeclareByName("n", TValue(c.n));
        EXPECT_EQ(Describe(*tree->Evaluate(interpreter.symbols)), "int " + std::to_string(c.result))
            << c.tree << " for " << c.n;
        EXPECT_TRUE(fib->argumentsKept) << c.tree;
    }
}

TEST(Expression, ReenteredScriptFunctionsKeepPendingOperandsAndArguments) {
    TInterpreter interpreter;
    TTreeFunction fib;
    interpreter.symbols.SetFunction(interpreter.symbols.IdOf("fibf"), &fib);
    const std::unique_ptr<TExpression> tree = interpreter.Parse("fibf(n - 1) + fibf(n - 2)");
    fib.tree = tree.get();
    interpreter.symbols.DeclareByName("n", TValue(3));
    EXPECT_EQ(Describe(*tree->Evaluate(interpreter.symbols)), "int 2");
    interpreter.Variable("n") = TValue(20);
    EXPECT_EQ(Describe(*tree->Evaluate(interpreter.symbols)), "int 6765");
    EXPECT_TRUE(fib.argumentsKept);
    // The whole call through the node, as a script would make it.
    EXPECT_EQ(interpreter.Run("fibf(20)"), "int 6765");
    EXPECT_EQ(interpreter.Run("fibf(3)"), "int 2");
}

TEST(Expression, ReenteredLiteralsAreReadBeforeTheReentry) {
    // again(k) evaluates the tree again with n = k while k is 1 or more.
    // The outer evaluation increments the literal to 1, the inner one to 2:
    // the outer sum takes the 1 it got, 2 + 1.
    TInterpreter interpreter;
    TTreeFunction again;
    again.below = 1;
    interpreter.symbols.SetFunction(interpreter.symbols.IdOf("again"), &again);
    const std::unique_ptr<TExpression> tree = interpreter.Parse("again(n - 1) + ++0");
    again.tree = tree.get();
    interpreter.symbols.DeclareByName("n", TValue(2));
    EXPECT_EQ(Describe(*tree->Evaluate(interpreter.symbols)), "int 3");
    EXPECT_EQ(Describe(*tree->Evaluate(interpreter.symbols)), "int 7");
}

TEST(Expression, CallEnvironmentsSeeTheGlobalsOnly) {
    TInterpreter interpreter;
    interpreter.symbols.DeclareByName("local", TValue(9));  // in the open local scope
    TTreeFunction peek;
    peek.below = -1;
    interpreter.symbols.SetFunction(interpreter.symbols.IdOf("peek"), &peek);

    const std::unique_ptr<TExpression> global = interpreter.Parse("a = a + 10");
    peek.tree = global.get();
    EXPECT_EQ(interpreter.Run("peek()"), "int 11");
    EXPECT_EQ(interpreter.Run("a"), "int 11");

    const std::unique_ptr<TExpression> local = interpreter.Parse("local");
    peek.tree = local.get();
    EXPECT_EQ(interpreter.Run("peek()"), "error: Undefined variable: local");
    EXPECT_EQ(interpreter.Run("local"), "int 9");
}

TEST(Expression, ScriptFunctionsHideGlobalFunctions) {
    TInterpreter interpreter;
    TTreeFunction id;
    id.below = -1;
    const std::unique_ptr<TExpression> body = interpreter.Parse("n * 100");
    id.tree = body.get();
    EXPECT_EQ(interpreter.Run("id(5)"), "int 5");
    interpreter.symbols.SetFunction(interpreter.symbols.IdOf("id"), &id);
    EXPECT_EQ(interpreter.Run("id(5)"), "int 500");
    interpreter.symbols.SetFunction(interpreter.symbols.IdOf("id"), nullptr);
    EXPECT_EQ(interpreter.Run("id(5)"), "int 5");
}

}  // namespace

}  // namespace pelmar
