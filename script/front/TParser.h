#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "script/core/TValue.h"
#include "script/front/TEntry.h"

namespace pelmar {

class TStatementParser;
class TSymbolTable;
class TTokenizer;

// The module parser: reads a whole source as a sequence of top-level entries
// and keeps them; runs a named entry on request.
//
// It knows no entry kinds itself. For each construct it asks the registered
// prototypes, the most recently registered first, whether the coming tokens
// start an entry of their kind; a clone of the first that does reads it.
// Entries with a name are filed under it, a later one replacing an earlier
// one of the same name.
//
// An error while parsing stops Parse where it stands: the entries read so far
// stay, and so does what they did to the symbol table.
class TParser {
public:
    // Neither is owned; both must outlive the parser.
    TParser(TSymbolTable& symbols, TStatementParser& statements);
    TParser(const TParser&) = delete;
    TParser& operator=(const TParser&) = delete;

    // Slot 0. Destroys the parsed entries, then the prototypes.
    virtual ~TParser();
    // Slot 1. Appends a prototype; asked before every one registered earlier.
    virtual void RegisterEntry(std::unique_ptr<TEntry> prototype);
    // Slot 2. Reads entries up to the end of the input. Raises "Unknown
    // directive: " and the text of the next token when no kind recognises
    // it, and passes the entries' errors on unchanged.
    virtual void Parse(TTokenizer& tokens);
    // Slot 3. Runs the entry filed under name with the arguments; "Unknown
    // entry: " and the name when there is none.
    virtual TValue Call(const std::string& name, const std::vector<TValue>& arguments);
    // Slot 4. Call with no arguments.
    virtual TValue Call(const std::string& name);
    // Slot 5. The entry filed under name, or null; owned by the parser.
    [[nodiscard]] virtual TEntry* FindEntry(const std::string& name) const;
    // Slot 6. The names of the named entries in the order they were parsed;
    // a name defined twice is listed twice.
    [[nodiscard]] virtual const std::vector<std::string>& GetEntryNames() const;

    // Every entry parsed, in source order.
    [[nodiscard]] const std::vector<std::unique_ptr<TEntry>>& GetEntries() const noexcept {
        return entries;
    }

private:
    // The prototype that recognises the coming tokens, newest first; null
    // when none does.
    [[nodiscard]] const TEntry* FindMatchingPrototype(TTokenizer& tokens) const;

    TSymbolTable* symbols;                            // not owned; passed to every entry
    TStatementParser* statements;                     // not owned; passed to every entry
    std::vector<std::unique_ptr<TEntry>> prototypes;  // owned, in order of registration
    std::vector<std::unique_ptr<TEntry>> entries;     // owned, every entry parsed, source order
    std::map<std::string, TEntry*, std::less<>> named;  // not owning: the newest entry per name
    std::vector<std::string> entryNames;                // names in order of definition
};

}  // namespace pelmar
