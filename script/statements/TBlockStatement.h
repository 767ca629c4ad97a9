#pragma once

#include <memory>
#include <string>
#include <vector>

#include "script/statements/TStatement.h"

namespace pelmar {

class TExpressionParser;
class TStatementParser;

// { statements }: runs its statements in order in a scope of its own, so
// that the variables declared in it die with it, also when an error leaves
// it. It stops at the first statement that does not finish Normal and passes
// that result on; otherwise its result is its last statement's (Normal with
// the integer 0 when it is empty).
class TBlockStatement final : public TStatement {
public:
    // The parsers are not owned and must outlive the statement.
    TBlockStatement(TStatementParser& statements, TExpressionParser& expressions);
    ~TBlockStatement() override;

    [[nodiscard]] std::unique_ptr<TStatement> Clone() const override;
    // "{".
    [[nodiscard]] std::string GetKeyword() const override;
    // "{", statements, "}"; "'}' is expected." when the input ends first.
    void Parse(TTokenizer& tokens, TSymbolTable& symbols) override;
    // While an error leaves, the running statement's line is noted in the
    // run's call trace (see TCallTrace).
    TStatementResult Execute(TSymbolTable& symbols) override;

    [[nodiscard]] const std::vector<std::unique_ptr<TStatement>>& GetStatements() const noexcept {
        return statements;
    }

private:
    TStatementParser* parser;                             // not owned
    TExpressionParser* expressions;                       // not owned
    std::vector<std::unique_ptr<TStatement>> statements;  // owned, in source order
    // False: what it declares goes into a scope of its own.
    [[nodiscard]] bool DeclaresInOpenScope() const override;
};

}  // namespace pelmar
