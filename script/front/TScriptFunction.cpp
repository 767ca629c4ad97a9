#include "script/front/TScriptFunction.h"

#include <set>
#include <string>
#include <utility>

#include "platform/Stack.h"
#include "script/core/TCallTrace.h"
#include "script/core/TScriptException.h"
#include "script/core/TStepBudget.h"
#include "script/core/TSymbolTable.h"
#include "script/front/TTokenizer.h"
#include "script/statements/TBlockStatement.h"
#include "script/statements/TDeclarationStatement.h"
#include "script/statements/TExecutionForm.h"
#include "script/statements/TStatement.h"
#include "script/statements/TStatementParser.h"

namespace {

// The texts that end a parameter's declaration.
const std::set<std::string>& ParameterTerminators() {
    static const std::set<std::string> terminators = {",", ")"};
    return terminators;
}

}  // namespace

void TScriptFunction::LeaveOnError(TSymbolTable& symbols) const noexcept {
    symbols.GetTrace().LeaveFunction(Name(), definitionLine);
}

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
    definitionLine = token.GetLine();
    // 5. and 6.
    ParseParameters(tokens, symbols);
    SetBody(statements->Parse(tokens, symbols));
    if (GetEvaluator() == TEvaluator::ExecutionForm) {
        form = TExecutionForm::Lower(parameters, *body);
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
    if (form != nullptr) {
        // The scope stays empty: the locals live in the call's frame.
        RunForm(arguments, symbols, result);
        return;
    }
    Run(arguments, symbols, result);
}

void TScriptFunction::CallFrom(const std::vector<TValue>& arguments, TSymbolTable& caller,
                               TValue& result) {
    EnterCall();
    // The environment's table sees the caller's globals and nothing else.
    const TCallEnvironment environment(caller);
    if (form != nullptr) {
        RunForm(arguments, environment.Table(), result);
        return;
    }
    Run(arguments, environment.Table(), result);
}

void TScriptFunction::Invoke(std::span<const TValue> arguments, TSymbolTable& globals,
                             TValue& result) {
    if (form == nullptr) {
        TFunction::Invoke(arguments, globals, result);
        return;
    }
    EnterCall();
    RunForm(arguments, globals, result);
}

void TScriptFunction::RunForm(std::span<const TValue> arguments, TSymbolTable& globals,
                              TValue& result) {
    TExecutionForm::TActivation activation(*form, globals);
    // Too many arguments is the caller's error: the call has not begun.
    CheckArgumentCount(arguments.size());
    TErrorNote frame([&globals, this] { LeaveOnError(globals); });
    TStatementResult end;
    form->Run(activation, arguments, end);
    // The declared kind's value, converted from the body's.
    result = *GetReturnValue();
    result.Assign(std::move(end.value));
    frame.Disarm();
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
    // Too many arguments is the caller's error: the call has not begun.
    CheckArgumentCount(arguments.size());
    // The call is recorded in the run's trace while an error leaves it.
    TErrorNote frame([&symbols, this] { LeaveOnError(symbols); });
    BindArguments(arguments, symbols);
    TStatementResult end;
    if (bodyBlock != nullptr) {
        bodyBlock->ExecuteInOpenScopeInto(symbols, end);
    } else {
        body->ExecuteInto(symbols, end);
    }
    TValue& returnValue = *GetReturnValue();
    returnValue.Assign(std::move(end.value));
    frame.Disarm();
    result = returnValue;
}

inline void TScriptFunction::CheckArgumentCount(std::size_t count) const {
    if (count > parameters.size()) [[unlikely]] {
        RaiseTooManyArguments(count);
    }
}

void TScriptFunction::RaiseTooManyArguments(std::size_t count) const {
    const auto counted = [](std::size_t n, const char* word) {
        return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
    };
    RaiseScriptErrorWithDetail("Too many aguments.", "  " + QuotedText(Name()) + "() takes " +
                                                         counted(parameters.size(), "parameter") +
                                                         ", called with " +
                                                         counted(count, "argument") + "\n");
}

void TScriptFunction::BindArguments(const std::vector<TValue>& arguments, TSymbolTable& symbols) {
    CheckArgumentCount(arguments.size());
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
