#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmar {

// The one error of the interpreter: a finished message text and nothing else.
//
// Its message carries no position; the script runner adds the tokenizer's
// line number to errors raised while a source is parsed. Thrown by value, caught by
// reference. Raise it through the helpers below, one per message shape, so
// that each shape is spelled in one place.
class TScriptException {
public:
    // The message is the given text unchanged.
    explicit TScriptException(std::string message) : message(std::move(message)) {}

    // The message is where, a colon, one space, then what; used for internal
    // inconsistencies that name the operation which found them.
    TScriptException(std::string_view where, std::string_view what);

    std::string message;  // the complete text shown to the user
    // More for the report, under the message: what the message cannot say
    // by itself (the name a usage text is about, a function's parameter
    // count). Lines end with a line feed; empty for most errors. A script's
    // catch sees the message only.
    std::string detail;
    // The source line of the token the error is about, when the code that
    // raised it looked at a token the parser has not taken (a look-ahead);
    // 0 otherwise: the runner then takes the line of the token taken last.
    // Never part of the message.
    int line = 0;
};

// The message with a detail line for the report.
[[noreturn]] void RaiseScriptErrorWithDetail(std::string message, std::string detail);

// Fixed text: "divide by zero."
[[noreturn]] void RaiseScriptError(std::string message);

// The most characters of a name or token an error message quotes: a name
// or a string literal of a megabyte would otherwise be copied into every
// line of the report.
inline constexpr std::size_t kQuotedCharacters = 80;

// text as a message quotes it: whole when it has at most characters
// characters (a UTF-8 sequence counts as one), else its first ones and "...".
[[nodiscard]] std::string QuotedText(std::string_view text,
                                     std::size_t characters = kQuotedCharacters);

// The most characters of a thrown value's text that its error keeps: a
// thrown string of megabytes would otherwise be written out in full by
// every line of the report.
inline constexpr std::size_t kThrownCharacters = 1000;

// The error of a throw statement: the value's text, as QuotedText gives it
// with kThrownCharacters. A script's catch sees nothing of it.
[[noreturn]] void RaiseThrown(std::string_view text);

// Fixed text followed by a name (quoted as QuotedText gives it):
// "Undefined variable: " + name.
[[noreturn]] void RaiseNamedError(std::string_view text, std::string_view name);

// RaiseNamedError about a token on the source line line (see
// TScriptException::line).
[[noreturn]] void RaiseNamedErrorOnLine(int line, std::string_view text, std::string_view name);

// A token's text (as QuotedText gives it) in single quotes: "'" + text +
// "' is not allowed here."
[[noreturn]] void RaiseNotAllowedHere(std::string_view tokenText);

// An expected text in double quotes: "\"" + text + "\" is expected."
[[noreturn]] void RaiseTextExpected(std::string_view text);

// where + ": " + what, for internal inconsistencies.
[[noreturn]] void RaiseInternalError(std::string_view where, std::string_view what);

}  // namespace pelmar
