/*
 * Sets up the module parser by handing the base class one newly made entry of each kind; the
 * parsing itself is inherited.
 */
#include "script/front/TScriptParser.h"

#include <memory>

#include "script/front/TDeclarationEntry.h"
#include "script/front/TFunctionEntry.h"

namespace pelmar {

TScriptParser::TScriptParser(TSymbolTable& symbols, TStatementParser& statements)
    : TParser(symbols, statements) {
    RegisterEntry(std::make_unique<TDeclarationEntry>());
    RegisterEntry(std::make_unique<TFunctionEntry>());
}

TScriptParser::~TScriptParser() = default;

}  // namespace pelmar
