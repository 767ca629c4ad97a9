#pragma once

#include <string_view>

namespace pelmar {

// Message shapes of the built-in objects' argument checks. They sit beside
// the interpreter's other raise helpers in spirit: each shape is spelled once.

// A method called with the wrong number of arguments (or, for a few methods,
// with an argument they cannot use): method + "(): incorrect argument", for
// example "sin(): incorrect argument".
[[noreturn]] void RaiseIncorrectArgument(std::string_view method);

// A Vector method called with too few arguments: "Too few arguments: " and the
// method's signature, for example
// "Too few arguments: Vector::getAt(int index)".
[[noreturn]] void RaiseTooFewArguments(std::string_view signature);

}  // namespace pelmar
