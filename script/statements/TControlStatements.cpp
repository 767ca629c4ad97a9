/*
 * Parses and runs the branching, looping and jumping statements. Break, continue and return do not
 * unwind the stack: they leave a completion code in the result slot the caller passed down, and
 * enclosing statements hand it outward until a loop absorbs it or, for return, lets it through.
 * Both loops share one round function, so they treat the step budget, the condition and the codes
 * alike. Clone copies only the parser pointers, so a clone has to be parsed before it can run:
 * execution uses the parts without null checks.
 */
#include "script/statements/TControlStatements.h"

#include "script/core/TExpressionParser.h"
#include "script/core/TStepBudget.h"
#include "script/statements/StatementTokens.h"
#include "script/statements/TStatementParser.h"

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

// One round of a loop: a step of the budget, the condition and, when it
// holds, the body. True when the loop goes on; false when it ends (the
// condition false, break or return), with out as the loop's result. A round
// that ends with continue goes on like one that ends normally.
bool RunRound(TExpression& condition, TStatement& body, TSymbolTable& symbols,
              TStatementResult& out) {
    // Taken before the test, so even a loop with an empty body pays for each round. The failing
    // test costs a step as well: a loop whose body runs three times comes through here four times.
    TStepBudget::Take();
    if (!condition.Evaluate(symbols)->IsTrue()) {
        // The slot is left alone, so it still holds the previous round's result, or what the loop
        // put there before its first round.
        return false;
    }
    body.ExecuteInto(symbols, out);
    switch (out.code) {
        case TCompletionCode::Return:
            // The code stays Return, so the blocks and loops around this one stop as well.
            return false;
        case TCompletionCode::Break:
            // Only the code changes. The value remains the 0 that the break stored, so a body that
            // computes 5 and then breaks gives the loop 0, not 5.
            out.code = TCompletionCode::Normal;
            return false;
        default:
            // Continue has to be cleared here: if the next test fails, this is the loop's final
            // result, and a leftover Continue would cut short the block around the loop.
            out.code = TCompletionCode::Normal;
            return true;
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
    // The then statement has been read completely by now, so a nested if has had the first chance
    // at the else: in "if (a) if (b) x; else y;" the inner one takes it.
    if (ReadIf(tokens, "else")) {
        elseStatement = parser->Parse(tokens, symbols);
    }
}

TStatementResult TIfStatement::Execute(TSymbolTable& symbols) {
    return ResultOf(*this, symbols);
}

void TIfStatement::ExecuteInto(TSymbolTable& symbols, TStatementResult& out) {
    if (condition->Evaluate(symbols)->IsTrue()) {
        thenStatement->ExecuteInto(symbols, out);
    } else if (elseStatement != nullptr) {
        elseStatement->ExecuteInto(symbols, out);
    } else {
        // The slot may still hold the preceding statement's result, which would otherwise pass for
        // this one's.
        SetNormal(out);
    }
}

// Which branch runs is known only at execution, so both are told. The null checks allow for a
// missing else and for a call before parsing.
void TIfStatement::SetValueUnused() {
    if (thenStatement != nullptr) {
        thenStatement->SetValueUnused();
    }
    if (elseStatement != nullptr) {
        elseStatement->SetValueUnused();
    }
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
    return ResultOf(*this, symbols);
}

void TWhileStatement::ExecuteInto(TSymbolTable& symbols, TStatementResult& out) {
    SetNormal(out);  // the result when the body never runs
    while (RunRound(*condition, *body, symbols, out)) {
    }
}

void TWhileStatement::SetValueUnused() {
    if (body != nullptr) {
        body->SetValueUnused();
    }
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
    // This call also consumes the first semicolon, as part of the clause's own statement; only the
    // one after the condition is read explicitly below.
    initial = parser->Parse(tokens, symbols);
    initial->SetValueUnused();
    condition = expressions->ParseExpression(tokens, symbols, -1);
    ReadExpected(tokens, ";");
    step = expressions->ParseExpression(tokens, symbols, -1);
    ReadExpected(tokens, ")");
    body = parser->Parse(tokens, symbols);
}

TStatementResult TForStatement::Execute(TSymbolTable& symbols) {
    return ResultOf(*this, symbols);
}

void TForStatement::ExecuteInto(TSymbolTable& symbols, TStatementResult& out) {
    // Opened once, before the first clause, so that its variable is seen by the condition, the
    // body and the step and keeps its value from round to round. The guard also closes the scope
    // when a return or an error ends the loop.
    const TScopeGuard scope(symbols);
    // The first clause's result, whatever it is, is not the loop's.
    initial->ExecuteInto(symbols, out);
    // This must follow the first clause, which writes to the same slot: a loop that starts with i
    // = 7 and never runs its body would otherwise answer with that clause's result.
    SetNormal(out);
    // The step runs after every round that goes on, continue included,
    // before the condition is tested again.
    while (RunRound(*condition, *body, symbols, out)) {
        // Skipped after a break or a return: a counter that goes 0, 1, 2 and breaks at 2 is still
        // 2 when the loop ends.
        step->Evaluate(symbols);
    }
}

// The first clause was already marked while parsing, which leaves only the body.
void TForStatement::SetValueUnused() {
    if (body != nullptr) {
        body->SetValueUnused();
    }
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

TStatementResult TBreakStatement::Execute(TSymbolTable& symbols) {
    return ResultOf(*this, symbols);
}

// Storing 0 replaces the value of the statement before the break, because the enclosing loop
// resets the code but not the value.
void TBreakStatement::ExecuteInto(TSymbolTable& /*symbols*/, TStatementResult& out) {
    out.code = TCompletionCode::Break;
    out.value.StoreInteger(0);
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

TStatementResult TContinueStatement::Execute(TSymbolTable& symbols) {
    return ResultOf(*this, symbols);
}

// If the condition fails right after this round, the 0 stored here becomes the loop's value.
void TContinueStatement::ExecuteInto(TSymbolTable& /*symbols*/, TStatementResult& out) {
    out.code = TCompletionCode::Continue;
    out.value.StoreInteger(0);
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
    // For a bare return the expression stays null, which is what ExecuteInto tests.
    if (ReadIf(tokens, ";")) {
        return;
    }
    expression = expressions->ParseExpression(tokens, symbols, -1);
    ReadExpected(tokens, ";");
}

TStatementResult TReturnStatement::Execute(TSymbolTable& symbols) {
    return ResultOf(*this, symbols);
}

void TReturnStatement::ExecuteInto(TSymbolTable& symbols, TStatementResult& out) {
    if (expression == nullptr) {
        out.value.StoreInteger(0);
    } else {
        // Evaluation comes before any write to the slot, so an error raised by it leaves the
        // earlier result and code in place.
        out.value = *expression->Evaluate(symbols);
    }
    out.code = TCompletionCode::Return;
}

// Where statements declare

bool TIfStatement::DeclaresInOpenScope() const {
    // Valid only after parsing, since the then statement is used unchecked; a block asks once its
    // parser has returned the whole statement.
    return thenStatement->DeclaresInOpenScope() ||
           (elseStatement != nullptr && elseStatement->DeclaresInOpenScope());
}

// Passing the body's answer on makes the surrounding block open a scope. Without it, a declaration
// used directly as the body would land in the scope outside that block.
bool TWhileStatement::DeclaresInOpenScope() const {
    return body->DeclaresInOpenScope();
}

// Both the first clause and the body run under the guard in ExecuteInto, so nothing they declare
// reaches the enclosing scope.
bool TForStatement::DeclaresInOpenScope() const {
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
