#include "script/front/TScriptFunction.h"

#include <set>
#include <string>
#include <utility>

#include "platform/Stack.h"
#include "script/core/TScriptException.h"
#include "script/core/TStepBudget.h"
#include "script/core/TSymbolTable.h"
#include "script/front/TTokenizer.h"
#include "script/statements/TBlockStatement.h"
#include "script/statements/TDeclarationStatement.h"
#include "script/statements/TStatement.h"
#include "script/statements/TStatementParser.h"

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
    // 5. and 6.
    ParseParameters(tokens, symbols);
    SetBody(statements->Parse(tokens, symbols));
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
        // A call binds the parameter by its id and never reads the value.
        parameter->SetValueUnused();
        const bool last = parameter->Terminator() == ")";
        AddParameter(std::move(parameter));
        if (last) {
            return;
        }
    }
}

TValue TScriptFunction::Call(const std::vector<TValue>& arguments, TSymbolTable& symbols) {
    TValue result;
    CallInto(arguments, symbols, result);
    return result;
}

void TScriptFunction::CallInto(const std::vector<TValue>& arguments, TSymbolTable& symbols,
                               TValue& result) {
    EnterCall();
    const TScopeGuard scope(symbols);
    Run(arguments, symbols, result);
}

void TScriptFunction::CallFrom(const std::vector<TValue>& arguments, TSymbolTable& caller,
                               TValue& result) {
    EnterCall();
    const TCallEnvironment environment(caller);
    Run(arguments, environment.Table(), result);
}

inline void TScriptFunction::EnterCall() {
    TStepBudget::Take();
    if (RemainingStackBytes() < CallStackReserve) {
        RaiseScriptError("Function calls are too deeply nested.");
    }
    if (body == nullptr || GetReturnValue() == nullptr) {
        RaiseInternalError("TScriptFunction::Call()", "the function has not been parsed.");
    }
}

inline void TScriptFunction::Run(const std::vector<TValue>& arguments, TSymbolTable& symbols,
                                 TValue& result) {
    BindArguments(arguments, symbols);
    TStatementResult end;
    if (bodyBlock != nullptr) {
        bodyBlock->ExecuteInOpenScopeInto(symbols, end);
    } else {
        body->ExecuteInto(symbols, end);
    }
    TValue& returnValue = *GetReturnValue();
    returnValue.Assign(std::move(end.value));
    result = returnValue;
}

void TScriptFunction::BindArguments(const std::vector<TValue>& arguments, TSymbolTable& symbols) {
    if (arguments.size() > parameters.size()) {
        RaiseScriptError("Too many aguments.");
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
    bodyBlock = dynamic_cast<TBlockStatement*>(body.get());
}
