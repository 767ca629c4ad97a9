#include "script/statements/TDeclarationStatement.h"

#include <utility>

#include "script/core/TExpressionParser.h"
#include "script/core/TPureEvaluation.h"
#include "script/core/TScriptException.h"
#include "script/core/TScriptObject.h"
#include "script/core/TSymbolTable.h"
#include "script/front/TTokenizer.h"

namespace pelmar {

namespace {

// What follows the variable's name, read by ReadInitialiser.
enum class TInitialiser {
    None,       // nothing: the terminator comes next, unread
    Value,      // "=" was read; the expression comes next
    Arguments,  // "(" comes next, unread
};

// Steps 1 and 2: the type name and its stars; the template.
std::unique_ptr<TValue> ReadType(TTokenizer& tokens, TSymbolTable& symbols) {
    // The name is checked before any star is looked at, so an unknown type raises even where stars
    // would replace its value.
    std::unique_ptr<TValue> value = symbols.CreateValue(tokens.GetToken().GetText());
    if (value == nullptr) {
        RaiseScriptError("Type name is exptected.");
    }
    // Any number of stars makes the same null pointer; the type is forgotten.
    TToken token = tokens.GetToken();
    // For «int** p» the value is replaced twice; the loop stops at "p", which is handed back for
    // ReadName.
    while (token == "*") {
        value = std::make_unique<TValue>(TValue::NullPointer());
        token = tokens.GetToken();
    }
    tokens.UngetToken(token);
    return value;
}

// Step 3: the variable's name.
int ReadName(TTokenizer& tokens, TSymbolTable& symbols) {
    const TToken name = tokens.GetToken();
    if (!name.IsIdentifier()) {
        RaiseScriptError("Identifier is expected.");
    }
    // The name becomes an id once, while parsing, so that executions pass a number instead of the
    // text.
    return symbols.IdOf(name.GetText());
}

// Step 4.
TInitialiser ReadInitialiser(TTokenizer& tokens) {
    const TToken token = tokens.GetToken();
    if (token == "=") {
        return TInitialiser::Value;
    }
    // A "(" handed back here is read again by ParseArgumentList, and any other token by
    // ReadTerminator, as the ";" of «int x;».
    tokens.UngetToken(token);
    return token == "(" ? TInitialiser::Arguments : TInitialiser::None;
}

// Step 5: the terminator's text, which must be one of the accepted ones.
std::string ReadTerminator(TTokenizer& tokens, const std::set<std::string>& accepted) {
    std::string text = tokens.GetToken().GetText();
    if (!accepted.contains(text)) {
        RaiseScriptError("Badly terminated declaration");
    }
    return text;
}

}  // namespace

TDeclarationStatement::TDeclarationStatement(TExpressionParser& expressions)
    : expressions(&expressions), terminators{";"} {}

TDeclarationStatement::TDeclarationStatement(TExpressionParser& expressions,
                                             const std::set<std::string>& terminators)
    : expressions(&expressions), terminators(terminators) {}

TDeclarationStatement::~TDeclarationStatement() = default;

std::unique_ptr<TStatement> TDeclarationStatement::Clone() const {
    return std::make_unique<TDeclarationStatement>(*expressions);
}

std::string TDeclarationStatement::GetKeyword() const {
    return {};
}

void TDeclarationStatement::Parse(TTokenizer& tokens, TSymbolTable& symbols) {
    valueTemplate = ReadType(tokens, symbols);
    variableId = ReadName(tokens, symbols);
    // At most one of initialValue and arguments is filled; DeclareVariable tells the forms apart
    // by which one is.
    switch (ReadInitialiser(tokens)) {
        case TInitialiser::Value:
            initialValue = expressions->ParseExpression(tokens, symbols, -1);
            break;
        case TInitialiser::Arguments:
            arguments = expressions->ParseArgumentList(tokens, symbols);
            break;
        case TInitialiser::None:
            break;
    }
    terminator = ReadTerminator(tokens, terminators);
}

TStatementResult TDeclarationStatement::Execute(TSymbolTable& symbols) {
    // 6.
    return {TCompletionCode::Normal, *DeclareVariable(symbols)};
}

TValue* TDeclarationStatement::DeclareVariable(TSymbolTable& symbols) {
    // 1. The initial value, before the variable exists; the template itself
    //    stays as it is, so that recursive runs of the declaration share nothing.
    TValue* variable = nullptr;
    if (initialValue != nullptr) {
        TValue initial = *valueTemplate;
        initial.Assign(*initialValue->Evaluate(symbols));
        // 2. and 3.
        variable = symbols.DeclareValue(variableId, initial);
    } else {
        variable = symbols.DeclareValue(variableId, *valueTemplate);
    }
    // 4. and 5. The argument list, which sees the new variable.
    if (!arguments.empty()) {
        if (variable->IsObject()) {
            if (TPureEvaluation::Active()) [[unlikely]] {
                TPureEvaluation::RaiseUnsafe(variable->GetObject()->GetClassName() + "(...)");
            }
            std::vector<TValue> values;
            values.reserve(arguments.size());
            for (const std::unique_ptr<TExpression>& argument : arguments) {
                values.push_back(*argument->Evaluate(symbols));
            }
            variable->GetObject()->Construct(values);
        } else if (arguments.size() > 1) {
            // Every argument is evaluated first, for its effects and errors.
            for (const std::unique_ptr<TExpression>& argument : arguments) {
                argument->Evaluate(symbols);
            }
            RaiseScriptError("Too many initial-value arguments.");
        } else {
            variable->Assign(*arguments.front()->Evaluate(symbols));
        }
    }
    return variable;
}

TValue* TDeclarationStatement::DeclareArgument(TSymbolTable& symbols, const TValue& argument) {
    const TValueKind kind = valueTemplate->GetKind();
    if (initialValue == nullptr && arguments.empty() && argument.GetKind() == kind &&
        (kind == TValueKind::IntegerValue || kind == TValueKind::FloatingValue ||
         kind == TValueKind::StringValue)) {
        return symbols.DeclareValue(variableId, argument);
    }
    // For a parameter «int n = 5» given 7, the default is still evaluated and n holds 5 until the
    // 7 is assigned. A floating argument for «int n» also comes this way, so that Assign converts
    // it.
    TValue* variable = DeclareVariable(symbols);
    variable->Assign(argument);
    return variable;
}

int TDeclarationStatement::VariableId() const {
    return variableId;
}

std::string TDeclarationStatement::Terminator() const {
    return terminator;
}

}  // namespace pelmar
