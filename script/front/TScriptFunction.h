#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "script/core/TFunction.h"

namespace pelmar {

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
// deepest code the parsers accept (TCallStart); runaway recursion therefore
// ends in the script error "Function calls are too deeply nested." instead
// of a crash. Script runs get a large stack (the runner), so real recursion
// goes deep: up to TCallDepth::MaxDepth calls.
//
// An error that leaves a call after its arguments were counted records the
// call in the run's trace (TCallTrace), with the line that was running in
// it, or the line of the function's name when no statement was (a default
// value failed). Errors of the checks before that belong to the caller.
//
// When the function is parsed it is also lowered into its execution form
// (TExecutionForm), unless the tree evaluator is chosen or the body cannot
// have one; calls then run the form.
class TScriptFunction final : public TFunction {
public:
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
    // popped on every way out, errors included. With an execution form, the
    // form's call, with symbols as the table of the globals.
    TValue Call(const std::vector<TValue>& arguments, TSymbolTable& symbols) override;
    // "Too many aguments." when there are more arguments than parameters,
    // with a detail line for the report: "  f() takes 2 parameters, called
    // with 3 arguments".
    void BindArguments(const std::vector<TValue>& arguments, TSymbolTable& symbols) override;
    void AddParameter(std::unique_ptr<TDeclarationStatement> parameter) override;
    void SetBody(std::unique_ptr<TStatement> newBody) override;
    // Reads "(" and the parameter declarations up to ")".
    virtual void ParseParameters(TTokenizer& tokens, TSymbolTable& symbols);

    [[nodiscard]] std::size_t ParameterCount() const noexcept { return parameters.size(); }
    // The parts, for those that compile the function another way (a
    // pattern's lanes); the body is null until parsed.
    [[nodiscard]] const std::vector<std::unique_ptr<TDeclarationStatement>>& Parameters()
        const noexcept {
        return parameters;
    }
    [[nodiscard]] const TStatement* Body() const noexcept { return body.get(); }

private:
    TStatementParser* statements;    // not owned; parses the body
    TExpressionParser* expressions;  // not owned; the statement parser's, for the parameters
    std::vector<std::unique_ptr<TDeclarationStatement>> parameters;  // owned, in order
    std::unique_ptr<TStatement> body;                                // owned; null until set
    // The parameters and body lowered when parsed (TExecutionForm, see
    // Form); null when the function runs its parse tree.
    std::unique_ptr<TExecutionForm> lowered;
};

}  // namespace pelmar
