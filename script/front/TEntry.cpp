#include "script/front/TEntry.h"

#include <utility>

#include "script/front/TTokenizer.h"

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

namespace {

// The position of the token after a type and its stars (the type at 1).
int PositionAfterStars(TTokenizer& tokens) {
    int position = 2;
    while (tokens.PeekToken(position) == "*") {
        ++position;
    }
    return position;
}

}  // namespace

TToken TEntry::PeekAfterTypedName(TTokenizer& tokens) {
    const int position = PositionAfterStars(tokens);
    if (!tokens.PeekToken(position).IsIdentifier()) {
        return TToken();
    }
    return tokens.PeekToken(position + 1);
}

TToken TEntry::PeekTypedName(TTokenizer& tokens) {
    TToken name = tokens.PeekToken(PositionAfterStars(tokens));
    return name.IsIdentifier() ? name : TToken();
}
