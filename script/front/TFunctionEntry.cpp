#include "script/front/TFunctionEntry.h"

#include "script/core/TSymbolTable.h"
#include "script/front/TScriptFunction.h"

namespace pelmar {

TFunctionEntry::TFunctionEntry() : TEntry("Function") {}

TFunctionEntry::~TFunctionEntry() = default;

std::unique_ptr<TEntry> TFunctionEntry::Clone() const {
    return std::make_unique<TFunctionEntry>();
}

bool TFunctionEntry::Matches(TTokenizer& tokens) const {
    return PeekAfterTypedName(tokens) == "(";
}

void TFunctionEntry::Parse(TTokenizer& tokens, TStatementParser& statements,
                           TSymbolTable& symbols) {
    auto parsed = std::make_unique<TScriptFunction>(statements);
    parsed->Parse(tokens, symbols);
    // Ownership moves here before the symbol table gets the raw pointer, so this entry must
    // outlive calls made through that binding. If reading throws, this line is not reached and
    // nothing is bound.
    function = std::move(parsed);
    const std::string name = function->GetName();
    symbols.SetFunction(symbols.IdOf(name), function.get());
    SetName(name);
}

TValue TFunctionEntry::Execute(const std::vector<TValue>& arguments, TSymbolTable& symbols) {
    if (function == nullptr) {
        return TValue(0);
    }
    return function->Call(arguments, symbols);
}

}  // namespace pelmar
