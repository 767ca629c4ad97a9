/*
 * Turns a failed argument check into a script error, so control never returns to the caller.
 */
#include "script/objects/MethodErrors.h"

#include <string>
#include <utility>

#include "script/core/TScriptException.h"

namespace pelmar {

void RaiseIncorrectArgument(std::string_view method) {
    std::string message;
    // The suffix has 22 characters, so one reservation fits the message.
    message.reserve(method.size() + 23);
    message.append(method).append("(): incorrect argument");
    throw TScriptException(std::move(message));
}

void RaiseTooFewArguments(std::string_view signature) {
    RaiseNamedError("Too few arguments: ", signature);
}

}  // namespace pelmar
