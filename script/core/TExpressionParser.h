#pragma once

#include <memory>
#include <vector>

#include "script/core/TExpression.h"

namespace pelmar {

class TOperatorTable;
class TSymbolTable;
class TTokenizer;

// Turns the tokens of one expression into a tree, by precedence climbing
// over the operator table's priorities. Prefix operators bind tighter than
// every binary operator; "." and "->" method calls bind tighter still. An
// expression ends at the first token that cannot continue it, which is left
// unread for the caller. Names are interned to ids here and resolved only
// when the tree is evaluated.
//
// The trees returned belong to the caller. When parsing fails, everything
// built so far is destroyed on the way out (it is held by unique_ptr only).
//
// Nesting is limited, so that no expression, however written, can exhaust
// the stack while it is parsed, evaluated or destroyed: more than
// MaxNesting nested parts (each parenthesised expression, argument, prefix
// operator and right operand of a binary operator is one level inside its
// surroundings) or a tree taller than TExpression::MaxHeight (long
// method-call chains) raise "Expression is too deeply nested.". Chains of a
// left-associative operator (1+1+...+1) are not limited: they are parsed,
// evaluated, printed and destroyed link by link, without recursion.
class TExpressionParser {
public:
    static constexpr int MaxNesting = 1000;

    // The table is not owned and must outlive the parser.
    explicit TExpressionParser(TOperatorTable* table);
    TExpressionParser(const TExpressionParser&) = delete;
    TExpressionParser& operator=(const TExpressionParser&) = delete;

    // Slot 0.
    virtual ~TExpressionParser();
    // Slot 1. An expression whose binary operators have at most the given
    // priority; -1 for a whole expression.
    virtual std::unique_ptr<TExpression> ParseExpression(TTokenizer& tokens, TSymbolTable& symbols,
                                                         int priority);
    // Slot 2. "(" expressions separated by "," ")".
    virtual std::vector<std::unique_ptr<TExpression>> ParseArgumentList(TTokenizer& tokens,
                                                                        TSymbolTable& symbols);
    // Slot 3. Prefix operators followed by a primary.
    virtual std::unique_ptr<TExpression> ParseUnary(TTokenizer& tokens, TSymbolTable& symbols);
    // Slot 4. One operand with its method-call suffixes: a parenthesised
    // expression, a type name, a call, a variable or a literal.
    virtual std::unique_ptr<TExpression> ParsePrimary(TTokenizer& tokens, TSymbolTable& symbols);
    // Slot 5. The "." and "->" method calls after an operand; they chain to
    // the left («a.b().c()» calls c on the result of a.b()).
    virtual std::unique_ptr<TExpression> ParsePostfix(std::unique_ptr<TExpression> operand,
                                                      TTokenizer& tokens, TSymbolTable& symbols);
    // Slot 6. A function name and its argument list.
    virtual std::unique_ptr<TExpression> ParseFunctionCall(TTokenizer& tokens,
                                                           TSymbolTable& symbols);

private:
    // Counts one level of nesting while it lives.
    class TNestingGuard {
    public:
        explicit TNestingGuard(int& nesting);
        ~TNestingGuard() { --nesting; }
        TNestingGuard(const TNestingGuard&) = delete;
        TNestingGuard& operator=(const TNestingGuard&) = delete;

    private:
        int& nesting;  // the parser's counter, not owned
    };

    TOperatorTable* table;  // not owned
    int nesting = 0;        // levels of the parse in progress; 0 between parses
};

}  // namespace pelmar
