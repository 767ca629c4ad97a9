#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "script/core/TSymbolTable.h"
#include "script/core/TValue.h"

class TDeclarationStatement;
class TStatement;
class TTokenizer;

// A script function: a name, a declared return kind, parameters and a body.
//
// The function-call node finds a function through the symbol table's
// function map (GetFunction by the id of the called name) and runs it with
// Call, handing it the argument values it evaluated and a call environment
// of its own: TSymbolTable(caller, 1), or one just like it that the run
// keeps for reuse at that call depth (TCallEnvironment).
//
// Only the name and the return-value template live here. The parameters (a
// declaration statement each) and the body statement belong to the class
// that parses definitions and knows the statement classes; the operations
// that need them are pure here.
class TFunction {
public:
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

    // Call, with the result copy-assigned to result (the call node's result
    // slot) instead of returned: one copy less per call.
    virtual void CallInto(const std::vector<TValue>& arguments, TSymbolTable& symbols,
                          TValue& result) {
        result = Call(arguments, symbols);
    }
    // The call a function-call node makes from the caller's table: CallInto
    // in a call environment of its own (TCallEnvironment).
    virtual void CallFrom(const std::vector<TValue>& arguments, TSymbolTable& caller,
                          TValue& result) {
        const TCallEnvironment environment(caller);
        CallInto(arguments, environment.Table(), result);
    }
    // The call a function-call node of the execution form makes: the
    // arguments where the caller computed them, and the table of the
    // globals the caller sees, which serves the callee as its caller's.
    virtual void Invoke(std::span<const TValue> arguments, TSymbolTable& globals, TValue& result) {
        const std::vector<TValue> copies(arguments.begin(), arguments.end());
        CallFrom(copies, globals, result);
    }

protected:
    // The return-value template, or null before SetReturnValue.
    [[nodiscard]] TValue* GetReturnValue() const noexcept { return returnValue.get(); }
    // The name, without a copy.
    [[nodiscard]] const std::string& Name() const noexcept { return name; }

private:
    std::string name;                     // the function's name; empty until set
    std::unique_ptr<TValue> returnValue;  // owned; holds the declared return kind; null until set
};
