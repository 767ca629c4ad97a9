#pragma once

#include <memory>
#include <vector>

#include "script/front/TEntry.h"

namespace pelmar {

class TScriptFunction;

// A function definition at the top level of a module: type-name { "*" }
// identifier "(" ... The function is bound to its name in the symbol table
// as soon as its definition has been read, so code parsed or run after it
// can call it; a later definition of the same name rebinds the name.
class TFunctionEntry final : public TEntry {
public:
    TFunctionEntry();
    ~TFunctionEntry() override;

    [[nodiscard]] std::unique_ptr<TEntry> Clone() const override;
    // The first token is taken for the return type and not examined; after
    // any number of "*" must come an identifier followed by "(".
    [[nodiscard]] bool Matches(TTokenizer& tokens) const override;
    // Reads the definition, binds the function to its name and takes the
    // name as the entry's own. A definition that fails is not bound.
    void Parse(TTokenizer& tokens, TStatementParser& statements, TSymbolTable& symbols) override;
    // Calls the function with the arguments.
    TValue Execute(const std::vector<TValue>& arguments, TSymbolTable& symbols) override;

private:
    std::unique_ptr<TScriptFunction> function;  // owned; made by Parse; null before
};

}  // namespace pelmar
