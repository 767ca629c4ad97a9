#include "script/core/TScriptException.h"

TScriptException::TScriptException(std::string_view where, std::string_view what) {
    message.reserve(where.size() + 2 + what.size());
    message.append(where).append(": ").append(what);
}

void RaiseScriptError(std::string message) { throw TScriptException(std::move(message)); }

void RaiseScriptErrorWithDetail(std::string message, std::string detail) {
    TScriptException error(std::move(message));
    if (!detail.empty() && detail.back() != '\n') {
        detail += '\n';
    }
    error.detail = std::move(detail);
    throw error;
}

void RaiseNamedError(std::string_view text, std::string_view name) {
    std::string message;
    message.reserve(text.size() + name.size());
    message.append(text).append(name);
    throw TScriptException(std::move(message));
}

void RaiseNotAllowedHere(std::string_view tokenText) {
    std::string message = "'";
    message.append(tokenText).append("' is not allowed here.");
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
