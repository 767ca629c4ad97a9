#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "script/core/TSymbolTable.h"
#include "script/core/TValue.h"

namespace pelmar {

class TTokenizer;

// How a statement finished. break, continue and return do not jump: they
// finish with their code, and every enclosing statement looks at the code on
// the way out. Errors and throw are not codes: they travel as
// TScriptException. The numbers are part of the language's definition of a
// result and must not change.
enum class TCompletionCode : std::int32_t {
    Normal = 0,    // the statement ran to its end
    Break = 1,     // break: ends the innermost loop
    Continue = 2,  // continue: ends the innermost loop's round
    Return = 3,    // return: ends the function body
};

// What Execute gives back: the completion code and the value it carries.
// Returned by value and moved outward, so a value travels from the statement
// that made it to the function that takes it without further copies.
struct TStatementResult {
    // Normal with the integer 0.
    TStatementResult() noexcept = default;
    TStatementResult(TCompletionCode code, TValue&& value) noexcept
        : code(code), value(std::move(value)) {}
    // A copy of value, made in place.
    TStatementResult(TCompletionCode code, const TValue& value) : code(code), value(value) {}

    TCompletionCode code = TCompletionCode::Normal;  // how the statement finished
    TValue value;  // the value carried: the last expression's, the returned one, or integer 0
};

// A statement of a script: it reads itself from the tokens once (Parse) and
// then runs any number of times against a symbol table (Execute), also
// re-entrantly, when a script function whose body holds it calls itself.
//
// Statements are made by cloning a prototype (TStatementFactory) or directly
// by the statement parser; a clone is unparsed and shares the collaborators
// (statement parser, expression parser) of its prototype, which it does not
// own. A parsed statement owns its parts.
//
// Parse reads the statement's own terminator (";" or "}") too. When it
// raises, the caller destroys the half-built statement with whatever it had
// parsed; a statement is never parsed twice.
class TStatement {
public:
    TStatement() = default;
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    // Slot 0. Destroys the parts.
    virtual ~TStatement();
    // Slot 1. A new, unparsed statement of the same class with the same
    // collaborators.
    [[nodiscard]] virtual std::unique_ptr<TStatement> Clone() const = 0;
    // Slot 2. The keyword the class is registered under; empty for the
    // classes the statement parser makes itself.
    [[nodiscard]] virtual std::string GetKeyword() const = 0;
    // Slot 3. Reads the statement from the tokens, its terminator included.
    virtual void Parse(TTokenizer& tokens, TSymbolTable& symbols) = 0;
    // Slot 4. Runs the statement. Errors pass through as TScriptException;
    // scopes the statement opened are closed again on every way out.
    virtual TStatementResult Execute(TSymbolTable& symbols) = 0;

    // Operations beyond the language's slots.

    // Whether running the parsed statement may declare variables in the
    // scope that is innermost when it starts (rather than in scopes of its
    // own). Where such a statement may or may not run (the branch of an if,
    // a loop's body), only running tells which variables exist; the
    // execution form leaves such code to the tree. True unless a class knows
    // better.
    [[nodiscard]] virtual bool DeclaresInOpenScope() const { return true; }

    // The source line the statement starts on, for the call trace of an
    // error; 0 when unknown. The statement parser sets it.
    [[nodiscard]] int Line() const noexcept { return line; }
    void SetLine(int newLine) noexcept { line = newLine; }

private:
    int line = 0;  // the line of the statement's first token; 0 when unknown
};

// Opens a scope for as long as it lives: blocks and for loops close their
// scope on every way out, errors included.
class TScopeGuard {
public:
    explicit TScopeGuard(TSymbolTable& symbols) : symbols(symbols) { symbols.PushScope(); }
    ~TScopeGuard() { symbols.PopScope(); }
    TScopeGuard(const TScopeGuard&) = delete;
    TScopeGuard& operator=(const TScopeGuard&) = delete;

private:
    TSymbolTable& symbols;  // not owned
};

}  // namespace pelmar
