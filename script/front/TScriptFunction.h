#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "script/core/TFunction.h"

class TBlockStatement;
class TExecutionForm;
class TExpressionParser;
class TStatementParser;

// A function defined in script source:
//
//   definition  = type-name { "*" } identifier parameters body
//   parameters  = "(" ")" | "(" parameter { "," parameter } ")"
//   parameter   = a declaration ended by "," or ")": type-name { "*" }
//                 identifier [ "=" default-value | "(" arguments ")" ]
//   body        = one statement, normally a block
//
// Any number of stars makes the return kind a pointer. A call runs in a scope
// of its own: the parameters are declared in order, each with its default
// value (evaluated at every call, after the parameters before it got their
// arguments) or its type's starting value, and the arguments are assigned by
// position, converted to the parameters' kinds. The body's result, however
// it ended, is converted to the declared return kind.
//
// Every call checks that the stack has room for one more level of the
// deepest code the parsers accept; runaway recursion therefore ends in the
// script error "Function calls are too deeply nested." instead of a crash.
// Script runs get a large stack (the runner), so real recursion goes deep:
// up to TCallEnvironment::MaxDepth calls.
//
// An error that leaves a call after its arguments were counted records the
// call in the run's trace (TCallTrace), with the line that was running in
// it, or the line of the function's name when no statement was (a default
// value failed). Errors of the checks before that belong to the caller.
class TScriptFunction final : public TFunction {
public:
    // Stack a call must find free before it starts: room for the deepest
    // single level the parsers allow (a body of the deepest statement
    // nesting with the deepest expression at its bottom takes about 2 MB in
    // the sanitizer build), for the next call's check and for the unwinding
    // of the error.
    static constexpr std::size_t CallStackReserve = std::size_t{4} << 20;

    // The statement parser reads the body, its expression parser the
    // parameters; neither is owned and both must outlive the function.
    explicit TScriptFunction(TStatementParser& statements);
    ~TScriptFunction() override;

    // Errors: "Type name is exptected.", "function name is expected.", the
    // expectation of "(", and those of the parameters' declarations and of
    // the body.
    void Parse(TTokenizer& tokens, TSymbolTable& symbols) override;
    // Pushes a scope on symbols (the call environment), binds the arguments,
    // runs the body and converts its value to the return kind; the scope is
    // popped on every way out, errors included. Raises "Function calls are
    // too deeply nested." when the stack is nearly used up.
    TValue Call(const std::vector<TValue>& arguments, TSymbolTable& symbols) override;
    void CallInto(const std::vector<TValue>& arguments, TSymbolTable& symbols,
                  TValue& result) override;
    // CallInto in a fresh call environment, whose empty open scope serves as
    // the call's scope: nothing else can live there, and the environment is
    // emptied when the call ends.
    void CallFrom(const std::vector<TValue>& arguments, TSymbolTable& caller,
                  TValue& result) override;
    // In the execution form, when the function has one, with globals as the
    // call's table of globals; else CallFrom.
    void Invoke(std::span<const TValue> arguments, TSymbolTable& globals,
                TValue& result) override;
    // "Too many aguments." when there are more arguments than parameters,
    // with a detail line for the report: "  f() takes 2 parameters, called
    // with 3 arguments".
    void BindArguments(const std::vector<TValue>& arguments, TSymbolTable& symbols) override;
    void AddParameter(std::unique_ptr<TDeclarationStatement> parameter) override;
    void SetBody(std::unique_ptr<TStatement> newBody) override;
    // Reads "(" and the parameter declarations up to ")".
    virtual void ParseParameters(TTokenizer& tokens, TSymbolTable& symbols);

private:
    // Records the call in the run's trace (see TCallTrace); for an error
    // leaving it.
    [[gnu::cold]] void LeaveOnError(TSymbolTable& symbols) const noexcept;

    // The checks before a call: a step of the budget, room on the stack, a
    // parsed definition.
    void EnterCall();
    // Binds the arguments in the innermost scope of symbols, runs the body
    // and stores its value, converted to the return kind, in result.
    void Run(const std::vector<TValue>& arguments, TSymbolTable& symbols, TValue& result);
    // Run in the execution form, with globals as the table of the globals.
    void RunForm(std::span<const TValue> arguments, TSymbolTable& globals, TValue& result);
    // "Too many aguments." (see BindArguments) unless the count fits.
    void CheckArgumentCount(std::size_t count) const;
    [[noreturn, gnu::noinline]] void RaiseTooManyArguments(std::size_t count) const;

    TStatementParser* statements;    // not owned; parses the body
    TExpressionParser* expressions;  // not owned; the statement parser's, for the parameters
    std::vector<std::unique_ptr<TDeclarationStatement>> parameters;  // owned, in order
    std::unique_ptr<TStatement> body;                                // owned; null until set
    // The body when it is a block, else null; not owned. Its statements run
    // in the call's scope: nothing can tell a local of the body from one of
    // a scope of its own that closes together with the parameters' scope.
    TBlockStatement* bodyBlock = nullptr;
    int definitionLine = 0;  // the source line of the function's name; 0 until parsed
    // The parameters and body lowered when parsed (TExecutionForm); null when
    // the function runs its parse tree.
    std::unique_ptr<TExecutionForm> form;
};
