#pragma once

#include <memory>
#include <span>
#include <vector>

#include "script/core/TValue.h"

namespace pelmar {

class TDeclarationStatement;
class TFunction;
class TStatement;
class TSymbolTable;
struct TStatementResult;

// Which of the two evaluators runs scripts. The parse tree can run itself
// (TExpression::Evaluate, TStatement::Execute): that is the reference, which
// follows the language's rules in the plainest way. The execution form runs
// the same code faster and is the default. Both give the same output, errors
// and statuses for every script.
enum class TEvaluator {
    ExecutionForm,  // function bodies and top-level statements are lowered when parsed
    Tree,           // everything runs its parse tree
};

// The evaluator for code parsed from now on in this process: the one set
// last, else PELMAR_EVALUATOR from the environment ("tree" for the parse
// tree, "form" or nothing for the execution form).
[[nodiscard]] TEvaluator GetEvaluator() noexcept;
void SetEvaluator(TEvaluator evaluator) noexcept;

// The execution form of a script function or of a top-level statement:
// lowered once, when parsed, into a tree of small steps in which
//   - the work of each node is chosen once: the operator's rule, how each
//     operand is read (a local or a constant in place), whether a condition
//     is tested without making its value;
//   - every local variable has a place in the frame of the call, chosen by
//     where it is declared, so that reading one is one step and a call makes
//     no table of names;
//   - every value computed on the way (an operator's result, a call's
//     arguments and result, the body's completion value) has a place in the
//     frame too.
// Each activation has a frame of its own (TFrameStack), so nothing of the
// form is written while it runs: calls may nest and recurse freely. The
// exception is what the language itself makes changeable: a literal that a
// script increments is the parse tree's one value, as in the tree.
//
// Names that are not locals are looked up when they are read, in the table
// of the globals that the code sees, as the tree does. Code that declares a
// variable where only running it can tell whether the variable exists (a
// declaration as the whole body of an if, a loop or a try, so that a later
// use may find it or an outer one) has no execution form: it runs its parse
// tree.
class TExecutionForm final {
public:
    // The form of the function with these parameters and body; null when
    // the function must run its parse tree. The function and its parse tree
    // must outlive the form: literals and operators stay there.
    [[nodiscard]] static std::unique_ptr<TExecutionForm> LowerFunction(
        const TFunction& function,
        const std::vector<std::unique_ptr<TDeclarationStatement>>& parameters, TStatement& body);
    // The form of a statement at the top level of a source, which runs in
    // the run's own table: a declaration there declares a global. Null when
    // it must run its parse tree.
    [[nodiscard]] static std::unique_ptr<TExecutionForm> LowerTopLevel(TStatement& statement);

    ~TExecutionForm();
    TExecutionForm(const TExecutionForm&) = delete;
    TExecutionForm& operator=(const TExecutionForm&) = delete;

    // A call of the function, whole: the checks of every call (TCallStart),
    // then the arguments bound to the parameters, the body run and its
    // value, converted to the declared return kind, stored in result. Names
    // that are not locals are found in globals. The locals die on every way
    // out; an error that leaves records the call in the run's trace.
    void Call(std::span<const TValue> arguments, TSymbolTable& globals, TValue& result) const;
    // The top-level statement, run once in the run's table.
    [[nodiscard]] TStatementResult Execute(TSymbolTable& symbols) const;

    struct TCode;  // the lowered code
    [[nodiscard]] const TCode& Code() const noexcept { return *code; }

private:
    explicit TExecutionForm(std::unique_ptr<TCode> code);
    // The form of lowered code.
    [[nodiscard]] static std::unique_ptr<TExecutionForm> Finish(std::unique_ptr<TCode> code);

    std::unique_ptr<TCode> code;  // owned
};

}  // namespace pelmar
