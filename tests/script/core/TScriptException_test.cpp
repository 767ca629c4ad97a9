/*
 * Checks the text that script errors carry and how long quoted text is shortened before it enters
 * a message. The raise helpers report by throwing, so each is wrapped in a lambda and handed to
 * MessageOf, which catches the TScriptException and returns its message for comparison. QuotedText
 * is tested directly first, then through two of the helpers that quote a name or token.
 */
#include "script/core/TScriptException.h"

#include <gtest/gtest.h>

#include <functional>

namespace pelmar {

namespace {

// An exception of another type is not caught here and fails the running test. An empty return is
// ambiguous, since a raised message may itself be empty, so a call that raises nothing is also
// recorded as a failure.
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

// A quoted name or token keeps at most 80 characters, counted as UTF-8
// characters, and says that it was cut.
TEST(ScriptException, QuotesAtMostEightyCharacters) {
    const std::string eighty(80, 'x');
    // Eighty of these take 240 bytes and must still be kept whole; a limit of 80 bytes would cut
    // inside the 27th character.
    const std::string kana = "\xE3\x81\x82";  // one character, three bytes
    std::string eightyKana;
    for (int k = 0; k < 80; ++k) {
        eightyKana += kana;
    }
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"", ""},
        {"abc", "abc"},
        {eighty, eighty},
        {eighty + "y", eighty + "..."},
        {eightyKana, eightyKana},
        {eightyKana + kana, eightyKana + "..."},
        {std::string(1000000, 'z'), std::string(80, 'z') + "..."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuotedText(c.text), c.quoted) << c.text.size();
    }
    EXPECT_EQ(MessageOf([&] { RaiseNamedError("Unknown directive: ", eighty + "tail"); }),
              "Unknown directive: " + eighty + "...");
    EXPECT_EQ(MessageOf([&] { RaiseNotAllowedHere(eighty + "tail"); }),
              "'" + eighty + "...' is not allowed here.");
}

TEST(ScriptException, CopiesAndRethrowsKeepTheMessage) {
    // The try blocks are nested because a throw from a handler is not caught by another handler of
    // the same try. The message thus passes through one explicit copy and one bare rethrow before
    // MessageOf reads it.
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

}  // namespace pelmar
