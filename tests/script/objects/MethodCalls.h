#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/core/TScriptException.h"
#include "script/core/TScriptObject.h"
#include "script/core/TValue.h"

namespace pelmar {

// Method calls as a script makes them: a fresh argument list per call and a
// result slot that starts with a marker, so a method that forgets to store
// its value shows.

// Calls a method the object must have and returns the value it stored.
inline TValue Call(TScriptObject& object, const std::string& name, std::vector<TValue> args = {}) {
    TValue result("no result");
    EXPECT_EQ(object.InvokeMethod(name, args, &result), 1) << name;
    return result;
}

// The message of the error a call raises; a test failure when none is raised.
inline std::string ErrorOf(TScriptObject& object, const std::string& name,
                           std::vector<TValue> args = {}) {
    TValue result("no result");
    try {
        object.InvokeMethod(name, args, &result);
    } catch (const TScriptException& e) {
        EXPECT_EQ(result.ToString(), "no result") << name << ": the failed call stored a value";
        return e.message;
    }
    ADD_FAILURE() << name << ": nothing was raised";
    return {};
}

// A name the object does not know: it answers 0 and leaves the slot alone.
inline void ExpectUnknown(TScriptObject& object, const std::string& name) {
    std::vector<TValue> args = {TValue(1)};
    TValue result("untouched");
    EXPECT_EQ(object.InvokeMethod(name, args, &result), 0) << '"' << name << '"';
    EXPECT_TRUE(result.IsString());
    EXPECT_EQ(result.ToString(), "untouched");
}

}  // namespace pelmar
