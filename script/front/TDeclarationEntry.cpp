#include "script/front/TDeclarationEntry.h"

#include "script/core/TCallTrace.h"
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
    const std::string name = PeekTypedName(tokens).GetText();
    statement = statements.Parse(tokens, symbols);
    statement->SetValueUnused();
    // An error of the initial value leaves a call of its own in the trace.
    struct TGlobalNote {
        TSymbolTable& symbols;   // not owned
        const std::string& name; // not owned
        int line;                // the declaration's
        bool armed = true;       // an error that leaves now is recorded
        [[gnu::always_inline]] ~TGlobalNote() {
            if (armed) {
                symbols.GetTrace().LeaveGlobal(name, line);
            }
        }
    } note{symbols, name, statement->Line()};
    (void)statement->Execute(symbols);
    note.armed = false;
}

TValue TDeclarationEntry::Execute(const std::vector<TValue>& /*arguments*/,
                                  TSymbolTable& symbols) {
    if (statement == nullptr) {
        return TValue(0);
    }
    return statement->Execute(symbols).value;
}
