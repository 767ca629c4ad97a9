#include "script/front/TEntry.h"

#include <utility>

#include "script/front/TTokenizer.h"

namespace pelmar {

TEntry::TEntry(std::string kind) : kind(std::move(kind)) {}

TEntry::~TEntry() = default;

TValue TEntry::Execute(const std::vector<TValue>& /*arguments*/, TSymbolTable& /*symbols*/) {
    return TValue(0);
}

const std::string& TEntry::GetKind() const {
    return kind;
}

const std::string& TEntry::GetName() const {
    return name;
}

void TEntry::SetName(const std::string& newName) {
    name = newName;
}

TToken TEntry::PeekAfterTypedName(TTokenizer& tokens) {
    // For `int ** p (` the stars stand at 2 and 3 and the name at 4, so the token at 5 is
    // returned.
    int position = 2;
    while (tokens.PeekToken(position) == "*") {
        ++position;
    }
    if (!tokens.PeekToken(position).IsIdentifier()) {
        return TToken();
    }
    return tokens.PeekToken(position + 1);
}

}  // namespace pelmar
