#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/Stack.h"
#include "script/core/TStepBudget.h"
#include "script/core/TSymbolTable.h"
#include "script/core/TValue.h"

namespace pelmar {

class TDeclarationStatement;
class TExecutionForm;
class TStatement;
class TTokenizer;

// A script function: a name, a declared return kind, parameters and a body.
//
// The function-call node finds a function through the symbol table's
// function map (GetFunction by the id of the called name) and runs it with
// Call, handing it the argument values it evaluated and a call environment
// of its own: TSymbolTable(caller, 1). A function that runs in an execution
// form (Form) is called by the form's call nodes directly, with no call
// environment.
//
// Only the name, the return-value template and the facts a call reports
// live here. The parameters (a declaration statement each) and the body
// statement belong to the class that parses definitions and knows the
// statement classes; the operations that need them are pure here.
class TFunction {
public:
    // Stack a call must find free before it starts: room for the deepest
    // single level the parsers allow (a body of the deepest statement
    // nesting with the deepest expression at its bottom takes about 2 MB in
    // the sanitizer build), for the next call's check and for the unwinding
    // of the error.
    static constexpr std::size_t CallStackReserve = std::size_t{4} << 20;

    TFunction() = default;
    TFunction(const TFunction&) = delete;
    TFunction& operator=(const TFunction&) = delete;

    // Slot 0.
    virtual ~TFunction() = default;
    // Slot 1. A copy of the name; empty until set.
    [[nodiscard]] virtual std::string GetName() const { return name; }
    // Slot 2. Reads the definition.
    virtual void Parse(TTokenizer& tokens, TSymbolTable& symbols) = 0;
    // Slot 3. Runs the function in the given call environment and returns a
    // copy of its result, converted to the declared return kind. The call
    // node owns the argument list; a recursive call through the same node
    // gets a list of its own, so these values stay as they are for the whole
    // call.
    virtual TValue Call(const std::vector<TValue>& arguments, TSymbolTable& symbols) = 0;
    // Slot 4. Declares the parameters in the innermost scope of symbols and
    // assigns the arguments to them by position.
    virtual void BindArguments(const std::vector<TValue>& arguments, TSymbolTable& symbols) = 0;
    // Slot 5.
    virtual void SetName(const std::string& newName) { name = newName; }
    // Slot 6. The template of the declared return kind; the function owns it.
    virtual void SetReturnValue(std::unique_ptr<TValue> value) { returnValue = std::move(value); }
    // Slot 7. Appends a parameter; the function owns it.
    virtual void AddParameter(std::unique_ptr<TDeclarationStatement> parameter) = 0;
    // Slot 8. The body; the function owns it.
    virtual void SetBody(std::unique_ptr<TStatement> body) = 0;

    // Operations beyond the language's slots.

    // The call a function-call node of the execution form makes of a
    // function that has no form: the arguments where the caller computed
    // them, and the table of the globals the caller sees, from which the
    // call's environment is made.
    virtual void Invoke(std::span<const TValue> arguments, TSymbolTable& globals, TValue& result) {
        TSymbolTable environment(globals, 1);
        result = Call(std::vector<TValue>(arguments.begin(), arguments.end()), environment);
    }

    // The execution form the function runs in; null when it runs its parse
    // tree. Owned by the class that made it.
    [[nodiscard]] const TExecutionForm* Form() const noexcept { return form; }
    // The name, without a copy.
    [[nodiscard]] const std::string& Name() const noexcept { return name; }
    // The template of the declared return kind; null before SetReturnValue.
    [[nodiscard]] const TValue* ReturnTemplate() const noexcept { return returnValue.get(); }
    // The source line of the function's name; 0 when unknown.
    [[nodiscard]] int DefinitionLine() const noexcept { return definitionLine; }

    // Records the call in the run's trace (see TCallTrace); for an error
    // leaving it.
    [[gnu::cold]] void LeaveOnError(TSymbolTable& symbols) const noexcept;
    // "Too many aguments.", with a detail line for the report: "  f() takes
    // 2 parameters, called with 3 arguments".
    [[noreturn, gnu::cold]] void RaiseTooManyArguments(std::size_t parameters,
                                                       std::size_t arguments) const;

protected:
    void SetForm(const TExecutionForm* lowered) noexcept { form = lowered; }
    void SetDefinitionLine(int line) noexcept { definitionLine = line; }

private:
    std::string name;                      // the function's name; empty until set
    std::unique_ptr<TValue> returnValue;   // owned; holds the declared return kind; null until set
    const TExecutionForm* form = nullptr;  // not owned; see Form
    int definitionLine = 0;                // the source line of the name; 0 until set
};

// What every call of a script function does before it runs, in either
// evaluator and in this order: one call more in progress (TCallDepth, which
// ends with the guard), a step of the budget, room on the stack
// (CallStackReserve; "Function calls are too deeply nested." without), and
// no more arguments than parameters (the caller's error: the call has not
// begun, so nothing of it is in the trace).
class TCallStart final {
public:
    [[gnu::always_inline]] TCallStart(const TFunction& function, const TSymbolTable& symbols,
                                      std::size_t parameters, std::size_t arguments)
        : depth(symbols) {
        TStepBudget::Take();
        if (!HasStackRoom(TFunction::CallStackReserve)) [[unlikely]] {
            TCallDepth::RaiseTooDeep();
        }
        if (arguments > parameters) [[unlikely]] {
            function.RaiseTooManyArguments(parameters, arguments);
        }
    }
    TCallStart(const TCallStart&) = delete;
    TCallStart& operator=(const TCallStart&) = delete;

private:
    TCallDepth depth;
};

}  // namespace pelmar
