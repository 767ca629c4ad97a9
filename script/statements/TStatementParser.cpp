#include "script/statements/TStatementParser.h"

#include <string>

#include "script/core/TScriptException.h"
#include "script/core/TSymbolTable.h"
#include "script/front/TTokenizer.h"
#include "script/statements/TDeclarationStatement.h"
#include "script/statements/TExpressionStatement.h"
#include "script/statements/TStatementFactory.h"

namespace pelmar {

TStatementParser::TNestingGuard::TNestingGuard(int& nesting) : nesting(nesting) {
    if (nesting >= MaxNesting) {
        RaiseScriptError("Statement is too deeply nested.");
    }
    ++nesting;
}

TStatementParser::TStatementParser(TStatementFactory& factory, TExpressionParser& expressions)
    : factory(&factory), expressions(&expressions) {
    factory.Install(*this);
}

TStatementParser::~TStatementParser() = default;

std::unique_ptr<TStatement> TStatementParser::Parse(TTokenizer& tokens, TSymbolTable& symbols) {
    const TNestingGuard level(nesting);
    std::unique_ptr<TStatement> statement = MakeStatement(tokens, symbols);
    statement->Parse(tokens, symbols);
    return statement;
}

// Out of line, so that the token and its text take no room in the frame of
// Parse, which recurses once per level of nesting.
[[gnu::noinline]] std::unique_ptr<TStatement> TStatementParser::MakeStatement(
    TTokenizer& tokens, TSymbolTable& symbols) const {
    // 1. Look at the first token and leave it in the stream: the statement
    //    reads it again.
    const TToken first = tokens.GetToken();
    tokens.UngetToken(first);
    const std::string text = first.GetText();
    // 2. to 4. By the text alone, never the token's kind: keyword statements,
    //    then declarations, then expressions.
    std::unique_ptr<TStatement> statement = factory->Create(text);
    if (statement == nullptr) {
        if (symbols.IsTypeName(text)) {
            statement = std::make_unique<TDeclarationStatement>(*expressions);
        } else {
            statement = std::make_unique<TExpressionStatement>(*expressions);
        }
    }
    statement->SetLine(first.GetLine());
    return statement;
}

}  // namespace pelmar
