/*
 * Parses and runs the statements that steer a script's flow. Each Parse reads its own keyword and
 * punctuation and leaves nested statements and expressions to the two parsers; it has to come
 * before Execute, which uses the parts it stored. Break, continue and return act through the
 * completion code they hand back: if passes it on, and RunRounds, shared by while and for, decides
 * whether the loop continues. Clones get the parsers but none of the parsed parts.
 */
#include "script/statements/TControlStatements.h"

#include "script/core/TExpressionParser.h"
#include "script/core/TStepBudget.h"
#include "script/statements/StatementTokens.h"
#include "script/statements/TStatementParser.h"

namespace pelmar {

using statement_tokens::ReadExpected;
using statement_tokens::ReadIf;

namespace {

// "(" expression ")", the condition of if and while.
std::unique_ptr<TExpression> ParseCondition(TTokenizer& tokens, TSymbolTable& symbols,
                                            TExpressionParser& expressions) {
    ReadExpected(tokens, "(");
    std::unique_ptr<TExpression> condition = expressions.ParseExpression(tokens, symbols, -1);
    ReadExpected(tokens, ")");
    return condition;
}

// The rounds of a loop: a step of the budget, the condition and, while it
// holds, the body; after a round that goes on (also after continue), the
// step, if any. The result is the body's last, Normal after a break.
TStatementResult RunRounds(TExpression& condition, TStatement& body, TExpression* step,
                           TSymbolTable& symbols) {
    TStatementResult result;
    for (;;) {
        // Taken before the condition, so even a loop with an empty body pays for each round; a
        // body that runs three times costs four steps here, the last for the test that fails.
        TStepBudget::Take();
        if (!condition.Evaluate(symbols)->IsTrue()) {
            // Still the default result if the body never ran; otherwise the last round's, its code
            // already set to Normal below.
            return result;
        }
        result = body.Execute(symbols);
        switch (result.code) {
            case TCompletionCode::Return:
                return result;
            case TCompletionCode::Break:
                // The break is used up here: left as Break, the code would also end an enclosing
                // loop. The step is skipped.
                result.code = TCompletionCode::Normal;
                return result;
            default:
                // Normal and Continue both arrive here. The reset matters because this result is
                // returned once the condition fails, and a leftover Continue would make an
                // enclosing block stop early.
                result.code = TCompletionCode::Normal;
                break;
        }
        if (step != nullptr) {
            step->Evaluate(symbols);
        }
    }
}

}  // namespace

// TIfStatement

TIfStatement::TIfStatement(TStatementParser& statements, TExpressionParser& expressions)
    : parser(&statements), expressions(&expressions) {}

TIfStatement::~TIfStatement() = default;

std::unique_ptr<TStatement> TIfStatement::Clone() const {
    return std::make_unique<TIfStatement>(*parser, *expressions);
}

std::string TIfStatement::GetKeyword() const {
    return "if";
}

void TIfStatement::Parse(TTokenizer& tokens, TSymbolTable& symbols) {
    ReadExpected(tokens, "if");
    condition = ParseCondition(tokens, symbols, *expressions);
    thenStatement = parser->Parse(tokens, symbols);
    // The nested statement has been parsed in full by now, so in if (a) if (b) x; else y; the
    // inner if has already taken the else and the outer one finds none.
    if (ReadIf(tokens, "else")) {
        elseStatement = parser->Parse(tokens, symbols);
    }
}

TStatementResult TIfStatement::Execute(TSymbolTable& symbols) {
    if (condition->Evaluate(symbols)->IsTrue()) {
        return thenStatement->Execute(symbols);
    }
    if (elseStatement != nullptr) {
        return elseStatement->Execute(symbols);
    }
    return {};
}

// TWhileStatement

TWhileStatement::TWhileStatement(TStatementParser& statements, TExpressionParser& expressions)
    : parser(&statements), expressions(&expressions) {}

TWhileStatement::~TWhileStatement() = default;

std::unique_ptr<TStatement> TWhileStatement::Clone() const {
    return std::make_unique<TWhileStatement>(*parser, *expressions);
}

std::string TWhileStatement::GetKeyword() const {
    return "while";
}

void TWhileStatement::Parse(TTokenizer& tokens, TSymbolTable& symbols) {
    ReadExpected(tokens, "while");
    condition = ParseCondition(tokens, symbols, *expressions);
    body = parser->Parse(tokens, symbols);
}

TStatementResult TWhileStatement::Execute(TSymbolTable& symbols) {
    return RunRounds(*condition, *body, nullptr, symbols);
}

// TForStatement

TForStatement::TForStatement(TStatementParser& statements, TExpressionParser& expressions)
    : parser(&statements), expressions(&expressions) {}

TForStatement::~TForStatement() = default;

std::unique_ptr<TStatement> TForStatement::Clone() const {
    return std::make_unique<TForStatement>(*parser, *expressions);
}

std::string TForStatement::GetKeyword() const {
    return "for";
}

void TForStatement::Parse(TTokenizer& tokens, TSymbolTable& symbols) {
    ReadExpected(tokens, "for");
    ReadExpected(tokens, "(");
    // Consumes its own terminator, which is why no semicolon is expected between it and the
    // condition.
    initial = parser->Parse(tokens, symbols);
    condition = expressions->ParseExpression(tokens, symbols, -1);
    ReadExpected(tokens, ";");
    step = expressions->ParseExpression(tokens, symbols, -1);
    ReadExpected(tokens, ")");
    body = parser->Parse(tokens, symbols);
}

TStatementResult TForStatement::Execute(TSymbolTable& symbols) {
    // Opened before the first clause, so that a variable declared there is visible to the
    // condition, the body and the step; one scope serves all the rounds.
    const TScopeGuard scope(symbols);
    // The first clause's result, whatever it is, is not the loop's.
    (void)initial->Execute(symbols);
    return RunRounds(*condition, *body, step.get(), symbols);
}

// TBreakStatement

TBreakStatement::TBreakStatement() = default;

TBreakStatement::~TBreakStatement() = default;

std::unique_ptr<TStatement> TBreakStatement::Clone() const {
    return std::make_unique<TBreakStatement>();
}

std::string TBreakStatement::GetKeyword() const {
    return "break";
}

void TBreakStatement::Parse(TTokenizer& tokens, TSymbolTable& /*symbols*/) {
    ReadExpected(tokens, "break");
    ReadExpected(tokens, ";");
}

TStatementResult TBreakStatement::Execute(TSymbolTable& /*symbols*/) {
    // Travels up through enclosing blocks and ifs until RunRounds of the nearest loop turns it
    // into Normal.
    return {TCompletionCode::Break, TValue(0)};
}

// TContinueStatement

TContinueStatement::TContinueStatement() = default;

TContinueStatement::~TContinueStatement() = default;

std::unique_ptr<TStatement> TContinueStatement::Clone() const {
    return std::make_unique<TContinueStatement>();
}

std::string TContinueStatement::GetKeyword() const {
    return "continue";
}

void TContinueStatement::Parse(TTokenizer& tokens, TSymbolTable& /*symbols*/) {
    ReadExpected(tokens, "continue");
    ReadExpected(tokens, ";");
}

TStatementResult TContinueStatement::Execute(TSymbolTable& /*symbols*/) {
    // Ends the enclosing blocks up to the nearest loop, as Break does, but there the step and the
    // condition follow.
    return {TCompletionCode::Continue, TValue(0)};
}

// TReturnStatement

TReturnStatement::TReturnStatement(TExpressionParser& expressions) : expressions(&expressions) {}

TReturnStatement::~TReturnStatement() = default;

std::unique_ptr<TStatement> TReturnStatement::Clone() const {
    return std::make_unique<TReturnStatement>(*expressions);
}

std::string TReturnStatement::GetKeyword() const {
    return "return";
}

void TReturnStatement::Parse(TTokenizer& tokens, TSymbolTable& symbols) {
    ReadExpected(tokens, "return");
    // A bare return leaves expression null, which Execute answers with the integer 0.
    if (ReadIf(tokens, ";")) {
        return;
    }
    expression = expressions->ParseExpression(tokens, symbols, -1);
    ReadExpected(tokens, ";");
}

TStatementResult TReturnStatement::Execute(TSymbolTable& symbols) {
    if (expression == nullptr) {
        return {TCompletionCode::Return, TValue(0)};
    }
    return {TCompletionCode::Return, *expression->Evaluate(symbols)};
}

// Where statements declare

bool TIfStatement::DeclaresInOpenScope() const {
    // Needs a parsed statement: thenStatement is dereferenced without a test, while elseStatement
    // may be null. One declaring branch is enough, whether or not it is the one that runs.
    return thenStatement->DeclaresInOpenScope() ||
           (elseStatement != nullptr && elseStatement->DeclaresInOpenScope());
}

bool TWhileStatement::DeclaresInOpenScope() const {
    return body->DeclaresInOpenScope();
}

bool TForStatement::DeclaresInOpenScope() const {
    // Holds for a body that is a bare declaration too, since Execute runs it inside the loop's
    // scope.
    return false;
}

bool TBreakStatement::DeclaresInOpenScope() const {
    return false;
}

bool TContinueStatement::DeclaresInOpenScope() const {
    return false;
}

bool TReturnStatement::DeclaresInOpenScope() const {
    return false;
}

}  // namespace pelmar
