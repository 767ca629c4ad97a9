/*
 * Keeps one prototype per keyword and answers each request with a fresh clone.
 */
#include "script/statements/TStatementFactory.h"

#include <utility>

namespace pelmar {

TStatementFactory::TStatementFactory() = default;

TStatementFactory::~TStatementFactory() = default;

void TStatementFactory::Install(TStatementParser& /*parser*/) {}

void TStatementFactory::Register(std::unique_ptr<TStatement> prototype) {
    std::string keyword = prototype->GetKeyword();
    prototypes.insert_or_assign(std::move(keyword), std::move(prototype));
}

std::unique_ptr<TStatement> TStatementFactory::Create(const std::string& keyword) const {
    const auto found = prototypes.find(keyword);
    if (found == prototypes.end()) {
        // Null is no error: the statement parser then tries a declaration, and after that an
        // expression statement.
        return nullptr;
    }
    return found->second->Clone();
}

}  // namespace pelmar
