#include "script/statements/TBlockStatement.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/script/statements/TStatementHarness.h"

namespace pelmar {

namespace {

using statement_test::ExpectRuns;
using statement_test::TInterpreter;
using statement_test::TRunCase;

// A block's result is its last executed statement's: the first that does not
// finish Normal ends it and passes its code on.
TEST(TBlockStatement, ResultIsTheLastExecutedStatements) {
    static constexpr TRunCase cases[] = {
        {"{}", "Normal int 0"},
        {"{ 1; 'two'; }", "Normal string two"},
        {"{ 1; { 2; { 'deep'; } } }", "Normal string deep"},
        {"{ { 'inner'; } { } }", "Normal int 0"},
        {"{ int a = 1; return a; a = 2; }", "Return int 1"},
        {"{ log(1); break; log(2); }", "Break int 0"},
        {"{ log(1); continue; log(2); }", "Continue int 0"},
        {"{ { return 'out'; } log(2); }", "Return string out"},
        {"{ return; }", "Return int 0"},
        {"{ string s = 'ab'; s + 'c'; }", "Normal string abc"},
        {"1.5;", "Normal float 1.5"},
        {"log('x');", "Normal string x"},
    };
    ExpectRuns(std::begin(cases), std::end(cases));
}

TEST(TBlockStatement, StatementsAfterAnEndingOneDoNotRun) {
    TInterpreter interpreter;
    EXPECT_EQ(interpreter.Run("{ log(1); { log(2); return 3; log(4); } log(5); }"), "Return int 3");
    EXPECT_EQ(interpreter.log, (std::vector<std::string>{"1", "2"}));
}

// Variables of a block die with it, however it is left.
TEST(TBlockStatement, DeclarationsEndWithTheBlock) {
    static constexpr TRunCase cases[] = {
        {"{ { int k = 1; } k; }", "error: Undefined variable: k"},
        {"{ int k = 1; { int k = 2; } k; }", "Normal int 1"},
        {"{ int k = 1; { int k = 2; return k; } }", "Return int 2"},
        {"{ int k = 9; try { int k = 1; throw 'x'; } catch { } k; }", "Normal int 9"},
        {"{ try { { int k = 1; k = 1 / 0; } } catch { } k; }", "error: Undefined variable: k"},
        {"{ int k = 1; int k = 2; k; }", "Normal int 2"},
        // The harness also checks that every scope is closed after an error
        // that nothing catches.
        {"{ int a = 1; { int b = 2; { int c = 3; throw a + b + c; } } }", "error: 6"},
    };
    ExpectRuns(std::begin(cases), std::end(cases));
}

TEST(TBlockStatement, KeepsItsStatementsInSourceOrder) {
    TInterpreter interpreter;
    const auto statement = interpreter.Parse("{ 1; int a; if (1) 2; }");
    const auto& block = dynamic_cast<const TBlockStatement&>(*statement);
    EXPECT_EQ(block.GetStatements().size(), 3u);
    EXPECT_EQ(block.GetKeyword(), "{");
    EXPECT_EQ(block.Clone()->GetKeyword(), "{");
}

// A long sequence is a list, not a nesting: no recursion in parsing, running
// or destroying it.
TEST(TBlockStatement, LongFlatBlock) {
    constexpr int kStatements = 100000;
    std::string source = "{ int n = 0;";
    for (int i = 0; i < kStatements; ++i) {
        source += " n = n + 1;";
    }
    source += " }";
    TInterpreter interpreter;
    EXPECT_EQ(interpreter.Run(source), "Normal int 100000");
}

TEST(TExpressionStatement, NeedsItsSemicolon) {
    TInterpreter interpreter;
    EXPECT_EQ(interpreter.ParseError("x = 1"), "\";\" is expected.");
    EXPECT_EQ(interpreter.ParseError("x = 1 }"), "\";\" is expected.");
    std::string rest;
    interpreter.Parse("x = 1; y", &rest);
    EXPECT_EQ(rest, "y");
}

}  // namespace

}  // namespace pelmar
