#include "script/front/TDeclarationEntry.h"

#include <exception>
#include <string>

#include "script/core/TCallTrace.h"
#include "script/front/TToken.h"
#include "script/statements/TDeclarationStatement.h"
#include "script/statements/TExecutionForm.h"
#include "script/statements/TStatement.h"
#include "script/statements/TStatementParser.h"

namespace pelmar {

TDeclarationEntry::TDeclarationEntry() : TEntry("Declaration") {}

TDeclarationEntry::~TDeclarationEntry() = default;

std::unique_ptr<TEntry> TDeclarationEntry::Clone() const {
    return std::make_unique<TDeclarationEntry>();
}

bool TDeclarationEntry::Matches(TTokenizer& tokens) const {
    const TToken follower = PeekAfterTypedName(tokens);
    return follower == ";" || follower == "=";
}

namespace {

// Records the initial value of a global in the run's trace when an error
// leaves it: the global's name (none when the statement is no declaration)
// and the declaration's line.
[[gnu::cold]] void LeaveGlobalOnError(TSymbolTable& symbols, const TStatement& statement) noexcept {
    std::string name;
    if (const auto* declaration = dynamic_cast<const TDeclarationStatement*>(&statement)) {
        try {
            name = symbols.NameOf(declaration->VariableId());
        } catch (const std::exception&) {
            name.clear();
        }
    }
    symbols.GetTrace().LeaveGlobal(name, statement.Line());
}

}  // namespace

void TDeclarationEntry::Parse(TTokenizer& tokens, TStatementParser& statements,
                              TSymbolTable& symbols) {
    statement = statements.Parse(tokens, symbols);
    if (GetEvaluator() == TEvaluator::ExecutionForm) {
        form = TExecutionForm::LowerTopLevel(*statement);
    }
    // An error of the initial value leaves a call of its own in the trace.
    TErrorNote note([&symbols, this] { LeaveGlobalOnError(symbols, *statement); });
    (void)Run(symbols);
    note.Disarm();
}

TStatementResult TDeclarationEntry::Run(TSymbolTable& symbols) const {
    return form != nullptr ? form->Execute(symbols) : statement->Execute(symbols);
}

TValue TDeclarationEntry::Execute(const std::vector<TValue>& /*arguments*/,
                                  TSymbolTable& symbols) {
    if (statement == nullptr) {
        return TValue(0);
    }
    return Run(symbols).value;
}

}  // namespace pelmar
