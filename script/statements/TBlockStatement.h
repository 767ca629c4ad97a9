#pragma once

#include <memory>
#include <string>
#include <vector>

#include "script/statements/TStatement.h"

class TExpressionParser;
class TStatementParser;

// { statements }: runs its statements in order in a scope of its own, so
// that the variables declared in it die with it, also when an error leaves
// it. A block none of whose statements may declare into its scope does not
// open one (see TStatement::DeclaresInOpenScope): it would stay empty. It stops at the first statement that does not finish Normal and passes
// that result on; otherwise its result is its last statement's (Normal with
// the integer 0 when it is empty).
class TBlockStatement final : public TStatement {
public:
    // The parsers are not owned and must outlive the statement.
    TBlockStatement(TStatementParser& statements, TExpressionParser& expressions);
    ~TBlockStatement() override;

    [[nodiscard]] std::unique_ptr<TStatement> Clone() const override;
    // "{".
    [[nodiscard]] std::string GetKeyword() const override;
    // "{", statements, "}"; "'}' is expected." when the input ends first.
    void Parse(TTokenizer& tokens, TSymbolTable& symbols) override;
    TStatementResult Execute(TSymbolTable& symbols) override;
    void ExecuteInto(TSymbolTable& symbols, TStatementResult& out) override;
    void SetValueUnused() override;
    // ExecuteInto without the block's own scope: the statements declare
    // into the innermost scope of symbols, which the caller opened and
    // closes. For a function body, whose block would otherwise open a second
    // scope right inside the parameters' one, to no effect. Inline, so that
    // a function call runs its body's statements without a call of its own,
    // and an error unwinds through one frame less.
    void ExecuteInOpenScopeInto(TSymbolTable& symbols, TStatementResult& out);

    [[nodiscard]] const std::vector<std::unique_ptr<TStatement>>& GetStatements() const noexcept {
        return statements;
    }

private:
    // Notes the running statement's line in the run's call trace while an
    // error leaves the block (see TCallTrace); nothing on a normal way out.
    class TRunningNote {
    public:
        explicit TRunningNote(TSymbolTable& symbols) noexcept : symbols(symbols) {}
        [[gnu::always_inline]] ~TRunningNote() {
            if (running != nullptr) {
                NoteRunningLine(symbols, **running);
            }
        }
        TRunningNote(const TRunningNote&) = delete;
        TRunningNote& operator=(const TRunningNote&) = delete;

        // The element of the block's list that is running, not owned; null
        // once the block is left normally. The loop's own cursor, so that
        // keeping it costs nothing.
        const std::unique_ptr<TStatement>* running = nullptr;

    private:
        TSymbolTable& symbols;  // not owned
    };
    [[gnu::cold]] static void NoteRunningLine(TSymbolTable& symbols,
                                              const TStatement& running) noexcept;

    TStatementParser* parser;                             // not owned
    TExpressionParser* expressions;                       // not owned
    std::vector<std::unique_ptr<TStatement>> statements;  // owned, in source order
    bool ownScope = false;  // some statement may declare into the block's scope: open one
    // False: its scope, if it opens one, holds what it declares.
    [[nodiscard]] bool DeclaresInOpenScope() const override;
};

inline void TBlockStatement::ExecuteInOpenScopeInto(TSymbolTable& symbols,
                                                    TStatementResult& out) {
    if (statements.empty()) {
        SetNormal(out);
        return;
    }
    // Every statement writes its result over the one before; a result
    // other than Normal ends the block, and the last one is the block's.
    TRunningNote note(symbols);
    for (const std::unique_ptr<TStatement>& statement : statements) {
        note.running = &statement;
        statement->ExecuteInto(symbols, out);
        if (out.code != TCompletionCode::Normal) {
            break;
        }
    }
    note.running = nullptr;
}
