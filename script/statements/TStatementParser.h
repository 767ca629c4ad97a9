#pragma once

#include <memory>

#include "script/statements/TStatement.h"

namespace pelmar {

class TExpressionParser;
class TStatementFactory;
class TSymbolTable;
class TTokenizer;

// Reads one statement, choosing its class by the text of its first token: a
// keyword of the factory gives a clone of that statement, a type name a
// local declaration, anything else an expression statement.
//
// Statements contain statements (blocks, branches, loop bodies, try and
// catch parts), and parsing, running and destroying a tree recurse once per
// level. Nesting is therefore limited: a statement more than MaxNesting
// levels deep raises "Statement is too deeply nested." while it is parsed.
// The limit is far above what scripts write and low enough that the deepest
// tree, with an expression of the deepest kind the expression parser allows
// at its bottom, is parsed, run and destroyed within an ordinary 8 MB thread
// stack: a level costs a few hundred bytes (under a kilobyte in the
// sanitizer build), the deepest expression up to about two megabytes.
// Statements side by side cost no depth: a block keeps them in a list.
class TStatementParser {
public:
    static constexpr int MaxNesting = 500;

    // Neither is owned; both must outlive the parser. Calls
    // factory.Install(*this) once both are stored.
    TStatementParser(TStatementFactory& factory, TExpressionParser& expressions);
    TStatementParser(const TStatementParser&) = delete;
    TStatementParser& operator=(const TStatementParser&) = delete;

    // Slot 0.
    virtual ~TStatementParser();
    // Slot 1. The next statement, parsed; the caller owns it. When parsing
    // fails, everything built for it is destroyed and the error passes on.
    virtual std::unique_ptr<TStatement> Parse(TTokenizer& tokens, TSymbolTable& symbols);

    // The expression parser the statements parse their expressions with.
    [[nodiscard]] TExpressionParser& GetExpressionParser() const noexcept { return *expressions; }

private:
    // Counts one level of statement nesting while it lives.
    class TNestingGuard {
    public:
        explicit TNestingGuard(int& nesting);
        ~TNestingGuard() { --nesting; }
        TNestingGuard(const TNestingGuard&) = delete;
        TNestingGuard& operator=(const TNestingGuard&) = delete;

    private:
        int& nesting;  // the parser's counter, not owned
    };

    // The unparsed statement for what comes next, which stays unread, with
    // the line of its first token.
    [[nodiscard]] std::unique_ptr<TStatement> MakeStatement(TTokenizer& tokens,
                                                            TSymbolTable& symbols) const;

    TStatementFactory* factory;      // not owned
    TExpressionParser* expressions;  // not owned
    int nesting = 0;  // statements being parsed, one inside the other; 0 between parses
};

}  // namespace pelmar
