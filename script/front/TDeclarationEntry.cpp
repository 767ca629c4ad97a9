#include "script/front/TDeclarationEntry.h"

#include "script/front/TToken.h"
#include "script/statements/TStatement.h"
#include "script/statements/TStatementParser.h"

TDeclarationEntry::TDeclarationEntry() : TEntry("Declaration") {}

TDeclarationEntry::~TDeclarationEntry() = default;

std::unique_ptr<TEntry> TDeclarationEntry::Clone() const {
    return std::make_unique<TDeclarationEntry>();
}

bool TDeclarationEntry::Matches(TTokenizer& tokens) const {
    const TToken follower = PeekAfterTypedName(tokens);
    return follower == ";" || follower == "=";
}

void TDeclarationEntry::Parse(TTokenizer& tokens, TStatementParser& statements,
                              TSymbolTable& symbols) {
    statement = statements.Parse(tokens, symbols);
    statement->SetValueUnused();
    (void)statement->Execute(symbols);
}

TValue TDeclarationEntry::Execute(const std::vector<TValue>& /*arguments*/,
                                  TSymbolTable& symbols) {
    if (statement == nullptr) {
        return TValue(0);
    }
    return statement->Execute(symbols).value;
}
