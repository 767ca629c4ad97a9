#pragma once

#include "script/front/TParser.h"

namespace pelmar {

// The module parser of the script language: global declarations and
// function definitions. The declaration kind is registered first, so every
// construct is offered to the function kind before it.
class TScriptParser final : public TParser {
public:
    // Neither is owned; both must outlive the parser.
    TScriptParser(TSymbolTable& symbols, TStatementParser& statements);
    ~TScriptParser() override;
};

}  // namespace pelmar
