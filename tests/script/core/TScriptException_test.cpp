#include "script/core/TScriptException.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

std::string MessageOf(const std::function<void()>& raise) {
    try {
        raise();
    } catch (const TScriptException& e) {
        return e.message;
    }
    ADD_FAILURE() << "nothing was raised";
    return {};
}

TEST(ScriptException, MessageShapes) {
    EXPECT_EQ(TScriptException("TValue::Assign()", "Unknown value type (internal).").message,
              "TValue::Assign(): Unknown value type (internal).");
    EXPECT_EQ(TScriptException("").message, "");
    EXPECT_EQ(MessageOf([] { RaiseScriptError("divide by zero."); }), "divide by zero.");
    EXPECT_EQ(MessageOf([] { RaiseNamedError("Undefined variable: ", "y"); }),
              "Undefined variable: y");
    EXPECT_EQ(MessageOf([] { RaiseNotAllowedHere(";"); }), "';' is not allowed here.");
    EXPECT_EQ(MessageOf([] { RaiseNotAllowedHere(""); }), "'' is not allowed here.");
    EXPECT_EQ(MessageOf([] { RaiseTextExpected(")"); }), "\")\" is expected.");
    EXPECT_EQ(MessageOf([] {
                  RaiseInternalError("TOperatorEqual::Evaluate()", "Unknown type (internal).");
              }),
              "TOperatorEqual::Evaluate(): Unknown type (internal).");
}

TEST(ScriptException, CopiesAndRethrowsKeepTheMessage) {
    const std::string message = MessageOf([] {
        try {
            try {
                RaiseScriptError("Index overrun");
            } catch (const TScriptException& e) {
                throw TScriptException(e);
            }
        } catch (const TScriptException&) {
            throw;
        }
    });
    EXPECT_EQ(message, "Index overrun");
}

}  // namespace
