/*
 * Builds the interpreter's error texts and throws them as TScriptException. Names, tokens and
 * thrown values are first cut to a bounded length by QuotedText, while plain messages, details and
 * expected texts go in whole. The helpers that set a detail or a line fill in the exception object
 * before throwing it.
 */
#include "script/core/TScriptException.h"

namespace pelmar {

TScriptException::TScriptException(std::string_view where, std::string_view what) {
    message.reserve(where.size() + 2 + what.size());
    message.append(where).append(": ").append(what);
}

void RaiseScriptError(std::string message) {
    throw TScriptException(std::move(message));
}

void RaiseScriptErrorWithDetail(std::string message, std::string detail) {
    TScriptException error(std::move(message));
    // An empty detail stays empty instead of turning into a blank line; other text gets its
    // closing line feed only if it lacks one.
    if (!detail.empty() && detail.back() != '\n') {
        detail += '\n';
    }
    error.detail = std::move(detail);
    throw error;
}

std::string QuotedText(std::string_view text, std::size_t limit) {
    // Characters are counted by their first bytes: a byte 10xxxxxx continues
    // the character before it.
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // The cut falls on the first byte of the character after the limit, so no UTF-8 sequence
        // is split: with limit 2, "abc" stops at index 2 and gives "ab...", while "ab" comes back
        // whole.
        if ((static_cast<unsigned char>(text[at]) & 0xC0U) != 0x80U &&
            ++characters > limit) {
            std::string quoted(text.substr(0, at));
            quoted += "...";
            return quoted;
        }
    }
    return std::string(text);
}

void RaiseThrown(std::string_view text) {
    throw TScriptException(QuotedText(text, kThrownCharacters));
}

void RaiseNamedError(std::string_view text, std::string_view name) {
    RaiseNamedErrorOnLine(0, text, name);
}

void RaiseNamedErrorOnLine(int line, std::string_view text, std::string_view name) {
    std::string message(text);
    message += QuotedText(name);
    TScriptException error(std::move(message));
    error.line = line;
    throw error;
}

void RaiseNotAllowedHere(std::string_view tokenText) {
    std::string message = "'";
    message.append(QuotedText(tokenText)).append("' is not allowed here.");
    throw TScriptException(std::move(message));
}

void RaiseTextExpected(std::string_view text) {
    std::string message = "\"";
    message.append(text).append("\" is expected.");
    throw TScriptException(std::move(message));
}

void RaiseInternalError(std::string_view where, std::string_view what) {
    throw TScriptException(where, what);
}

}  // namespace pelmar
