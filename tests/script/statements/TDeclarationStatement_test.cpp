/*
 * Runs variable declarations of the script language from source text and compares the described
 * result, or the error message, with a fixed string. The tables go through ExpectRuns, which gives
 * each row a new interpreter; tests that look at the log, the class registry or several runs in a
 * row hold one interpreter themselves. The fixture in the second half builds a declaration
 * directly with its own set of terminators, because a parameter ends differently from a statement
 * in a block. There Parse must come first: it settles the variable's id and the terminator, and
 * Execute then binds the variable in the current scope.
 */
#include "script/statements/TDeclarationStatement.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "tests/script/statements/TStatementHarness.h"

namespace pelmar {

namespace {

using statement_test::ExpectRuns;
using statement_test::TInterpreter;
using statement_test::TRunCase;

// A declaration's result is a copy of the declared variable's value; a
// block ending in one gives it.
TEST(TDeclarationStatement, FormsAndStartingValues) {
    // A given value is converted to the declared type: 2.9 becomes 2 for an int, and 5 becomes
    // text for a string. Arguments after a class-typed name are evaluated but do not become
    // elements: v(1, 2) still has size 0, while the assignment n = 5 inside such a list takes
    // effect.
    static constexpr TRunCase cases[] = {
        {"{ int i; }", "Normal int 0"},
        {"{ long i; }", "Normal int 0"},
        {"{ double d; }", "Normal float 0"},
        {"{ float f; }", "Normal float 0"},
        {"{ string s; }", "Normal string "},
        {"{ int i = 2.9; }", "Normal int 2"},
        {"{ double d = 1; }", "Normal float 1"},
        {"{ string s = 5; }", "Normal string 5"},
        {"{ string s = 'a' + 'b'; }", "Normal string ab"},
        {"{ int n(7); }", "Normal int 7"},
        {"{ int n(); }", "Normal int 0"},
        {"{ string s(2.5); }", "Normal string 2.5"},
        {"{ int* p; }", "Normal pointer null"},
        {"{ int** p; }", "Normal pointer null"},
        {"{ Vector* p; }", "Normal pointer null"},
        {"{ int x = 1; int* p = &x; *p = 5; x; }", "Normal int 5"},
        {"{ Vector v; }", "Normal object Vector"},
        {"{ Vector v(1, 2); v.size(); }", "Normal int 0"},
        {"{ int n = 0; Vector v(n = 5, log(n)); n; }", "Normal int 5"},
    };
    ExpectRuns(std::begin(cases), std::end(cases));
}

// The initial value is assigned before the variable exists, an argument
// list after.
TEST(TDeclarationStatement, WhatTheInitialiserSees) {
    // With = the inner name is not bound yet, so x + 1 reads the outer 4 and gives 5, and fails
    // where there is no outer x. With an argument list the new variable already hides the outer
    // one: y(y + 2) is 0 + 2, not 3 + 2.
    static constexpr TRunCase cases[] = {
        {"{ int x = 4; { int x = x + 1; } }", "Normal int 5"},
        {"{ int x = x + 1; }", "error: Undefined variable: x"},
        {"{ int y = 3; { int y(y); } }", "Normal int 0"},
        {"{ int y = 3; { int y(y + 2); } }", "Normal int 2"},
        {"{ string s = 'a'; { string s(s + 'b'); } }", "Normal string b"},
    };
    ExpectRuns(std::begin(cases), std::end(cases));
}

TEST(TDeclarationStatement, ExecutionErrors) {
    // Evaluation comes before the count is checked, so n(1, 1 / 0) reports the division and not
    // the surplus argument.
    static constexpr TRunCase cases[] = {
        {"{ int n(1, 2); }", "error: Too many initial-value arguments."},
        {"{ int n(log(1), log(2), log(3)); }", "error: Too many initial-value arguments."},
        {"{ int n(1, 1 / 0); }", "error: divide by zero."},
        {"{ int n = 'x'; }", "error: integer value is expected."},
        {"{ int n('12'); }", "Normal int 12"},
        {"{ Vector v = 1; }",
         "error: TValue::Assign(): Assigning object to object is not allowed."},
        {"{ int* p = 5; }", "error: pointer value is expected."},
    };
    ExpectRuns(std::begin(cases), std::end(cases));
}

TEST(TDeclarationStatement, ArgumentsAreAllEvaluatedBeforeTheError) {
    TInterpreter interpreter;
    EXPECT_EQ(interpreter.Run("{ int n(log(1), log(2)); }"),
              "error: Too many initial-value arguments.");
    // The log is kept oldest first, so this also fixes the order of evaluation as left to right.
    EXPECT_EQ(interpreter.log, (std::vector<std::string>{"1", "2"}));
}

// A class-typed declaration makes its object once, when parsed; every
// execution binds a new variable to it.
TEST(TDeclarationStatement, ClassTypedDeclarationsKeepTheirObject) {
    TInterpreter interpreter;
    // Each pass pushes onto the same object, so its size goes 1, 2, 3. A new object per pass would
    // leave n at 1.
    EXPECT_EQ(interpreter.Run("{ int n = 0; for (int i = 0; i < 3; i = i + 1) { Vector v; "
                              "v.pushBack(1); n = v.size(); } n; }"),
              "Normal int 3");
    EXPECT_EQ(interpreter.registry.InstanceCount(), 1u);
    // Plain values start afresh every time.
    EXPECT_EQ(interpreter.Run("{ int n = 0; for (int i = 0; i < 3; i = i + 1) { int k; k = k + 1; "
                              "n = n + k; } n; }"),
              "Normal int 3");
    // The initialiser is evaluated anew each time: k is 0, 2, 4, then one more, and 1 + 3 + 5 is
    // 9.
    EXPECT_EQ(interpreter.Run("{ int n = 0; for (int i = 0; i < 3; i = i + 1) { int k = i * 2; k = "
                              "k + 1; n = n + k; } n; }"),
              "Normal int 9");
}

TEST(TDeclarationStatement, ParseErrors) {
    struct TCase {
        const char* source;
        const char* message;
    };
    // A declaration names one variable, has no array form, and takes either an argument list or =,
    // not both. Words that are keywords or type names, such as while and int, cannot serve as the
    // variable's name.
    static constexpr TCase cases[] = {
        {"int a, b;", "Badly terminated declaration"},
        {"int a = 1, b = 2;", "Badly terminated declaration"},
        {"int a[3];", "Badly terminated declaration"},
        {"{ int x }", "Badly terminated declaration"},
        {"int x", "Badly terminated declaration"},
        {"int a(1) = 2;", "Badly terminated declaration"},
        {"int;", "Identifier is expected."},
        {"int * ;", "Identifier is expected."},
        {"int 5;", "Identifier is expected."},
        {"int while;", "Identifier is expected."},
        {"string int;", "Identifier is expected."},
        {"int x = ;", "';' is not allowed here."},
        {"int x(1;", "\",\" is expected."},
    };
    for (const TCase& c : cases) {
        TInterpreter interpreter;
        EXPECT_EQ(interpreter.ParseError(c.source), c.message) << c.source;
    }
}

// Parameters of script functions: declarations ended by "," or ")".
class TDeclarationTerminators : public ::testing::Test {
protected:
    // Parses one declaration with the terminators; its terminator text, or
    // "error: " and the message.
    std::string ParseWith(const std::set<std::string>& terminators, const std::string& source,
                          std::string* rest = nullptr) {
        std::istringstream input(source);
        TTokenizer tokens(input, &interpreter.tokenTable);
        TDeclarationStatement declaration(interpreter.expressions, terminators);
        try {
            declaration.Parse(tokens, interpreter.symbols);
        } catch (const TScriptException& e) {
            return "error: " + e.message;
        }
        // Reached after a successful parse only. The next token shows that Parse consumed the
        // terminator and nothing beyond it; after an error rest keeps its old text.
        if (rest != nullptr) {
            *rest = tokens.GetToken().GetText();
        }
        // Sources that parse must therefore call their variable a.
        EXPECT_EQ(declaration.VariableId(), interpreter.symbols.IdOf("a"));
        return declaration.Terminator();
    }

    TInterpreter interpreter;
};

TEST_F(TDeclarationTerminators, ParameterLists) {
    const std::set<std::string> parameters = {",", ")"};
    std::string rest;
    EXPECT_EQ(ParseWith(parameters, "int a = 5, int b)", &rest), ",");
    EXPECT_EQ(rest, "int");
    EXPECT_EQ(ParseWith(parameters, "int a) {", &rest), ")");
    EXPECT_EQ(rest, "{");
    // The comma and the first ")" belong to the argument list and do not end the declaration. Two
    // arguments pass here because their number is checked at execution, not by Parse.
    EXPECT_EQ(ParseWith(parameters, "double* a(1, 2))"), ")");
    EXPECT_EQ(ParseWith(parameters, "int a;"), "error: Badly terminated declaration");
    EXPECT_EQ(ParseWith(parameters, "int a b)"), "error: Badly terminated declaration");
    EXPECT_EQ(ParseWith(parameters, "5)"), "error: Type name is exptected.");
    EXPECT_EQ(ParseWith({";"}, "int a;"), ";");
    EXPECT_EQ(ParseWith({";"}, "int a,"), "error: Badly terminated declaration");
}

TEST_F(TDeclarationTerminators, CloneEndsWithSemicolonOnly) {
    const TDeclarationStatement parameter(interpreter.expressions, {",", ")"});
    const std::unique_ptr<TStatement> clone = parameter.Clone();
    // A declaration has no keyword of its own, since it is recognised by its type name.
    EXPECT_EQ(clone->GetKeyword(), "");
    std::istringstream input("int a,");
    TTokenizer tokens(input, &interpreter.tokenTable);
    try {
        clone->Parse(tokens, interpreter.symbols);
        // Without this a clone that accepted the comma would leave the try block quietly and the
        // test would pass.
        ADD_FAILURE() << "a clone accepted ','";
    } catch (const TScriptException& e) {
        EXPECT_EQ(e.message, "Badly terminated declaration");
    }
}

// The default expression of a parameter runs at every execution.
TEST_F(TDeclarationTerminators, ExecutesLikeABlockDeclaration) {
    std::istringstream input("int a = log(7))");
    TTokenizer tokens(input, &interpreter.tokenTable);
    TDeclarationStatement declaration(interpreter.expressions, {",", ")"});
    declaration.Parse(tokens, interpreter.symbols);
    // The scope stays open across both executions, so that the variable can still be looked up
    // afterwards; popping it earlier would take the variable away.
    interpreter.symbols.PushScope();
    EXPECT_EQ(statement_test::Describe(declaration.Execute(interpreter.symbols)), "Normal int 7");
    EXPECT_EQ(statement_test::Describe(declaration.Execute(interpreter.symbols)), "Normal int 7");
    // Two entries prove that the second result was computed again and not remembered from the
    // first.
    EXPECT_EQ(interpreter.log, (std::vector<std::string>{"7", "7"}));
    const TValue* variable = interpreter.symbols.LookupVariable(declaration.VariableId());
    ASSERT_NE(variable, nullptr);
    EXPECT_TRUE(variable->IsLValue());
    EXPECT_EQ(variable->GetInteger(), 7);
    interpreter.symbols.PopScope();
}

}  // namespace

}  // namespace pelmar
