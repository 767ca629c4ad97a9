/*
 * Holds the error paths of a script function call: one records the call being left in the run's
 * trace, the other raises the argument-count error.
 */
#include "script/core/TFunction.h"

#include <string>

#include "script/core/TCallTrace.h"
#include "script/core/TScriptException.h"

namespace pelmar {

void TFunction::LeaveOnError(TSymbolTable& symbols) const noexcept {
    symbols.GetTrace().LeaveFunction(name, definitionLine);
}

void TFunction::RaiseTooManyArguments(std::size_t parameters, std::size_t arguments) const {
    // Only a count of exactly 1 drops the plural s: 0 gives "0 parameters", 1 gives "1 parameter".
    const auto counted = [](std::size_t n, const char* word) {
        return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
    };
    RaiseScriptErrorWithDetail("Too many aguments.", "  " + QuotedText(name) + "() takes " +
                                                         counted(parameters, "parameter") +
                                                         ", called with " +
                                                         counted(arguments, "argument") + "\n");
}

}  // namespace pelmar
