#pragma once

#include <memory>
#include <string>
#include <vector>

#include "script/front/TEntry.h"
#include "script/statements/TStatement.h"

namespace pelmar {

class TExecutionForm;
class TStatement;

// A global variable declaration at the top level of a module:
// type-name { "*" } identifier followed by ";" or "=".
//
// It is read by the statement parser like a local declaration and run once,
// at once, while the module is being parsed: no function is running then, so
// the variable goes into the outermost scope, where every function finds it.
// Initial values are therefore computed in source order and may use the
// globals and functions defined above them. The entry has no name and is
// never called.
class TDeclarationEntry final : public TEntry {
public:
    TDeclarationEntry();
    ~TDeclarationEntry() override;

    [[nodiscard]] std::unique_ptr<TEntry> Clone() const override;
    // The first token is taken for the type and not examined; after any
    // number of "*" must come an identifier followed by ";" or "=". So «int
    // a, b;» and a name followed by "(" or "[" are not declarations here.
    [[nodiscard]] bool Matches(TTokenizer& tokens) const override;
    // Parses one statement (whatever class the statement parser chooses by
    // the first token) and runs it once; its value is dropped.
    void Parse(TTokenizer& tokens, TStatementParser& statements, TSymbolTable& symbols) override;
    // Runs the statement again and gives the value of its result. Unused:
    // the entry has no name.
    TValue Execute(const std::vector<TValue>& arguments, TSymbolTable& symbols) override;

private:
    // Runs the statement once: in its execution form when it has one.
    [[nodiscard]] TStatementResult Run(TSymbolTable& symbols) const;

    std::unique_ptr<TStatement> statement;  // owned; the parsed statement; null until Parse
    std::unique_ptr<TExecutionForm> form;   // owned; the statement lowered, or null
};

}  // namespace pelmar
