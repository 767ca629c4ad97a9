#pragma once

#include <memory>
#include <string>

#include "script/core/TExpression.h"
#include "script/statements/TStatement.h"

namespace pelmar {

class TExpressionParser;
class TStatementParser;

// throw and try/catch. A script error is a TScriptException whatever raised
// it: throw, or the interpreter itself (a failed conversion, an undefined
// variable, a division by zero, a method's complaint); try catches them all
// alike and shows the script nothing of the error.
//
// The collaborators are not owned and must outlive the statements; the parts
// are owned and null until parsed.

// throw [ expression ] ; — raises a TScriptException whose message is the
// value's text (ToString). A bare «throw;» raises nothing and finishes
// Normal with the integer 0.
class TThrowStatement final : public TStatement {
public:
    explicit TThrowStatement(TExpressionParser& expressions);
    ~TThrowStatement() override;

    [[nodiscard]] std::unique_ptr<TStatement> Clone() const override;
    // "throw".
    [[nodiscard]] std::string GetKeyword() const override;
    void Parse(TTokenizer& tokens, TSymbolTable& symbols) override;
    TStatementResult Execute(TSymbolTable& symbols) override;

    // The thrown expression, for the execution form; null for a bare throw.
    [[nodiscard]] const TExpression* GetExpression() const noexcept { return expression.get(); }

private:
    TExpressionParser* expressions;           // not owned
    std::unique_ptr<TExpression> expression;  // owned; null for a bare throw
    [[nodiscard]] bool DeclaresInOpenScope() const override;
};

// try statement catch statement. When a TScriptException leaves the first
// statement, the second one runs (every scope the error left is closed by
// then) and the try finishes Normal with the integer 0: the catch
// statement's result is dropped, so a return, break or continue in it only
// ends the catch statement. Otherwise the first statement's result passes on
// whatever its code. Errors raised by the catch statement travel outward.
class TTryStatement final : public TStatement {
public:
    explicit TTryStatement(TStatementParser& statements);
    ~TTryStatement() override;

    [[nodiscard]] std::unique_ptr<TStatement> Clone() const override;
    // "try".
    [[nodiscard]] std::string GetKeyword() const override;
    void Parse(TTokenizer& tokens, TSymbolTable& symbols) override;
    TStatementResult Execute(TSymbolTable& symbols) override;

    // The parts, for the execution form; null until parsed.
    [[nodiscard]] const TStatement* GetTry() const noexcept { return tryStatement.get(); }
    [[nodiscard]] const TStatement* GetCatch() const noexcept { return catchStatement.get(); }

private:
    TStatementParser* parser;                    // not owned
    std::unique_ptr<TStatement> tryStatement;    // owned
    std::unique_ptr<TStatement> catchStatement;  // owned; its result is dropped
    // When its try or catch statement may.
    [[nodiscard]] bool DeclaresInOpenScope() const override;
};

}  // namespace pelmar
