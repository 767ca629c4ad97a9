#include "script/front/TScriptFunction.h"

#include <set>
#include <string>
#include <utility>

#include "script/core/TCallTrace.h"
#include "script/core/TScriptException.h"
#include "script/core/TSymbolTable.h"
#include "script/front/TTokenizer.h"
#include "script/statements/TDeclarationStatement.h"
#include "script/statements/TExecutionForm.h"
#include "script/statements/TStatement.h"
#include "script/statements/TStatementParser.h"

namespace pelmar {

namespace {

// The texts that end a parameter's declaration.
const std::set<std::string>& ParameterTerminators() {
    static const std::set<std::string> terminators = {",", ")"};
    return terminators;
}

}  // namespace

TScriptFunction::TScriptFunction(TStatementParser& statements)
    : statements(&statements), expressions(&statements.GetExpressionParser()) {}

TScriptFunction::~TScriptFunction() = default;

void TScriptFunction::Parse(TTokenizer& tokens, TSymbolTable& symbols) {
    // 1. The return type.
    std::unique_ptr<TValue> returnValue = symbols.CreateValue(tokens.GetToken().GetText());
    if (returnValue == nullptr) {
        RaiseScriptError("Type name is exptected.");
    }
    // 2. Stars make a pointer; the base type is not kept.
    TToken token = tokens.GetToken();
    while (token == "*") {
        returnValue = std::make_unique<TValue>(TPointer());
        token = tokens.GetToken();
    }
    // 3. and 4.
    SetReturnValue(std::move(returnValue));
    if (!token.IsIdentifier()) {
        RaiseScriptError("function name is expected.");
    }
    SetName(token.GetText());
    SetDefinitionLine(token.GetLine());
    // 5. and 6.
    ParseParameters(tokens, symbols);
    SetBody(statements->Parse(tokens, symbols));
    if (GetEvaluator() == TEvaluator::ExecutionForm) {
        lowered = TExecutionForm::LowerFunction(*this, parameters, *body);
        SetForm(lowered.get());
    }
}

void TScriptFunction::ParseParameters(TTokenizer& tokens, TSymbolTable& symbols) {
    tokens.GetToken().Expect("(");
    if (tokens.PeekToken(1) == ")") {
        tokens.GetToken().Expect(")");
        return;
    }
    for (;;) {
        auto parameter =
            std::make_unique<TDeclarationStatement>(*expressions, ParameterTerminators());
        parameter->Parse(tokens, symbols);
        const bool last = parameter->Terminator() == ")";
        AddParameter(std::move(parameter));
        if (last) {
            return;
        }
    }
}

TValue TScriptFunction::Call(const std::vector<TValue>& arguments, TSymbolTable& symbols) {
    TValue result;
    if (lowered != nullptr) {
        // The locals live in the form's frame, not in symbols.
        lowered->Call(arguments, symbols, result);
        return result;
    }
    const TCallStart start(*this, symbols, parameters.size(), arguments.size());
    if (body == nullptr || ReturnTemplate() == nullptr) {
        RaiseInternalError("TScriptFunction::Call()", "the function has not been parsed.");
    }
    const TScopeGuard scope(symbols);
    // The call is recorded in the run's trace while an error leaves it.
    TErrorNote frame([&symbols, this] { LeaveOnError(symbols); });
    BindArguments(arguments, symbols);
    const TStatementResult end = body->Execute(symbols);
    // The declared kind's value, converted from the body's.
    result = *ReturnTemplate();
    result.Assign(end.value);
    frame.Disarm();
    return result;
}

void TScriptFunction::BindArguments(const std::vector<TValue>& arguments, TSymbolTable& symbols) {
    if (arguments.size() > parameters.size()) {
        RaiseTooManyArguments(parameters.size(), arguments.size());
    }
    for (std::size_t position = 0; position < parameters.size(); ++position) {
        if (position < arguments.size()) {
            (void)parameters[position]->DeclareArgument(symbols, arguments[position]);
        } else {
            (void)parameters[position]->DeclareVariable(symbols);
        }
    }
}

void TScriptFunction::AddParameter(std::unique_ptr<TDeclarationStatement> parameter) {
    parameters.push_back(std::move(parameter));
}

void TScriptFunction::SetBody(std::unique_ptr<TStatement> newBody) {
    body = std::move(newBody);
}

}  // namespace pelmar
