#pragma once

// A small interpreter for statement tests: the parts of one run (token table,
// class registry with the real Vector, global function objects, symbol
// table, operator table, expression parser, standard statement factory and
// statement parser) and helpers that parse and run source text.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "script/core/TClassRegistry.h"
#include "script/core/TExpressionParser.h"
#include "script/core/TGlobalFunctionList.h"
#include "script/core/TNameTable.h"
#include "script/core/TOperatorTable.h"
#include "script/core/TScriptException.h"
#include "script/core/TScriptObject.h"
#include "script/core/TSymbolTable.h"
#include "script/front/TTokenTable.h"
#include "script/front/TTokenizer.h"
#include "script/objects/Vector.h"
#include "script/statements/TStandardStatementFactory.h"
#include "script/statements/TStatement.h"
#include "script/statements/TStatementParser.h"
#include "tests/script/core/TExpressionHarness.h"

namespace pelmar {

namespace statement_test {

// The tests' global functions (log among them) and the text of a value are
// those of the expression tests.
using expression_test::Describe;
using TLogFunctions = expression_test::TTestFunctions;

// "Normal int 3", "Return string ab", "Break int 0".
inline std::string Describe(const TStatementResult& result) {
    static constexpr const char* names[] = {"Normal", "Break", "Continue", "Return"};
    return std::string(names[static_cast<int>(result.code)]) + " " + Describe(result.value);
}

class TInterpreter {
public:
    TInterpreter() {
        registry.Register(std::make_unique<Vector>());
        globals.Add(std::make_unique<TLogFunctions>(&log));
    }

    // Parses one statement; rest receives the text of the token after it.
    std::unique_ptr<TStatement> Parse(const std::string& source, std::string* rest = nullptr) {
        std::istringstream input(source);
        TTokenizer tokens(input, &tokenTable);
        std::unique_ptr<TStatement> statement = parser.Parse(tokens, symbols);
        if (rest != nullptr) {
            *rest = tokens.GetToken().GetText();
        }
        return statement;
    }

    // The message of the error that parsing one statement raises, or "parsed".
    std::string ParseError(const std::string& source) {
        try {
            Parse(source);
        } catch (const TScriptException& e) {
            return e.message;
        }
        return "parsed";
    }

    // Parses one statement and runs it: Describe(result), or "error: " and
    // the message. Whatever happens, the statement must leave the variables
    // and scopes as it found them; "scopes left open" otherwise.
    std::string Run(const std::string& source) {
        const int variables = symbols.VariableCount();
        const int scopes = symbols.ClosedScopeCount();
        std::string outcome;
        try {
            const std::unique_ptr<TStatement> statement = Parse(source);
            outcome = Describe(statement->Execute(symbols));
        } catch (const TScriptException& e) {
            outcome = "error: " + e.message;
        }
        if (symbols.VariableCount() != variables || symbols.ClosedScopeCount() != scopes) {
            return "scopes left open";
        }
        return outcome;
    }

    std::vector<std::string> log;  // what log() wrote, oldest first
    TScriptTokenTable tokenTable;
    TClassRegistry registry;
    TGlobalFunctionList globals;
    TNameTable names;
    TSymbolTable symbols{names, &registry, &globals};
    TScriptOperatorTable operators;
    TExpressionParser expressions{&operators};
    TStandardStatementFactory factory;
    TStatementParser parser{factory, expressions};
};

// One row of a table of runs.
struct TRunCase {
    const char* source;
    const char* expected;  // Describe of the result, or "error: " and the message
};

// Runs each case in an interpreter of its own, so that no case sees another's
// variables, and checks its outcome.
inline void ExpectRuns(const TRunCase* begin, const TRunCase* end) {
    for (const TRunCase* c = begin; c != end; ++c) {
        TInterpreter interpreter;
        EXPECT_EQ(interpreter.Run(c->source), c->expected) << c->source;
    }
}

}  // namespace statement_test

}  // namespace pelmar
