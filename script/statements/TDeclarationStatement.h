#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "script/core/TExpression.h"
#include "script/core/TValue.h"
#include "script/statements/TStatement.h"

namespace pelmar {

class TExpressionParser;

// One variable: type-name { "*" } identifier [ "=" expression | "(" arguments
// ")" ] terminator. Each execution declares a new variable in the innermost
// scope, hiding older ones of the same name until that scope closes.
//
// The value template is made from the type name while parsing (a null
// pointer value when stars follow the type). A class type therefore makes
// its one instance then: every execution binds its new variable to that same
// object, whose state carries over (a Vector declared in a loop body keeps
// what earlier rounds pushed).
//
// The initial value is evaluated and converted to the template's kind
// before the variable is declared, so «int x = x + 1;» reads an outer x. An argument list is
// evaluated after the declaration, so «int y(y);» reads the new y: an object variable hands the
// values to the object's Construct, any other takes one value by assignment.
//
// In a block only ";" ends a declaration (so «int a, b;» is badly
// terminated); a function's parameters are declarations ended by "," or ")",
// and Terminator tells which one ended each.
class TDeclarationStatement final : public TStatement {
public:
    // Ended by ";". The parser is not owned and must outlive the statement.
    explicit TDeclarationStatement(TExpressionParser& expressions);
    // Ended by any of the texts, which are copied.
    TDeclarationStatement(TExpressionParser& expressions, const std::set<std::string>& terminators);
    ~TDeclarationStatement() override;

    // A new declaration ended by ";".
    [[nodiscard]] std::unique_ptr<TStatement> Clone() const override;
    // Empty: the statement parser makes declarations itself.
    [[nodiscard]] std::string GetKeyword() const override;
    // Errors: "Type name is exptected.", "Identifier is expected.", "Badly
    // terminated declaration", and those of the expressions.
    void Parse(TTokenizer& tokens, TSymbolTable& symbols) override;
    // Declares the variable; Normal with a copy of its value. Raises "Too
    // many initial-value arguments." for more than one argument to a
    // variable that holds no object (the variable stays declared until its
    // scope closes).
    TStatementResult Execute(TSymbolTable& symbols) override;
    // What Execute does, giving the new variable itself (a function binds
    // its argument to it).
    TValue* DeclareVariable(TSymbolTable& symbols);
    // DeclareVariable, then Assign(argument) to the variable: how a function
    // binds an argument to its parameter. In one step (the variable made as
    // a copy of the argument) where nothing can tell: no default value or
    // argument list to evaluate, and an argument of the variable's own kind,
    // integer, floating or string (an object or pointer would give its
    // object the parameter's name, which declaring the template does not).
    TValue* DeclareArgument(TSymbolTable& symbols, const TValue& argument);
    // The interned id of the variable's name; set by Parse.
    [[nodiscard]] virtual int VariableId() const;
    // The text of the token that ended the declaration; set by Parse.
    [[nodiscard]] virtual std::string Terminator() const;

    // The parts, for the execution form: what the variable starts from, the
    // expression after "=" (null without one) and the parenthesised list.
    [[nodiscard]] const TValue& GetTemplate() const noexcept { return *valueTemplate; }
    [[nodiscard]] const TExpression* GetInitialValue() const noexcept { return initialValue.get(); }
    [[nodiscard]] const std::vector<std::unique_ptr<TExpression>>& GetArguments() const noexcept {
        return arguments;
    }

private:
    int variableId = 0;                         // interned name of the variable
    std::unique_ptr<TValue> valueTemplate;      // owned; what the variable starts from
    std::unique_ptr<TExpression> initialValue;  // owned; the expression after "=", or null
    std::vector<std::unique_ptr<TExpression>> arguments;  // owned; the parenthesised list
    TExpressionParser* expressions;                       // not owned
    std::set<std::string> terminators;                    // texts that may end the declaration
    std::string terminator;                               // the text that did end it
};

}  // namespace pelmar
