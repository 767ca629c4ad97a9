#include "script/core/TExpressionParser.h"

#include <string>
#include <utility>

#include "script/core/TOperatorTable.h"
#include "script/core/TScriptException.h"
#include "script/core/TSymbolTable.h"
#include "script/front/TTokenizer.h"

TExpressionParser::TNestingGuard::TNestingGuard(int& nesting) : nesting(nesting) {
    if (nesting >= MaxNesting) {
        RaiseScriptError("Expression is too deeply nested.");
    }
    ++nesting;
}

TExpressionParser::TExpressionParser(TOperatorTable* table) : table(table) {}

TExpressionParser::~TExpressionParser() = default;

// Precedence climbing: operators of priority at most p are taken in a loop.
// A left-associative operator of priority q takes a right operand of
// priorities below q, so «a - b - c» is «(a - b) - c»; a right-associative
// one takes a right operand of priorities up to q itself, so «a = b = c» is
// «a = (b = c)». The loop builds left-associative chains without recursion;
// their height is limited by the nodes themselves.
std::unique_ptr<TExpression> TExpressionParser::ParseExpression(TTokenizer& tokens,
                                                                TSymbolTable& symbols,
                                                                int priority) {
    const TNestingGuard level(nesting);
    if (priority < 0) {
        priority = table->MaxPriority();
    } else if (priority < table->MinPriority()) {
        return ParseUnary(tokens, symbols);
    }
    std::unique_ptr<TExpression> left = ParseUnary(tokens, symbols);
    while (true) {
        const std::string text = tokens.PeekToken(1).GetText();
        const int found = table->PriorityOf(text);
        if (found < table->MinPriority() || found > priority) {
            return left;
        }
        std::unique_ptr<TOperator> op = table->CreateBinary(text);
        if (op == nullptr) {
            return left;
        }
        op->ParseOperands(tokens, *this, symbols);
        const int rightPriority = op->IsLeftAssociative() ? found - 1 : found;
        std::unique_ptr<TExpression> right = ParseExpression(tokens, symbols, rightPriority);
        left = std::make_unique<TOperatorNode>(std::move(op), std::move(left), std::move(right));
    }
}

std::vector<std::unique_ptr<TExpression>> TExpressionParser::ParseArgumentList(
    TTokenizer& tokens, TSymbolTable& symbols) {
    tokens.GetToken().Expect("(");
    std::vector<std::unique_ptr<TExpression>> arguments;
    TToken token = tokens.GetToken();
    if (token == ")") {
        return arguments;
    }
    tokens.UngetToken(token);
    while (true) {
        arguments.push_back(ParseExpression(tokens, symbols, -1));
        token = tokens.GetToken();
        if (token == ")") {
            return arguments;
        }
        token.Expect(",");
    }
}

std::unique_ptr<TExpression> TExpressionParser::ParseUnary(TTokenizer& tokens,
                                                           TSymbolTable& symbols) {
    std::unique_ptr<TOperator> op = table->CreateUnary(tokens.PeekToken(1).GetText());
    if (op == nullptr) {
        return ParsePrimary(tokens, symbols);
    }
    const TNestingGuard level(nesting);
    op->ParseOperands(tokens, *this, symbols);
    std::unique_ptr<TExpression> operand = ParseUnary(tokens, symbols);
    return std::make_unique<TOperatorNode>(std::move(op), std::move(operand));
}

std::unique_ptr<TExpression> TExpressionParser::ParsePrimary(TTokenizer& tokens,
                                                             TSymbolTable& symbols) {
    TToken token = tokens.GetToken();
    const std::string text = token.GetText();
    std::unique_ptr<TExpression> node;
    if (text == "(") {
        // The parentheses leave no node of their own.
        node = ParseExpression(tokens, symbols, -1);
        tokens.GetToken().Expect(")");
    } else if (symbols.IsTypeName(text)) {
        // Before identifiers: a class name is never a variable.
        node = std::make_unique<TTypeNameNode>(text);
    } else if (token.IsIdentifier()) {
        if (tokens.PeekToken(1) == "(") {
            tokens.UngetToken(token);
            node = ParseFunctionCall(tokens, symbols);
        } else {
            node = std::make_unique<TVariableNode>(symbols.IdOf(text));
        }
    } else if (token.IsInteger()) {
        node = std::make_unique<TLiteralNode>(TValue(token.AsInteger()));
    } else if (token.IsFloating()) {
        node = std::make_unique<TLiteralNode>(TValue(token.AsFloating()));
    } else if (token.IsQuote()) {
        token.StripQuotes();
        node = std::make_unique<TLiteralNode>(TValue(token.GetText()));
    } else {
        RaiseNotAllowedHere(text);
    }
    return ParsePostfix(std::move(node), tokens, symbols);
}

std::unique_ptr<TExpression> TExpressionParser::ParsePostfix(std::unique_ptr<TExpression> operand,
                                                             TTokenizer& tokens,
                                                             TSymbolTable& symbols) {
    // A loop, not recursion: chains of calls may be long.
    while (true) {
        const TToken separator = tokens.PeekToken(1);
        const bool throughPointer = separator == "->";
        if (!throughPointer && separator != ".") {
            return operand;
        }
        tokens.GetToken();
        if (throughPointer) {
            // p->m(...) is (*p).m(...).
            operand = std::make_unique<TOperatorNode>(std::make_unique<TOperatorDereference>(),
                                                      std::move(operand));
        }
        const TToken name = tokens.GetToken();
        if (!name.IsIdentifier()) {
            RaiseScriptError("Method name is expected.");
        }
        const int id = symbols.IdOf(name.GetText());
        std::vector<std::unique_ptr<TExpression>> arguments = ParseArgumentList(tokens, symbols);
        operand = std::make_unique<TMethodCallNode>(std::move(operand), id, std::move(arguments));
    }
}

std::unique_ptr<TExpression> TExpressionParser::ParseFunctionCall(TTokenizer& tokens,
                                                                  TSymbolTable& symbols) {
    const TToken name = tokens.GetToken();
    if (!name.IsIdentifier()) {
        RaiseScriptError("Function name is expected.");
    }
    const int id = symbols.IdOf(name.GetText());
    std::vector<std::unique_ptr<TExpression>> arguments = ParseArgumentList(tokens, symbols);
    return std::make_unique<TFunctionCallNode>(id, std::move(arguments));
}
