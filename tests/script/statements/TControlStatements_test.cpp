/*
 * Runs short scripts with if, while, for, break, continue and return, and compares how each one
 * ends. An expected text such as "Normal int 2" names the completion, the kind of the value and
 * the value, while "error: " precedes the message of an error nothing caught. Most tests are
 * tables handed to ExpectRuns; those that look at the order of evaluation, at parse errors or at
 * the statement objects work on a TInterpreter directly.
 */
#include "script/statements/TControlStatements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/script/statements/TStatementHarness.h"

namespace pelmar {

namespace {

using statement_test::ExpectRuns;
using statement_test::TInterpreter;
using statement_test::TRunCase;

// A condition is its value's GetInteger, not 0: floats are truncated first,
// strings read as integers (hexadecimal after 0x).
TEST(TIfStatement, Conditions) {
    // Truncation goes toward zero, so 0.5 and -0.5 both become 0 and choose else, while -1.5
    // becomes -1 and chooses then. '0x10' reads as 16. A string that holds no number, the empty
    // one included, is an error rather than false, and so is an object. A pointer counts as false
    // when null and as true when it holds an address.
    static constexpr TRunCase cases[] = {
        {"if (1) 'then'; else 'else';", "Normal string then"},
        {"if (0) 'then'; else 'else';", "Normal string else"},
        {"if (0) 'then';", "Normal int 0"},
        {"if (0.5) 'then'; else 'else';", "Normal string else"},
        {"if (-0.5) 'then'; else 'else';", "Normal string else"},
        {"if (-1.5) 'then'; else 'else';", "Normal string then"},
        {"if ('0x10') 'then'; else 'else';", "Normal string then"},
        {"if ('0') 'then'; else 'else';", "Normal string else"},
        {"if ('') 'then';", "error: integer value is expected."},
        {"if ('abc') 'then';", "error: integer value is expected."},
        {"{ Vector v; if (v) 1; }", "error: integer value is expected."},
        {"{ int* p; if (p) 'then'; else 'else'; }", "Normal string else"},
        {"{ int x = 1; if (&x) 'then'; else 'else'; }", "Normal string then"},
    };
    ExpectRuns(std::begin(cases), std::end(cases));
}

TEST(TIfStatement, ElseBelongsToTheNearestIf) {
    // In the first case the outer if is taken and the inner one is not, so the else sets x to 2.
    // In the second the else goes with the skipped inner if, and x stays 0. Braces close the inner
    // if early, which hands the else to the outer one in the third case.
    static constexpr TRunCase cases[] = {
        {"{ int x = 0; if (1) if (0) x = 1; else x = 2; x; }", "Normal int 2"},
        {"{ int x = 0; if (0) if (1) x = 1; else x = 2; x; }", "Normal int 0"},
        {"{ int x = 0; if (0) { if (1) x = 1; } else x = 2; x; }", "Normal int 2"},
        {"{ int x = 0; if (0) x = 1; else if (0) x = 2; else x = 3; x; }", "Normal int 3"},
    };
    ExpectRuns(std::begin(cases), std::end(cases));
}

// if and while open no scope; for opens one for the whole loop.
TEST(TControlStatements, Scopes) {
    // In the while case the body declares n again in the enclosing block, and the condition then
    // sees 1 and ends the loop; with a scope per round it would go on seeing 0 and never end. In
    // the last case the inner i hides the outer one without disturbing it, giving 2 * 3 = 6
    // rounds.
    static constexpr TRunCase cases[] = {
        {"{ if (1) int k = 5; k; }", "Normal int 5"},
        {"{ if (0) 1; else int k = 6; k; }", "Normal int 6"},
        {"{ int n = 0; while (n == 0) int n = 1; n; }", "Normal int 1"},
        {"{ for (int i = 0; i < 2; i = i + 1) {} i; }", "error: Undefined variable: i"},
        {"{ int i = 7; for (int i = 0; i < 2; i = i + 1) {} i; }", "Normal int 7"},
        {"{ int i = 7; for (i = 0; i < 2; i = i + 1) {} i; }", "Normal int 2"},
        {"{ for (int i = 0; i < 3; i = i + 1) int k = i; k; }", "error: Undefined variable: k"},
        {"{ for (int i = 0; i < 3; i = i + 1) if (i == 1) throw i; }", "error: 1"},
        {"{ int s = 0; for (int i = 0; i < 2; i = i + 1) for (int i = 0; i < 3; i = i + 1) s = s + "
         "1; s; }",
         "Normal int 6"},
    };
    ExpectRuns(std::begin(cases), std::end(cases));
}

// Loops take Break and Continue; Return passes through them.
TEST(TControlStatements, CompletionsThroughLoops) {
    // A break ends the innermost loop only. In the case that gives 14, the for adds 4 before its
    // break, the while body goes on to add 10, and 14 < 2 then ends the while. Continue skips the
    // rest of one round: leaving out i == 2 gives 1 + 3 + 4 + 5 = 13. With no loop around it, an
    // if hands Break or Continue on as its own completion.
    static constexpr TRunCase cases[] = {
        {"{ int k = 0; while (k < 5) { k = k + 1; if (k == 3) break; } k; }", "Normal int 3"},
        {"{ int n = 0; for (int i = 0; i < 3; i = i + 1) { while (1) { n = n + 1; break; } } n; }",
         "Normal int 3"},
        {"{ int n = 0; while (n < 2) { for (int i = 0; 1; i = i + 1) { if (i == 4) break; n = n + "
         "1; } n = n + 10; } n; }",
         "Normal int 14"},
        {"{ for (int i = 0; i < 10; i = i + 1) { while (1) { if (i == 4) return i * 10; break; } } "
         "return -1; }",
         "Return int 40"},
        {"{ int i = 0; while (1) { i = i + 1; { { if (i == 3) return 'r' + i; } } } }",
         "Return string r3"},
        {"{ int s = 0; for (int i = 0; i < 5; i = i + 1) { if (i % 2) continue; s = s + i; } s; }",
         "Normal int 6"},
        {"{ int i = 0; int s = 0; while (i < 5) { i = i + 1; if (i == 2) continue; s = s + i; } s; "
         "}",
         "Normal int 13"},
        {"if (1) break;", "Break int 0"},
        {"if (0) 1; else continue;", "Continue int 0"},
        {"if (1) return 7;", "Return int 7"},
    };
    ExpectRuns(std::begin(cases), std::end(cases));
}

// A loop's value is its last round's body result; the default when the
// body never runs.
TEST(TControlStatements, LoopValues) {
    // The step of a for does not count toward the value: the body last gives 2 * 2 = 4, though the
    // step then sets i to 3. Break and continue bring int 0 with them, so a last round ended by
    // either one gives 0 even when an earlier statement of that round, such as 'a' + i, had a
    // value.
    static constexpr TRunCase cases[] = {
        {"while (0) 5;", "Normal int 0"},
        {"{ int i = 0; while (i < 3) i = i + 1; }", "Normal int 3"},
        {"{ int i = 0; while (i < 2) { i = i + 1; 'v' + i; } }", "Normal string v2"},
        {"for (int i = 0; i < 3; i = i + 1) i * 2;", "Normal int 4"},
        {"for (int i = 0; i < 0; i = i + 1) i * 2;", "Normal int 0"},
        {"{ int i = 0; while (1) { i = i + 1; if (i > 2) break; } }", "Normal int 0"},
        {"for (int i = 0; i < 3; i = i + 1) { 'a' + i; continue; }", "Normal int 0"},
    };
    ExpectRuns(std::begin(cases), std::end(cases));
}

// After continue the step runs before the condition, as after any round.
TEST(TForStatement, ContinueRunsTheStep) {
    TInterpreter interpreter;
    // The result n * 10 + i shows both counters in one number: three rounds make n 3, and the step
    // after each continue brings i to 3, hence 33. Without the step i would stay 0 and the loop
    // would never end.
    EXPECT_EQ(interpreter.Run("{ int i; int n = 0; for (i = 0; i < 3; i = i + 1) { n = n + 1; "
                              "continue; } n * 10 + i; }"),
              "Normal int 33");
    EXPECT_EQ(interpreter.Run("{ int i; for (i = 0; i < 3; i = i + 1) { continue; } i; }"),
              "Normal int 3");
}

TEST(TForStatement, OrderOfItsParts) {
    TInterpreter interpreter;
    // log returns its argument, so log(0) serves as a false condition and the loop ends before its
    // body or step has run.
    EXPECT_EQ(interpreter.Run("for (log('init'); log(0); log('step')) log('body');"),
              "Normal int 0");
    EXPECT_EQ(interpreter.log, (std::vector<std::string>{"init", "0"}));
    // The same interpreter runs the next script, so the entries of the first must go before the
    // order is compared again.
    interpreter.log.clear();
    EXPECT_EQ(
        interpreter.Run("{ int i = 0; for (log('init'); log(i) < 2; i = i + 1) log('body'); }"),
        "Normal string body");
    // The condition is logged once more than the body: it sees 0 and 1, runs the body after each,
    // and stops at 2.
    EXPECT_EQ(interpreter.log, (std::vector<std::string>{"init", "0", "body", "1", "body", "2"}));
}

TEST(TControlStatements, ParseErrors) {
    struct TCase {
        const char* source;
        const char* message;
    };
    // The message quotes the token at which parsing stopped, and '' stands for the end of the
    // source, as after "if (1)". An empty statement is not accepted as a loop body, and a for
    // needs all three of its parts.
    static constexpr TCase cases[] = {
        {"if x", "\"(\" is expected."},
        {"if (1 x", "\")\" is expected."},
        {"if () 1;", "')' is not allowed here."},
        {"if (1)", "'' is not allowed here."},
        {"while 1", "\"(\" is expected."},
        {"while (1) ;", "';' is not allowed here."},
        {"for i", "\"(\" is expected."},
        {"for (;;) {}", "';' is not allowed here."},
        {"for (i = 0; ; ) {}", "';' is not allowed here."},
        {"for (i = 0; i < 1; ) {}", "')' is not allowed here."},
        {"for (int i = 0; i < 1 i) {}", "\";\" is expected."},
        {"for (int i = 0; i < 1; i = i + 1 {}", "\")\" is expected."},
        {"for (int i = 0, i < 1; i = i + 1) {}", "Badly terminated declaration"},
        {"break", "\";\" is expected."},
        {"break 1;", "\";\" is expected."},
        {"continue }", "\";\" is expected."},
        {"return 1", "\";\" is expected."},
        {"return 1 2;", "\";\" is expected."},
        {"else x = 1;", "'else' is not allowed here."},
    };
    for (const TCase& c : cases) {
        TInterpreter interpreter;
        EXPECT_EQ(interpreter.ParseError(c.source), c.message) << c.source;
    }
}

TEST(TControlStatements, KeywordsAndClones) {
    TInterpreter interpreter;
    TExpressionParser& expressions = interpreter.expressions;
    TStatementParser& parser = interpreter.parser;
    const TIfStatement ifStatement(parser, expressions);
    const TWhileStatement whileStatement(parser, expressions);
    const TForStatement forStatement(parser, expressions);
    const TBreakStatement breakStatement;
    const TContinueStatement continueStatement;
    const TReturnStatement returnStatement(expressions);
    const std::vector<const TStatement*> statements = {&ifStatement,       &whileStatement,
                                                       &forStatement,      &breakStatement,
                                                       &continueStatement, &returnStatement};
    const std::vector<std::string> keywords = {"if", "while", "for", "break", "continue", "return"};
    for (std::size_t n = 0; n < statements.size(); ++n) {
        // The two lists are matched by position, so a statement added to one needs its keyword at
        // the same place in the other.
        EXPECT_EQ(statements[n]->GetKeyword(), keywords[n]);
        const std::unique_ptr<TStatement> clone = statements[n]->Clone();
        // Both sides are dereferenced so that typeid compares the classes of the objects
        // themselves; the pointers have the same static type whatever the clone is.
        EXPECT_EQ(typeid(*clone), typeid(*statements[n]));
    }
}

}  // namespace

}  // namespace pelmar
