/*
 * Parses and runs a braced list of statements. Parse reads the opening brace, then asks the shared
 * statement parser for one statement after another until ReadBlockEnd consumes the closing one.
 * Execute walks that list inside a guarded scope.
 */
#include "script/statements/TBlockStatement.h"

#include <cstddef>
#include <utility>

#include "script/core/TCallTrace.h"
#include "script/core/TScriptException.h"
#include "script/front/TTokenizer.h"
#include "script/statements/StatementTokens.h"
#include "script/statements/TStatementParser.h"

namespace pelmar {

namespace {

// Reads the closing "}" if it comes next; raises at the end of the input.
[[gnu::noinline]] bool ReadBlockEnd(TTokenizer& tokens) {
    const TToken token = tokens.GetToken();
    if (token == "}") {
        return true;
    }
    // Tested before the token is put back, so the end token of an unclosed block never reaches the
    // statement parser.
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
    while (!ReadBlockEnd(tokens)) {
        statements.push_back(parser->Parse(tokens, symbols));
    }
}

TStatementResult TBlockStatement::Execute(TSymbolTable& symbols) {
    const TScopeGuard scope(symbols);
    TStatementResult result;
    const std::unique_ptr<TStatement>* running = nullptr;
    // Holds running by reference, so the line noted is that of the statement being executed when
    // the error leaves.
    TErrorNote note([&symbols, &running] { symbols.GetTrace().NoteLine((*running)->Line()); });
    for (const std::unique_ptr<TStatement>& statement : statements) {
        running = &statement;
        result = statement->Execute(symbols);
        if (result.code != TCompletionCode::Normal) {
            break;
        }
    }
    // Reached after an early stop as well; in an empty block running is still null here, so the
    // note must not fire.
    note.Disarm();
    return result;
}

bool TBlockStatement::DeclaresInOpenScope() const {
    return false;
}

}  // namespace pelmar
