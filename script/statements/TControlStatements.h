#pragma once

#include <memory>
#include <string>

#include "script/core/TExpression.h"
#include "script/statements/TStatement.h"

namespace pelmar {

class TExpressionParser;
class TStatementParser;

// The control-flow statements: if/else, while, for, break, continue, return.
//
// A condition holds when its value converted by GetInteger is not 0: 0.5 is
// false, "0x10" is true, and a value that does not convert raises the
// conversion's error. Loops turn Break and Continue of their body into
// Normal and pass Return on; if passes every code on. if and while open no
// scope of their own (a declaration as their direct sub-statement declares
// into the enclosing scope); for opens one for its whole run, so a variable
// of its first clause is gone after the loop.
//
// The collaborators (parsers) are not owned and must outlive the statements;
// the parts are owned and null until parsed.

// if ( condition ) statement [ else statement ]. An else belongs to the
// nearest if that has none yet.
class TIfStatement final : public TStatement {
public:
    TIfStatement(TStatementParser& statements, TExpressionParser& expressions);
    ~TIfStatement() override;

    [[nodiscard]] std::unique_ptr<TStatement> Clone() const override;
    // "if".
    [[nodiscard]] std::string GetKeyword() const override;
    void Parse(TTokenizer& tokens, TSymbolTable& symbols) override;
    // The taken branch's result; Normal with the integer 0 when no branch runs.
    TStatementResult Execute(TSymbolTable& symbols) override;

    // The parts, for the execution form; null until parsed (else: without else).
    [[nodiscard]] const TExpression* GetCondition() const noexcept { return condition.get(); }
    [[nodiscard]] const TStatement* GetThen() const noexcept { return thenStatement.get(); }
    [[nodiscard]] const TStatement* GetElse() const noexcept { return elseStatement.get(); }

private:
    TStatementParser* parser;                   // not owned
    TExpressionParser* expressions;             // not owned
    std::unique_ptr<TExpression> condition;     // owned
    std::unique_ptr<TStatement> thenStatement;  // owned
    std::unique_ptr<TStatement> elseStatement;  // owned; null without else
    // When its then or else statement may.
    [[nodiscard]] bool DeclaresInOpenScope() const override;
};

// while ( condition ) statement.
class TWhileStatement final : public TStatement {
public:
    TWhileStatement(TStatementParser& statements, TExpressionParser& expressions);
    ~TWhileStatement() override;

    [[nodiscard]] std::unique_ptr<TStatement> Clone() const override;
    // "while".
    [[nodiscard]] std::string GetKeyword() const override;
    void Parse(TTokenizer& tokens, TSymbolTable& symbols) override;
    // The last round's body result, Break and Continue turned into Normal;
    // Normal with the integer 0 when the body never runs.
    TStatementResult Execute(TSymbolTable& symbols) override;

    // The parts, for the execution form; null until parsed.
    [[nodiscard]] const TExpression* GetCondition() const noexcept { return condition.get(); }
    [[nodiscard]] const TStatement* GetBody() const noexcept { return body.get(); }

private:
    TStatementParser* parser;                // not owned
    TExpressionParser* expressions;          // not owned
    std::unique_ptr<TExpression> condition;  // owned
    std::unique_ptr<TStatement> body;        // owned
    // When its body may.
    [[nodiscard]] bool DeclaresInOpenScope() const override;
};

// for ( statement condition ; step ) statement. The first clause is a whole
// statement with its own terminator (a declaration, an expression
// statement, anything); condition and step are required.
//
// After a body that finished with Continue the step is evaluated before the
// condition is tested again, as after a Normal round, so that a loop whose
// step alone moves it toward its end still ends.
class TForStatement final : public TStatement {
public:
    TForStatement(TStatementParser& statements, TExpressionParser& expressions);
    ~TForStatement() override;

    [[nodiscard]] std::unique_ptr<TStatement> Clone() const override;
    // "for".
    [[nodiscard]] std::string GetKeyword() const override;
    void Parse(TTokenizer& tokens, TSymbolTable& symbols) override;
    // As while, inside a scope of the loop's own.
    TStatementResult Execute(TSymbolTable& symbols) override;

    // The parts, for the execution form; null until parsed.
    [[nodiscard]] const TStatement* GetInitial() const noexcept { return initial.get(); }
    [[nodiscard]] const TExpression* GetCondition() const noexcept { return condition.get(); }
    [[nodiscard]] const TExpression* GetStep() const noexcept { return step.get(); }
    [[nodiscard]] const TStatement* GetBody() const noexcept { return body.get(); }

private:
    TStatementParser* parser;                // not owned
    TExpressionParser* expressions;          // not owned
    std::unique_ptr<TStatement> initial;     // owned; its result is dropped
    std::unique_ptr<TExpression> condition;  // owned
    std::unique_ptr<TExpression> step;       // owned; its value is dropped
    std::unique_ptr<TStatement> body;        // owned
    // False: its scope holds what it declares.
    [[nodiscard]] bool DeclaresInOpenScope() const override;
};

// break ; — finishes with Break and the integer 0.
class TBreakStatement final : public TStatement {
public:
    TBreakStatement();
    ~TBreakStatement() override;

    [[nodiscard]] std::unique_ptr<TStatement> Clone() const override;
    // "break".
    [[nodiscard]] std::string GetKeyword() const override;
    void Parse(TTokenizer& tokens, TSymbolTable& symbols) override;
    TStatementResult Execute(TSymbolTable& symbols) override;
    [[nodiscard]] bool DeclaresInOpenScope() const override;
};

// continue ; — finishes with Continue and the integer 0.
class TContinueStatement final : public TStatement {
public:
    TContinueStatement();
    ~TContinueStatement() override;

    [[nodiscard]] std::unique_ptr<TStatement> Clone() const override;
    // "continue".
    [[nodiscard]] std::string GetKeyword() const override;
    void Parse(TTokenizer& tokens, TSymbolTable& symbols) override;
    TStatementResult Execute(TSymbolTable& symbols) override;
    [[nodiscard]] bool DeclaresInOpenScope() const override;
};

// return [ expression ] ; — finishes with Return and a copy of the
// expression's value, or the integer 0.
class TReturnStatement final : public TStatement {
public:
    explicit TReturnStatement(TExpressionParser& expressions);
    ~TReturnStatement() override;

    [[nodiscard]] std::unique_ptr<TStatement> Clone() const override;
    // "return".
    [[nodiscard]] std::string GetKeyword() const override;
    void Parse(TTokenizer& tokens, TSymbolTable& symbols) override;
    TStatementResult Execute(TSymbolTable& symbols) override;

    // The returned expression, for the execution form; null for a bare return.
    [[nodiscard]] const TExpression* GetExpression() const noexcept { return expression.get(); }

private:
    TExpressionParser* expressions;           // not owned
    std::unique_ptr<TExpression> expression;  // owned; null for a bare return
    [[nodiscard]] bool DeclaresInOpenScope() const override;
};

}  // namespace pelmar
