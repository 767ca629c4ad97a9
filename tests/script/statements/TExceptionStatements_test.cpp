/*
 * Checks how script errors are raised by throw and caught by try, by running short sources and
 * comparing the described result or message. An error that no try catches comes back from Run as
 * "error: " and its text; a caught one shows through a variable that the catch statement sets and
 * the block then reads. Rows run in separate interpreters, so neither variables nor object serial
 * numbers carry over. The last two tests cover parsing and the keywords that the statement objects
 * report.
 */
#include "script/statements/TExceptionStatements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/script/statements/TStatementHarness.h"

namespace pelmar {

namespace {

using statement_test::ExpectRuns;
using statement_test::TInterpreter;
using statement_test::TRunCase;

// The message is the value's text, whatever its kind.
TEST(TThrowStatement, RaisesTheValuesText) {
    // Numbers are turned into text as the language prints them, so 1e20 becomes 1e+20, and a null
    // pointer reads 0. A throw without a value raises nothing: the block goes on to 5, and on its
    // own it finishes as a plain int 0.
    static constexpr TRunCase cases[] = {
        {"throw 404;", "error: 404"},
        {"throw -7 * 3;", "error: -21"},
        {"throw 1.5;", "error: 1.5"},
        {"throw 1e20;", "error: 1e+20"},
        {"throw 'no texture';", "error: no texture"},
        {"throw '';", "error: "},
        {"{ int* p; throw p; }", "error: 0"},
        {"{ throw; 5; }", "Normal int 5"},
        {"throw;", "Normal int 0"},
    };
    ExpectRuns(std::begin(cases), std::end(cases));
}

// An object's text is its class name and serial number: declarations make
// their objects when parsed, in the order of the source.
TEST(TThrowStatement, ObjectsAsClassNameAndSerialNumber) {
    // Numbering starts at 1 in each row's interpreter. In the second row v takes 1 and w takes 2,
    // so throwing w names Vector[2].
    static constexpr TRunCase cases[] = {
        {"{ Vector v; throw v; }", "error: Vector[1]"},
        {"{ Vector v; Vector w; throw w; }", "error: Vector[2]"},
        {"{ Vector v; throw 'in ' + v + '.'; }", "error: in Vector[1]."},
    };
    ExpectRuns(std::begin(cases), std::end(cases));
}

// try catches thrown errors and the interpreter's own alike.
TEST(TTryStatement, CatchesEveryScriptError) {
    // In most rows n starts at 0 and the catch statement sets -1, so a 0 would mean that the error
    // was swallowed without running it. The last two rows show that braces are optional, that
    // catch is skipped when nothing fails, and that the rest of the try block is abandoned after a
    // throw.
    static constexpr TRunCase cases[] = {
        {"{ int x = 0; try { throw 42; } catch { x = 1; } x; }", "Normal int 1"},
        {"{ int n = 0; try { n = 1 / 0; } catch { n = -1; } n; }", "Normal int -1"},
        {"{ int n = 0; try { n = missing; } catch { n = -1; } n; }", "Normal int -1"},
        {"{ int n = 0; try { n = nowhere(); } catch { n = -1; } n; }", "Normal int -1"},
        {"{ int n = 0; try { int k = 'abc'; } catch { n = -1; } n; }", "Normal int -1"},
        {"{ int n = 0; Vector v; try { v.getAt(3); } catch { n = -1; } n; }", "Normal int -1"},
        {"{ int n = 0; Vector v; try { v.nothing(); } catch { n = -1; } n; }", "Normal int -1"},
        {"{ int n = 0; try { if ('x') n = 1; } catch { n = -1; } n; }", "Normal int -1"},
        {"{ int n = 0; try n = 2; catch n = -1; n; }", "Normal int 2"},
        {"{ int n = 0; try { throw 1; n = 5; } catch { } n; }", "Normal int 0"},
    };
    // Run also compares the counts of variables and scopes before and after, so a row fails if a
    // caught error leaves a block's scope open.
    ExpectRuns(std::begin(cases), std::end(cases));
}

// The try statement's result passes on whatever its code; after a caught
// error the result is the default and the catch statement's is dropped.
TEST(TTryStatement, Completions) {
    // The break inside catch is dropped, so that loop runs until n is 3; had it passed outward, n
    // would be 1. A break or continue inside try does reach the loop: the continue skips n = n + 1
    // in all four passes and n stays 0.
    static constexpr TRunCase cases[] = {
        {"try { 'tried'; } catch { 'caught'; }", "Normal string tried"},
        {"try { throw 1; } catch { 'caught'; }", "Normal int 0"},
        {"{ try { return 5; } catch { } return 6; }", "Return int 5"},
        {"{ int x = 0; try { throw 1; } catch { return 2; } x = 3; x; }", "Normal int 3"},
        {"{ int n = 0; while (n < 3) { n = n + 1; try { throw 1; } catch { break; } } n; }",
         "Normal int 3"},
        {"{ int n = 0; while (n < 3) { try { n = n + 1; break; } catch { } } n; }", "Normal int 1"},
        {"{ int n = 0; for (int i = 0; i < 4; i = i + 1) { try { continue; } catch { } n = n + 1; "
         "} "
         "n; }",
         "Normal int 0"},
    };
    ExpectRuns(std::begin(cases), std::end(cases));
}

TEST(TTryStatement, ErrorsOfTheCatchStatementTravelOutward) {
    // The scope of the try block is closed before catch runs, so a t declared inside it is gone.
    // Assignments to outer variables are not undone: t is 2 when the error comes, and catch makes
    // it 20.
    static constexpr TRunCase cases[] = {
        {"try throw 1; catch throw 'second';", "error: second"},
        {"{ int r = 0; try { try { throw 1; } catch { throw 2; } } catch { r = 2; } r; }",
         "Normal int 2"},
        {"{ try { int t = 1; throw 0; } catch { t; } }", "error: Undefined variable: t"},
        {"{ int t = 1; try { t = 2; throw 0; } catch { t = t * 10; } t; }", "Normal int 20"},
    };
    ExpectRuns(std::begin(cases), std::end(cases));
}

TEST(TExceptionStatements, ParseErrors) {
    struct TCase {
        const char* source;
        const char* message;
    };
    // Both parts need a real statement, as a lone ";" is none. At the end of the input the token's
    // text is empty, hence the '' in the message for a missing catch statement.
    static constexpr TCase cases[] = {
        {"throw 1", "\";\" is expected."},
        {"throw 1 2;", "\";\" is expected."},
        {"try {} x = 1;", "\"catch\" is expected."},
        {"try {}", "\"catch\" is expected."},
        {"try {} catch", "'' is not allowed here."},
        {"try ; catch {}", "';' is not allowed here."},
        {"catch {}", "'catch' is not allowed here."},
    };
    for (const TCase& c : cases) {
        TInterpreter interpreter;
        EXPECT_EQ(interpreter.ParseError(c.source), c.message) << c.source;
    }
}

TEST(TExceptionStatements, KeywordsAndClones) {
    TInterpreter interpreter;
    const TThrowStatement throwStatement(interpreter.expressions);
    // The try statement takes the statement parser, since it holds two nested statements; throw
    // needs just the expression parser for its value.
    const TTryStatement tryStatement(interpreter.parser);
    EXPECT_EQ(throwStatement.GetKeyword(), "throw");
    EXPECT_EQ(tryStatement.GetKeyword(), "try");
    EXPECT_EQ(throwStatement.Clone()->GetKeyword(), "throw");
    EXPECT_EQ(tryStatement.Clone()->GetKeyword(), "try");
}

}  // namespace

}  // namespace pelmar
