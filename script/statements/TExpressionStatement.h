#pragma once

#include <memory>
#include <string>

#include "script/core/TExpression.h"
#include "script/statements/TStatement.h"

namespace pelmar {

class TExpressionParser;

// expression ";": evaluates the expression for its effects; its result is
// Normal with a copy of the expression's value.
class TExpressionStatement final : public TStatement {
public:
    // The parser is not owned and must outlive the statement.
    explicit TExpressionStatement(TExpressionParser& expressions);
    ~TExpressionStatement() override;

    [[nodiscard]] std::unique_ptr<TStatement> Clone() const override;
    // Empty: the statement parser makes expression statements itself.
    [[nodiscard]] std::string GetKeyword() const override;
    // One whole expression, then ";".
    void Parse(TTokenizer& tokens, TSymbolTable& symbols) override;
    TStatementResult Execute(TSymbolTable& symbols) override;

    // The parsed expression; null before Parse.
    [[nodiscard]] const TExpression* GetExpression() const noexcept { return expression.get(); }

private:
    TExpressionParser* expressions;           // not owned
    std::unique_ptr<TExpression> expression;  // owned; null until parsed
    // False: an expression declares nothing.
    [[nodiscard]] bool DeclaresInOpenScope() const override;
};

}  // namespace pelmar
