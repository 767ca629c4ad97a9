/*
 * Runs an expression for its effects: Parse takes the tree from the shared expression parser, and
 * Execute evaluates that tree on every run, so Parse must succeed before the first Execute.
 */
#include "script/statements/TExpressionStatement.h"

#include "script/core/TExpressionParser.h"
#include "script/statements/StatementTokens.h"

namespace pelmar {

TExpressionStatement::TExpressionStatement(TExpressionParser& expressions)
    : expressions(&expressions) {}

TExpressionStatement::~TExpressionStatement() = default;

std::unique_ptr<TStatement> TExpressionStatement::Clone() const {
    return std::make_unique<TExpressionStatement>(*expressions);
}

std::string TExpressionStatement::GetKeyword() const {
    return {};
}

void TExpressionStatement::Parse(TTokenizer& tokens, TSymbolTable& symbols) {
    expression = expressions->ParseExpression(tokens, symbols, -1);
    statement_tokens::ReadExpected(tokens, ";");
}

TStatementResult TExpressionStatement::Execute(TSymbolTable& symbols) {
    // The dereferenced value is an lvalue, so the result copies it and leaves the original
    // unmoved.
    return {TCompletionCode::Normal, *expression->Evaluate(symbols)};
}

bool TExpressionStatement::DeclaresInOpenScope() const {
    return false;
}

}  // namespace pelmar
