#include "script/core/TExpressionParser.h"

#include <string>
#include <utility>

#include "script/core/TOperatorTable.h"
#include "script/core/TScriptException.h"
#include "script/core/TSymbolTable.h"
#include "script/front/TTokenizer.h"

namespace pelmar {

// The parser recurses through ParseExpression, ParseUnary, ParsePrimary,
// ParsePostfix, ParseFunctionCall and ParseArgumentList once per nesting
// level. The token work, with its temporaries (token copies, texts, values),
// is done in the helpers below, kept out of line so that it does not swell
// the recursive frames: a level then costs a few hundred bytes of stack.
namespace {

[[noreturn, gnu::noinline]] void RaiseTooDeep() {
    RaiseScriptError("Expression is too deeply nested.");
}

// The binary operator that comes next, unread, if its priority is at most
// limit; its priority goes to priority.
[[gnu::noinline]] std::unique_ptr<TOperator> NextBinary(const TOperatorTable& table,
                                                        TTokenizer& tokens, int limit,
                                                        int& priority) {
    const std::string text = tokens.PeekToken(1).GetText();
    priority = table.PriorityOf(text);
    if (priority < table.MinPriority() || priority > limit) {
        return nullptr;
    }
    return table.CreateBinary(text);
}

// The prefix operator that comes next, unread, or null.
[[gnu::noinline]] std::unique_ptr<TOperator> NextUnary(const TOperatorTable& table,
                                                       TTokenizer& tokens) {
    return table.CreateUnary(tokens.PeekToken(1).GetText());
}

// Reads a token that must have the text.
[[gnu::noinline]] void ReadExpected(TTokenizer& tokens, const char* text) {
    tokens.GetToken().Expect(text);
}

// Reads the next token if it has the text.
[[gnu::noinline]] bool ReadIf(TTokenizer& tokens, const char* text) {
    const TToken token = tokens.GetToken();
    if (token == text) {
        return true;
    }
    tokens.UngetToken(token);
    return false;
}

// Reads what follows an argument: true for ")", nothing for ",", else the
// expectation error for ",".
[[gnu::noinline]] bool ReadListEnd(TTokenizer& tokens) {
    const TToken token = tokens.GetToken();
    if (token == ")") {
        return true;
    }
    token.Expect(",");
    return false;
}

// Reads a name and gives its id, and its source line in line; an
// identifier, else the message.
[[gnu::noinline]] int ReadName(TTokenizer& tokens, TSymbolTable& symbols, const char* message,
                               int& line) {
    const TToken name = tokens.GetToken();
    if (!name.IsIdentifier()) {
        RaiseScriptError(message);
    }
    line = name.GetLine();
    return symbols.IdOf(name.GetText());
}

enum class TPrimaryKind {
    Parenthesis,  // "(" was read
    Call,         // a function name comes next, unread
    Operand,      // the operand was read and built
};

// Reads the start of a primary and builds it when it is a single token.
[[gnu::noinline]] TPrimaryKind ReadPrimary(TTokenizer& tokens, TSymbolTable& symbols,
                                           std::unique_ptr<TExpression>& node) {
    TToken token = tokens.GetToken();
    const std::string text = token.GetText();
    if (text == "(") {
        return TPrimaryKind::Parenthesis;
    }
    if (symbols.IsTypeName(text)) {
        // Before identifiers: a class name is never a variable.
        node = std::make_unique<TTypeNameNode>(text);
    } else if (token.IsIdentifier()) {
        if (tokens.PeekToken(1) == "(") {
            tokens.UngetToken(token);
            return TPrimaryKind::Call;
        }
        node = std::make_unique<TVariableNode>(symbols.IdOf(text), text);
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
    return TPrimaryKind::Operand;
}

enum class TMethodStep {
    None,     // no "." or "->" follows
    Dot,      // "." and a method name were read
    Through,  // "->" and a method name were read
};

// Reads "." or "->" and the method name after it, if one comes next; the
// name's id goes to id, its line to line.
[[gnu::noinline]] TMethodStep ReadMethodStep(TTokenizer& tokens, TSymbolTable& symbols, int& id,
                                             int& line) {
    const TToken separator = tokens.PeekToken(1);
    const bool through = separator == "->";
    if (!through && separator != ".") {
        return TMethodStep::None;
    }
    tokens.GetToken();
    id = ReadName(tokens, symbols, "Method name is expected.", line);
    return through ? TMethodStep::Through : TMethodStep::Dot;
}

// The node of a method call on object; through a pointer, object is
// dereferenced first: p->m(...) is (*p).m(...).
[[gnu::noinline]] std::unique_ptr<TExpression> MakeMethodCall(
    std::unique_ptr<TExpression> object, TMethodStep step, int id, std::string name,
    std::vector<std::unique_ptr<TExpression>> arguments, int line) {
    if (step == TMethodStep::Through) {
        object = std::make_unique<TOperatorNode>(std::make_unique<TOperatorDereference>(),
                                                 std::move(object));
    }
    return std::make_unique<TMethodCallNode>(std::move(object), id, std::move(name),
                                             std::move(arguments), line);
}

[[gnu::noinline]] std::unique_ptr<TExpression> MakeOperatorNode(
    std::unique_ptr<TOperator> op, std::unique_ptr<TExpression> left,
    std::unique_ptr<TExpression> right) {
    return std::make_unique<TOperatorNode>(std::move(op), std::move(left), std::move(right));
}

}  // namespace

TExpressionParser::TNestingGuard::TNestingGuard(int& nesting) : nesting(nesting) {
    if (nesting >= MaxNesting) {
        RaiseTooDeep();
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
    int found = 0;
    while (std::unique_ptr<TOperator> op = NextBinary(*table, tokens, priority, found)) {
        op->ParseOperands(tokens, *this, symbols);
        const int rightPriority = op->IsLeftAssociative() ? found - 1 : found;
        std::unique_ptr<TExpression> right = ParseExpression(tokens, symbols, rightPriority);
        left = MakeOperatorNode(std::move(op), std::move(left), std::move(right));
    }
    return left;
}

std::vector<std::unique_ptr<TExpression>> TExpressionParser::ParseArgumentList(
    TTokenizer& tokens, TSymbolTable& symbols) {
    ReadExpected(tokens, "(");
    std::vector<std::unique_ptr<TExpression>> arguments;
    if (ReadIf(tokens, ")")) {
        return arguments;
    }
    do {
        arguments.push_back(ParseExpression(tokens, symbols, -1));
    } while (!ReadListEnd(tokens));
    return arguments;
}

std::unique_ptr<TExpression> TExpressionParser::ParseUnary(TTokenizer& tokens,
                                                           TSymbolTable& symbols) {
    std::unique_ptr<TOperator> op = NextUnary(*table, tokens);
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
    std::unique_ptr<TExpression> node;
    switch (ReadPrimary(tokens, symbols, node)) {
        case TPrimaryKind::Parenthesis:
            // The parentheses leave no node of their own.
            node = ParseExpression(tokens, symbols, -1);
            ReadExpected(tokens, ")");
            break;
        case TPrimaryKind::Call:
            node = ParseFunctionCall(tokens, symbols);
            break;
        case TPrimaryKind::Operand:
            break;
    }
    return ParsePostfix(std::move(node), tokens, symbols);
}

std::unique_ptr<TExpression> TExpressionParser::ParsePostfix(std::unique_ptr<TExpression> operand,
                                                             TTokenizer& tokens,
                                                             TSymbolTable& symbols) {
    // A loop, not recursion: chains of calls may be long.
    int id = 0;
    int line = 0;
    while (true) {
        const TMethodStep step = ReadMethodStep(tokens, symbols, id, line);
        if (step == TMethodStep::None) {
            return operand;
        }
        operand = MakeMethodCall(std::move(operand), step, id, symbols.NameOf(id),
                                 ParseArgumentList(tokens, symbols), line);
    }
}

std::unique_ptr<TExpression> TExpressionParser::ParseFunctionCall(TTokenizer& tokens,
                                                                  TSymbolTable& symbols) {
    int line = 0;
    const int id = ReadName(tokens, symbols, "Function name is expected.", line);
    std::vector<std::unique_ptr<TExpression>> arguments = ParseArgumentList(tokens, symbols);
    return std::make_unique<TFunctionCallNode>(id, symbols.NameOf(id), std::move(arguments), line);
}

}  // namespace pelmar
