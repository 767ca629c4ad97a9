#pragma once

#include <functional>
#include <string>

#include "script/core/TScriptException.h"

namespace pelmar {

namespace script_test {

// The message of the script error that action raises, or "" when it raises
// none: lets a table of cases expect an outcome and an error alike.
inline std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const TScriptException& e) {
        return e.message;
    }
    return "";
}

}  // namespace script_test

}  // namespace pelmar
