#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "script/core/TFrameStack.h"
#include "script/core/TValue.h"

class TDeclarationStatement;
class TStatement;
class TSymbolTable;
struct TStatementResult;

// Which of the two evaluators runs script functions. The parse tree can run
// itself (TExpression::Evaluate, TStatement::Execute): that is the reference,
// which follows the language's rules in the plainest way. The execution form
// runs the same functions faster and is the default. Both give the same
// output, errors and statuses for every script.
enum class TEvaluator {
    ExecutionForm,  // functions are lowered when parsed and run in their execution form
    Tree,           // functions run their parse trees
};

// The evaluator for functions parsed from now on in this process: the one
// set last, else PELMAR_EVALUATOR from the environment ("tree" for the parse
// tree), else the execution form.
[[nodiscard]] TEvaluator GetEvaluator() noexcept;
void SetEvaluator(TEvaluator evaluator) noexcept;

// The execution form of a script function: its parameters and body lowered
// once, when the function is parsed, into a tree of small steps in which
//   - the work of each node is chosen once (the operator's rule, how each
//     operand is read);
//   - every local variable has a place in the call's frame, chosen by where
//     it is declared, so that reading one is one step and a call makes no
//     table of names;
//   - every value computed on the way (an operator's result, a call's
//     arguments and result) lives in the frame too.
// Each call has a frame of its own (TFrameStack), so nothing of the form is
// written while it runs: calls may nest and recurse freely. The exception
// is what the language itself makes changeable: a literal that a script
// increments or points to is the parse tree's one value, as in the tree.
//
// Names that are not locals are looked up when they are read, in the table
// of the globals the call sees, as the tree does. A function whose body
// declares a variable where only running it can tell whether the variable
// exists (a declaration as the whole body of an if, a loop or a try, so that
// a later use may find it or an outer one) has no execution form: it runs
// its parse tree.
class TExecutionForm final {
public:
    // The form of a function with these parameters and body; null when the
    // function must run its parse tree (see above). The parse tree must
    // outlive the form: literals, operators and call sites stay there.
    [[nodiscard]] static std::unique_ptr<TExecutionForm> Lower(
        const std::vector<std::unique_ptr<TDeclarationStatement>>& parameters, TStatement& body);
    ~TExecutionForm();
    TExecutionForm(const TExecutionForm&) = delete;
    TExecutionForm& operator=(const TExecutionForm&) = delete;

    // A call's frame for as long as it lives. Raises "Function calls are too
    // deeply nested." when the run has as many calls in progress as it may
    // have (TCallEnvironment::MaxDepth).
    class TActivation final {
    public:
        TActivation(const TExecutionForm& form, TSymbolTable& globals);
        ~TActivation();
        TActivation(const TActivation&) = delete;
        TActivation& operator=(const TActivation&) = delete;

    private:
        friend class TExecutionForm;
        TFrameStack& frames;      // not owned; the run's
        TFrameStack::TMark mark;  // where the frame begins
        TValue* values;           // not owned: locals, then temporaries
        TSymbolTable& globals;    // not owned; where other names are found
    };

    // Binds the arguments to the parameters (the caller checked their
    // number), runs the body and leaves its result in end. The locals die
    // on every way out.
    void Run(TActivation& activation, std::span<const TValue> arguments,
             TStatementResult& end) const;

    struct TCode;  // the lowered steps

private:
    explicit TExecutionForm(std::unique_ptr<TCode> code);

    std::unique_ptr<TCode> code;  // owned
};
