#include "script/statements/TExecutionForm.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Stack.h"
#include "script/core/TFrameStack.h"
#include "script/core/TMemoryBudget.h"
#include "script/core/TScriptException.h"
#include "script/statements/TStatement.h"
#include "tests/script/statements/TStatementHarness.h"

namespace pelmar {

namespace {

using statement_test::Describe;
using statement_test::TInterpreter;

std::string Repeat(const std::string& text, int count) {
    std::string out;
    out.reserve(text.size() * static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
        out += text;
    }
    return out;
}

// Parses one top-level statement, lowers it and runs its execution form:
// Describe(result), or "error: " and the message.
std::string RunForm(TInterpreter& interpreter, const std::string& source) {
    try {
        const std::unique_ptr<TStatement> statement = interpreter.Parse(source);
        const std::unique_ptr<TExecutionForm> form = TExecutionForm::LowerTopLevel(*statement);
        if (form == nullptr) {
            return "not lowered";
        }
        return Describe(form->Execute(interpreter.symbols));
    } catch (const TScriptException& e) {
        return "error: " + e.message;
    }
}

// Lowering a chain of 100,000 terms and running it take no recursion per
// term, on a stack of 384 KB that one frame per term would overrun many
// times over. The right operands that a call below may disturb are kept as
// the parse tree keeps them: a value made by new is read again, and one
// deleted meanwhile is reported.
TEST(ExecutionForm, LongChainsNeedNoRecursionPerTerm) {
    constexpr int kTerms = 100000;
    const struct {
        std::string source;
        std::string expected;
    } cases[] = {
        {"{ int x = 1" + Repeat(" + 1", kTerms - 1) + "; }", "Normal int 100000"},
        {"{ int x = id(0)" + Repeat(" + id(1)", kTerms - 1) + "; }", "Normal int 99999"},
        {"{ int x = id(0)" + Repeat(" + 2 * 3", kTerms - 1) + "; }", "Normal int 599994"},
        {"{ int* p = new int(2); int x = id(0)" + Repeat(" + *p", kTerms - 1) + "; }",
         "Normal int 199998"},
        {"{ int* p = new int(2); int* q = p; int x = id(delete q)" + Repeat(" + *p", kTerms - 1) +
             "; }",
         "error: invalid pointer reference"},
        {"if (5" + Repeat(" - 1", kTerms - 1) + " < 0) 1; else 2;", "Normal int 1"},
        {"{ string s = 'a'" + Repeat(" + 'b'", kTerms - 1) + "; }",
         "Normal string a" + std::string(kTerms - 1, 'b')},
    };
    RunOnLargeStack(std::size_t{384} << 10, [&] {
        for (const auto& c : cases) {
            TInterpreter interpreter;
            const std::string outcome = RunForm(interpreter, c.source);
            // The outcomes can be 100,000 characters long: a failure shows their start.
            EXPECT_TRUE(outcome == c.expected)
                << c.source.substr(0, 40) << "\n  gave " << outcome.substr(0, 80);
        }
    });
}

// A built-in call whose argument list the memory budget refuses gives the
// list back: a script that catches the error again and again calls on as
// before, and the run keeps no list in use. With 7 MiB, the text of 2 MiB
// (which takes about 4 MiB of room, having grown by doubling) and its copy
// into the call's row fit; the list's copy does not.
TEST(ExecutionForm, ACallWhoseArgumentsTheBudgetRefusesGivesItsListBack) {
    TMemoryBudget budget(std::uint64_t{7} << 20);
    TMemoryBudget::TAccount account(budget);
    const TMemoryBudget::TScope scope(account);
    TInterpreter interpreter;
    EXPECT_EQ(
        RunForm(interpreter,
                "{ string s = 'x'; int i = 0; while (i < 21) { s += s; i = i + 1; }"
                "  int refused = 0; i = 0;"
                "  while (i < 5) { try { id(s); } catch { refused = refused + 1; } i = i + 1; }"
                "  int k = refused * 10 + id(3); }"),
        "Normal int 53");
    EXPECT_EQ(interpreter.symbols.GetFrames().listsInUse, 0U);
}

}  // namespace

}  // namespace pelmar
