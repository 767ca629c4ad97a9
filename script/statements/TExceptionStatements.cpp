#include "script/statements/TExceptionStatements.h"

#include "script/core/TCallTrace.h"
#include "script/core/TExpressionParser.h"
#include "script/core/TScriptException.h"
#include "script/statements/StatementTokens.h"
#include "script/statements/TStatementParser.h"

namespace pelmar {

using statement_tokens::ReadExpected;
using statement_tokens::ReadIf;

// TThrowStatement

TThrowStatement::TThrowStatement(TExpressionParser& expressions) : expressions(&expressions) {}

TThrowStatement::~TThrowStatement() = default;

std::unique_ptr<TStatement> TThrowStatement::Clone() const {
    return std::make_unique<TThrowStatement>(*expressions);
}

std::string TThrowStatement::GetKeyword() const {
    return "throw";
}

void TThrowStatement::Parse(TTokenizer& tokens, TSymbolTable& symbols) {
    ReadExpected(tokens, "throw");
    // The expression stays null for a bare throw, which is what ExecuteInto tests.
    if (ReadIf(tokens, ";")) {
        return;
    }
    expression = expressions->ParseExpression(tokens, symbols, -1);
    ReadExpected(tokens, ";");
}

TStatementResult TThrowStatement::Execute(TSymbolTable& symbols) {
    if (expression == nullptr) {
        return {};
    }
    RaiseThrown(expression->Evaluate(symbols)->ToString());
}

// TTryStatement

TTryStatement::TTryStatement(TStatementParser& statements) : parser(&statements) {}

TTryStatement::~TTryStatement() = default;

std::unique_ptr<TStatement> TTryStatement::Clone() const {
    return std::make_unique<TTryStatement>(*parser);
}

std::string TTryStatement::GetKeyword() const {
    return "try";
}

void TTryStatement::Parse(TTokenizer& tokens, TSymbolTable& symbols) {
    ReadExpected(tokens, "try");
    tryStatement = parser->Parse(tokens, symbols);
    ReadExpected(tokens, "catch");
    catchStatement = parser->Parse(tokens, symbols);
}

TStatementResult TTryStatement::Execute(TSymbolTable& symbols) {
    try {
        return tryStatement->Execute(symbols);
    } catch (const TScriptException&) {
        // The error is dropped here, and where it had been with it; the
        // catch statement runs after the handler, so that an error it raises
        // is a new one of its own, with a trace of its own.
        symbols.GetTrace().Clear();
    }
    // Whatever the catch statement finishes with, the try is Normal.
    (void)catchStatement->Execute(symbols);
    return {};
}

bool TThrowStatement::DeclaresInOpenScope() const {
    return false;
}

bool TTryStatement::DeclaresInOpenScope() const {
    // Neither part gets a scope from the try, so in «try f(); catch int x;» the x lands in the
    // surrounding scope. Which part will run is unknown beforehand, so either one is enough.
    return tryStatement->DeclaresInOpenScope() || catchStatement->DeclaresInOpenScope();
}

}  // namespace pelmar
