#include "script/front/TParser.h"

#include <utility>

#include "script/core/TScriptException.h"
#include "script/front/TTokenizer.h"

namespace pelmar {

TParser::TParser(TSymbolTable& symbols, TStatementParser& statements)
    : symbols(&symbols), statements(&statements) {}

TParser::~TParser() {
    // Entries first: they were cloned from the prototypes.
    named.clear();
    entries.clear();
    prototypes.clear();
}

void TParser::RegisterEntry(std::unique_ptr<TEntry> prototype) {
    if (prototype != nullptr) {
        prototypes.push_back(std::move(prototype));
    }
}

const TEntry* TParser::FindMatchingPrototype(TTokenizer& tokens) const {
    // Walking backwards lets a later registration take precedence over an earlier one that matches
    // the same tokens.
    for (auto prototype = prototypes.rbegin(); prototype != prototypes.rend(); ++prototype) {
        if ((*prototype)->Matches(tokens)) {
            return prototype->get();
        }
    }
    return nullptr;
}

void TParser::Parse(TTokenizer& tokens) {
    while (!tokens.PeekToken(1).IsEnd()) {
        const TEntry* prototype = FindMatchingPrototype(tokens);
        if (prototype == nullptr) {
            const TToken next = tokens.PeekToken(1);
            RaiseNamedErrorOnLine(next.GetLine(), "Unknown directive: ", next.GetText());
        }
        // An entry that fails half way is destroyed on the way out; what it
        // did to the symbol table before that stays.
        std::unique_ptr<TEntry> entry = prototype->Clone();
        entry->Parse(tokens, *statements, *symbols);
        entries.push_back(std::move(entry));
        TEntry& parsed = *entries.back();
        if (!parsed.GetName().empty()) {
            named[parsed.GetName()] = &parsed;
            entryNames.push_back(parsed.GetName());
        }
    }
}

TValue TParser::Call(const std::string& name, const std::vector<TValue>& arguments) {
    TEntry* entry = FindEntry(name);
    if (entry == nullptr) {
        RaiseNamedError("Unknown entry: ", name);
    }
    return entry->Execute(arguments, *symbols);
}

TValue TParser::Call(const std::string& name) {
    // Goes through the virtual two-argument overload, so an override of that one also serves this
    // call.
    return Call(name, {});
}

TEntry* TParser::FindEntry(const std::string& name) const {
    const auto found = named.find(name);
    return found != named.end() ? found->second : nullptr;
}

const std::vector<std::string>& TParser::GetEntryNames() const {
    return entryNames;
}

}  // namespace pelmar
