#include "script/core/TOperator.h"

#include "script/core/OperatorRules.h"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "script/core/TExpression.h"
#include "script/core/TExpressionParser.h"
#include "script/core/TPureEvaluation.h"
#include "script/core/TScriptException.h"
#include "script/core/TScriptObject.h"
#include "script/core/TStepBudget.h"
#include "script/core/TSymbolTable.h"
#include "script/core/TValueHeap.h"
#include "script/core/Wrap.h"
#include "script/front/TTokenizer.h"

namespace pelmar {

namespace {

using operator_rules::Add;
using operator_rules::CheckAssignable;
using operator_rules::Divide;
using operator_rules::Multiply;
using operator_rules::Subtract;

// The integer values of both operands, left first.
struct TIntegerPair {
    std::int32_t left;
    std::int32_t right;
};
// Converts left completely before right is touched, so when both conversions would fail, the left
// operand's failure is the one met.
[[nodiscard]] TIntegerPair IntegerPair(const TValue& left, const TValue& right) {
    const std::int32_t a = left.GetInteger();
    return {a, right.GetInteger()};
}

// Integer constants for -v, ++v and --v. Being integers, they leave an integer operand's result an
// integer, while a floating operand still makes it floating.
const TValue kZero(std::int32_t{0});
const TValue kOne(std::int32_t{1});

}  // namespace

// TOperator

TOperator::~TOperator() = default;

// Takes just the operator's own token and leaves the operand for the parser to read next.
void TOperator::ParseOperands(TTokenizer& tokens, TExpressionParser&, TSymbolTable&) {
    tokens.GetToken();
}

bool TOperator::IsLeftAssociative() const {
    return true;
}

std::span<const std::unique_ptr<TExpression>> TOperator::GetOperandTrees() const {
    return {};
}

operator_rules::TRule TOperator::Rule() const noexcept {
    return operator_rules::TRule::Other;
}

bool TAssignmentOperator::IsLeftAssociative() const {
    return false;
}

// Unary operators

TOperatorNew::TOperatorNew() = default;

// Defined here, where TExpression is a complete type; the header only declares it, and destroying
// the owned argument trees needs the full definition.
TOperatorNew::~TOperatorNew() = default;

// For "new T(1, 2)" this takes "new" and T, parses "(1, 2)" into the argument trees, then puts T
// back. The parser therefore finds a plain operand T, with the list already gone from between it
// and whatever follows.
void TOperatorNew::ParseOperands(TTokenizer& tokens, TExpressionParser& parser,
                                 TSymbolTable& symbols) {
    tokens.GetToken();  // "new"
    const TToken type = tokens.GetToken();
    if (tokens.PeekToken(1) == "(") {
        arguments = parser.ParseArgumentList(tokens, symbols);
    }
    tokens.UngetToken(type);
}

TValue* TOperatorNew::Apply(TValue*, TValue* right, TSymbolTable& symbols, TValue& result) {
    std::unique_ptr<TValue> value = MakeValue(*right, symbols);
    // 3. The initial values, first to last, each copied at once: a later
    //    argument may evaluate this very tree again.
    std::vector<TValue> initial;
    initial.reserve(arguments.size());
    for (const std::unique_ptr<TExpression>& argument : arguments) {
        initial.push_back(*argument->Evaluate(symbols));
    }
    return Finish(std::move(value), initial, symbols, result);
}

std::unique_ptr<TValue> TOperatorNew::MakeValue(const TValue& typeName, TSymbolTable& symbols) {
    // 1, 2. The value, of the type the operand names. It lives until deleted
    // or the run ends: making it is work the budget counts.
    if (TPureEvaluation::Active()) [[unlikely]] {
        TPureEvaluation::RaiseUnsafe("new");
    }
    TStepBudget::Take();
    std::unique_ptr<TValue> value = symbols.CreateValue(typeName.ToString());
    if (value == nullptr) {
        RaiseScriptError("Unknown variable type.");
    }
    return value;
}

TValue* TOperatorNew::Finish(std::unique_ptr<TValue> value, std::vector<TValue>& initial,
                             TSymbolTable& symbols, TValue& result) {
    // 4. Objects construct themselves; other values take at most one.
    if (value->IsObject()) {
        value->GetObject()->Construct(initial);
    } else if (initial.size() > 1) {
        RaiseScriptError("Too many initial-value arguments.");
    } else if (initial.size() == 1) {
        value->Assign(initial.front());
    }
    // 5, 6. Assignable, and the script's until it deletes it.
    value->SetLValue();
    result.StorePointer(symbols.GetHeap().Adopt(std::move(value)));
    return &result;
}

std::span<const std::unique_ptr<TExpression>> TOperatorNew::GetOperandTrees() const {
    return arguments;
}

TValue* TOperatorDelete::Apply(TValue*, TValue* right, TSymbolTable& symbols, TValue& result) {
    if (TPureEvaluation::Active()) [[unlikely]] {
        TPureEvaluation::RaiseUnsafe("delete");
    }
    // 1. Only a value made by new may go; anything else frees nothing.
    const TPointer target = right->GetPointer();
    TValueHeap& heap = symbols.GetHeap();
    if (!target.IsNull() && !heap.Holds(target)) {
        RaiseScriptError("invalid pointer reference");
    }
    // 2. The operand becomes a null pointer before the value dies, since it
    //    may be that value itself (a value made by new pointing to itself).
    //    It stays assignable.
    const bool deletesOperand = !target.IsNull() && target.FindTarget() == right;
    const bool assignable = right->IsLValue();
    right->StorePointer(TPointer());
    if (assignable) {
        right->SetLValue();
    }
    heap.Delete(target);
    if (deletesOperand) {
        result.StorePointer(TPointer());
        return &result;
    }
    return right;
}

TValue* TOperatorDereference::Apply(TValue*, TValue* right, TSymbolTable&, TValue&) {
    // The identities that pointers name belong to the thread that made them.
    if (TPureEvaluation::Active()) [[unlikely]] {
        TPureEvaluation::RaiseUnsafe("*");
    }
    // The integer 0 is a null pointer elsewhere, but nothing to dereference.
    if (!right->IsPointer()) {
        RaiseScriptError("pointer value is expected.");
    }
    return &right->GetPointer().Target();
}

TValue* TOperatorAddress::Apply(TValue*, TValue* right, TSymbolTable&, TValue& result) {
    // Only storage has an address: a variable, a value made by new. A copy
    // that kept a variable's l-value mark (+v, an argument's value) is a
    // result, overwritten by the next evaluation; a pointer to it would
    // read whatever came next.
    if (TPureEvaluation::Active()) [[unlikely]] {
        TPureEvaluation::RaiseUnsafe("&");
    }
    if (!right->IsLValue() || right->GetStorage() == TValueStorage::Transient) {
        RaiseScriptError("l-value is expected.");
    }
    result.StorePointer(TPointer::To(*right));
    return &result;
}

// ++ and -- change a literal for every later evaluation (as the language
// has it), but nothing that is not an evaluation's own when it is pure.
void CheckChangeable(const TValue& value) {
    if (!value.IsLValue() && TPureEvaluation::Active()) [[unlikely]] {
        TPureEvaluation::RaiseChange();
    }
}

TValue* TOperatorIncrement::Apply(TValue*, TValue* right, TSymbolTable&, TValue&) {
    CheckChangeable(*right);
    TValue sum;
    Add(*right, kOne, sum);
    right->Assign(std::move(sum));
    return right;
}

TValue* TOperatorDecrement::Apply(TValue*, TValue* right, TSymbolTable&, TValue&) {
    CheckChangeable(*right);
    TValue difference;
    Subtract(*right, kOne, difference);
    right->Assign(std::move(difference));
    return right;
}

TValue* TOperatorUnaryPlus::Apply(TValue*, TValue* right, TSymbolTable&, TValue& result) {
    result = *right;
    return &result;
}

TValue* TOperatorUnaryMinus::Apply(TValue*, TValue* right, TSymbolTable&, TValue& result) {
    Subtract(kZero, *right, result);
    return &result;
}

TValue* TOperatorNot::Apply(TValue*, TValue* right, TSymbolTable&, TValue& result) {
    result.StoreInteger(right->IsTrue() ? 0 : 1);
    return &result;
}

TValue* TOperatorComplement::Apply(TValue*, TValue* right, TSymbolTable&, TValue& result) {
    result.StoreInteger(~right->GetInteger());
    return &result;
}

// Binary arithmetic

TValue* TOperatorShiftLeft::Apply(TValue* left, TValue* right, TSymbolTable&, TValue& result) {
    const TIntegerPair operands = IntegerPair(*left, *right);
    const auto count = static_cast<std::uint32_t>(operands.right) & 31U;
    result.StoreInteger(
        static_cast<std::int32_t>(static_cast<std::uint32_t>(operands.left) << count));
    return &result;
}

TValue* TOperatorShiftRight::Apply(TValue* left, TValue* right, TSymbolTable&, TValue& result) {
    const TIntegerPair operands = IntegerPair(*left, *right);
    const auto count = static_cast<std::uint32_t>(operands.right) & 31U;
    result.StoreInteger(operands.left >> count);  // arithmetic shift on signed numbers
    return &result;
}

// Bitwise and logical operators

TValue* TOperatorBitAnd::Apply(TValue* left, TValue* right, TSymbolTable&, TValue& result) {
    const TIntegerPair operands = IntegerPair(*left, *right);
    result.StoreInteger(operands.left & operands.right);
    return &result;
}

TValue* TOperatorBitXor::Apply(TValue* left, TValue* right, TSymbolTable&, TValue& result) {
    const TIntegerPair operands = IntegerPair(*left, *right);
    result.StoreInteger(operands.left ^ operands.right);
    return &result;
}

TValue* TOperatorBitOr::Apply(TValue* left, TValue* right, TSymbolTable&, TValue& result) {
    const TIntegerPair operands = IntegerPair(*left, *right);
    result.StoreInteger(operands.left | operands.right);
    return &result;
}

// Assignments

TValue* TOperatorPlusAssign::Apply(TValue* left, TValue* right, TSymbolTable&, TValue&) {
    CheckAssignable(*left);
    // A string left operand makes + join texts, and Assign keeps the joined
    // text: appending in place gives the same and keeps «s += x» in a loop
    // linear instead of copying s twice per round.
    if (left->IsString()) {
        left->AppendText(*right);
        return left;
    }
    TValue sum;
    Add(*left, *right, sum);
    left->Assign(std::move(sum));
    return left;
}

TValue* TOperatorMinusAssign::Apply(TValue* left, TValue* right, TSymbolTable&, TValue&) {
    CheckAssignable(*left);
    TValue difference;
    Subtract(*left, *right, difference);
    left->Assign(std::move(difference));
    return left;
}

TValue* TOperatorMultiplyAssign::Apply(TValue* left, TValue* right, TSymbolTable&, TValue&) {
    CheckAssignable(*left);
    TValue product;
    Multiply(*left, *right, product);
    left->Assign(std::move(product));
    return left;
}

TValue* TOperatorDivideAssign::Apply(TValue* left, TValue* right, TSymbolTable&, TValue&) {
    CheckAssignable(*left);
    TValue quotient;
    Divide(*left, *right, quotient);
    left->Assign(std::move(quotient));
    return left;
}

}  // namespace pelmar
