/*
 * Parses and runs a braced statement list. Parsing fills the list and settles whether a scope is
 * needed; execution only reads that flag, then enters the inline loop it shares with callers that
 * bring their own scope. Parse appends and never clears, so parsing one object twice would join
 * both lists.
 */
#include "script/statements/TBlockStatement.h"

#include <cstddef>
#include <utility>

#include "script/core/TCallTrace.h"
#include "script/core/TScriptException.h"
#include "script/front/TTokenizer.h"
#include "script/statements/StatementTokens.h"
#include "script/statements/TStatementParser.h"

namespace {

// Reads the closing "}" if it comes next; raises at the end of the input.
[[gnu::noinline]] bool ReadBlockEnd(TTokenizer& tokens) {
    const TToken token = tokens.GetToken();
    if (token == "}") {
        return true;
    }
    // Pushed back instead, the end token would make Parse ask for another statement where none is
    // left.
    if (token.IsEnd()) {
        RaiseScriptError("'}' is expected.");
    }
    tokens.UngetToken(token);
    return false;
}

}  // namespace

TBlockStatement::TBlockStatement(TStatementParser& statements, TExpressionParser& expressions)
    : parser(&statements), expressions(&expressions) {}

TBlockStatement::~TBlockStatement() = default;

std::unique_ptr<TStatement> TBlockStatement::Clone() const {
    return std::make_unique<TBlockStatement>(*parser, *expressions);
}

std::string TBlockStatement::GetKeyword() const {
    return "{";
}

void TBlockStatement::Parse(TTokenizer& tokens, TSymbolTable& symbols) {
    statement_tokens::ReadExpected(tokens, "{");
    // A statement proves not to be the last only when another follows, so marking lags by one:
    // with three statements, the first two are marked here and the third stays unmarked.
    while (!ReadBlockEnd(tokens)) {
        // Only the last statement's value can become the block's.
        if (!statements.empty()) {
            statements.back()->SetValueUnused();
        }
        statements.push_back(parser->Parse(tokens, symbols));
        ownScope = ownScope || statements.back()->DeclaresInOpenScope();
    }
}

TStatementResult TBlockStatement::Execute(TSymbolTable& symbols) {
    return ResultOf(*this, symbols);
}

void TBlockStatement::ExecuteInto(TSymbolTable& symbols, TStatementResult& out) {
    if (!ownScope) {
        ExecuteInOpenScopeInto(symbols, out);
        return;
    }
    // The guard closes the scope on an error too.
    const TScopeGuard scope(symbols);
    ExecuteInOpenScopeInto(symbols, out);
}

void TBlockStatement::NoteRunningLine(TSymbolTable& symbols, const TStatement& running) noexcept {
    symbols.GetTrace().NoteLine(running.Line());
}

void TBlockStatement::SetValueUnused() {
    // Parse has already marked the earlier ones.
    if (!statements.empty()) {
        statements.back()->SetValueUnused();
    }
}

bool TBlockStatement::DeclaresInOpenScope() const {
    return false;
}
