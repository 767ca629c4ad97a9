#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "script/statements/TStatement.h"

namespace pelmar {

class TStatementParser;

// The statements that begin with a keyword: one prototype per keyword, cloned
// for every statement the parser meets. The set is open: a derived factory
// registers its prototypes in Install, and a later registration under a
// keyword takes the place of the earlier one.
class TStatementFactory {
public:
    TStatementFactory();
    TStatementFactory(const TStatementFactory&) = delete;
    TStatementFactory& operator=(const TStatementFactory&) = delete;

    // Slot 0. Destroys the prototypes.
    virtual ~TStatementFactory();
    // Slot 1. Called once by the statement parser's constructor, so that the
    // prototypes can be built with that parser; the base registers nothing.
    virtual void Install(TStatementParser& parser);
    // Slot 2. Keeps the prototype under its keyword (GetKeyword); a prototype
    // registered earlier under the same keyword is destroyed.
    virtual void Register(std::unique_ptr<TStatement> prototype);
    // Slot 3. A clone of the keyword's prototype, or null when no statement
    // has the keyword.
    [[nodiscard]] virtual std::unique_ptr<TStatement> Create(const std::string& keyword) const;

private:
    std::map<std::string, std::unique_ptr<TStatement>, std::less<>>
        prototypes;  // owned, by keyword
};

}  // namespace pelmar
