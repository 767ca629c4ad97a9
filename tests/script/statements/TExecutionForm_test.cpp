#include "script/statements/TExecutionForm.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

#include "platform/Stack.h"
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

}  // namespace

}  // namespace pelmar
