#pragma once

#include <memory>
#include <string>
#include <vector>

#include "script/core/TValue.h"
#include "script/front/TToken.h"

namespace pelmar {

class TStatementParser;
class TSymbolTable;
class TTokenizer;

// One top-level element of a module: a global declaration or a function
// definition, or whatever a derived parser registers.
//
// Entry kinds are prototypes: the module parser asks each whether the coming
// tokens start an entry of its kind (Matches, look-ahead only) and lets a
// clone of the first that says yes read the entry (Parse). An entry with a
// name can be run by name through the module parser (Execute).
class TEntry {
public:
    // The kind name ("Declaration", "Function"); the name starts empty.
    explicit TEntry(std::string kind);
    TEntry(const TEntry&) = delete;
    TEntry& operator=(const TEntry&) = delete;

    // Slot 0.
    virtual ~TEntry();
    // Slot 1. A new, unparsed entry of the same class.
    [[nodiscard]] virtual std::unique_ptr<TEntry> Clone() const = 0;
    // Slot 2. Whether the source at the tokenizer's position starts an entry
    // of this kind. Looks ahead with PeekToken only and consumes nothing.
    [[nodiscard]] virtual bool Matches(TTokenizer& tokens) const = 0;
    // Slot 3. Reads the entry from the tokens; may act on the symbol table at
    // once (declare a global, bind a function).
    virtual void Parse(TTokenizer& tokens, TStatementParser& statements,
                       TSymbolTable& symbols) = 0;
    // Slot 4. Runs the entry. The base ignores the arguments and gives the
    // integer 0.
    virtual TValue Execute(const std::vector<TValue>& arguments, TSymbolTable& symbols);
    // Slot 5.
    [[nodiscard]] virtual const std::string& GetKind() const;
    // Slot 6. Empty unless the entry has a name the module parser files it under.
    [[nodiscard]] virtual const std::string& GetName() const;
    // Slot 7.
    virtual void SetName(const std::string& newName);

protected:
    // The look-ahead of the typed entries: the token after a type (position
    // 1, not examined), any number of "*" and an identifier; an End token
    // when no identifier stands there. Consumes nothing.
    [[nodiscard]] static TToken PeekAfterTypedName(TTokenizer& tokens);

private:
    std::string kind;  // the kind name, fixed at construction
    std::string name;  // the entry's name; empty for entries that cannot be called
};

}  // namespace pelmar
