#include "script/core/TOperator.h"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "script/core/TExpression.h"
#include "script/core/TExpressionParser.h"
#include "script/core/TScriptException.h"
#include "script/core/TScriptObject.h"
#include "script/core/TStepBudget.h"
#include "script/core/TSymbolTable.h"
#include "script/core/TValueHeap.h"
#include "script/core/Wrap.h"
#include "script/front/TTokenizer.h"

namespace {

[[noreturn]] void RaiseNumberExpected() {
    RaiseScriptError("integer or floating value is expected.");
}

[[nodiscard]] bool IsNumber(const TValue& value) noexcept {
    return value.IsInteger() || value.IsFloating();
}

// The left operand is checked first; the message is the same for both.
void CheckNumbers(const TValue& left, const TValue& right) {
    if (!IsNumber(left) || !IsNumber(right)) {
        RaiseNumberExpected();
    }
}

// The arithmetic of *, /, +, - on two values, shared by the binary
// operators, the compound assignments, ++, -- and unary minus. Each reads
// both operands before it stores into out, which may be one of them.

void Multiply(const TValue& left, const TValue& right, TValue& out) {
    CheckNumbers(left, right);
    if (left.IsInteger() && right.IsInteger()) {
        out.StoreInteger(WrapMultiply(left.GetInteger(), right.GetInteger()));
        return;
    }
    const double a = left.GetFloating();
    const double b = right.GetFloating();
    out.StoreFloating(a * b);
}

void Divide(const TValue& left, const TValue& right, TValue& out) {
    CheckNumbers(left, right);
    if (left.IsInteger() && right.IsInteger()) {
        const std::int32_t a = left.GetInteger();
        const std::int32_t b = right.GetInteger();
        if (b == 0) {
            RaiseScriptError("divide by zero.");
        }
        // The one quotient that does not fit wraps around like the others.
        out.StoreInteger(b == -1 ? WrapSubtract(0, a) : a / b);
        return;
    }
    const double a = left.GetFloating();
    const double b = right.GetFloating();
    if (b == 0.0) {
        RaiseScriptError("divide by zero.");
    }
    out.StoreFloating(a / b);
}

void Add(const TValue& left, const TValue& right, TValue& out) {
    // Two numbers, the common case, first: none of steps 1 to 3 applies.
    if (IsNumber(left) && IsNumber(right)) {
        if (left.IsInteger() && right.IsInteger()) {
            out.StoreInteger(WrapAdd(left.GetInteger(), right.GetInteger()));
        } else {
            out.StoreFloating(left.GetFloating() + right.GetFloating());
        }
        return;
    }
    // 1, 2. Pointer steps, in whole values.
    if (left.IsPointer() && right.IsInteger()) {
        out.StorePointer(left.GetPointer().Offset(right.GetInteger()));
        return;
    }
    if (right.IsPointer() && left.IsInteger()) {
        out.StorePointer(right.GetPointer().Offset(left.GetInteger()));
        return;
    }
    // 3. Texts join, left to right.
    if (left.IsString() || right.IsString()) {
        // Checked before anything is copied; a number or pointer adds a few
        // dozen characters at most, checked once joined.
        CheckStringLength(left.GetText().size() + right.GetText().size());
        std::string joined;
        joined.reserve(left.GetText().size() + right.GetText().size());
        left.AppendTo(joined);
        right.AppendTo(joined);
        CheckStringLength(joined.size());
        out.StoreString(std::move(joined));
        return;
    }
    // 4. Numbers.
    CheckNumbers(left, right);
    if (left.IsInteger() && right.IsInteger()) {
        out.StoreInteger(WrapAdd(left.GetInteger(), right.GetInteger()));
        return;
    }
    const double a = left.GetFloating();
    const double b = right.GetFloating();
    out.StoreFloating(a + b);
}

void Subtract(const TValue& left, const TValue& right, TValue& out) {
    // Two numbers, the common case, first: neither step 1 nor 2 applies.
    if (IsNumber(left) && IsNumber(right)) {
        if (left.IsInteger() && right.IsInteger()) {
            out.StoreInteger(WrapSubtract(left.GetInteger(), right.GetInteger()));
        } else {
            out.StoreFloating(left.GetFloating() - right.GetFloating());
        }
        return;
    }
    // 1. A pointer stepped back.
    if (left.IsPointer() && right.IsInteger()) {
        out.StorePointer(left.GetPointer().Offset(WrapSubtract(0, right.GetInteger())));
        return;
    }
    // 2. The number of whole values between two pointers.
    if (left.IsPointer() && right.IsPointer()) {
        out.StoreInteger(left.GetPointer().Difference(right.GetPointer()));
        return;
    }
    // 3. Numbers.
    CheckNumbers(left, right);
    if (left.IsInteger() && right.IsInteger()) {
        out.StoreInteger(WrapSubtract(left.GetInteger(), right.GetInteger()));
        return;
    }
    const double a = left.GetFloating();
    const double b = right.GetFloating();
    out.StoreFloating(a - b);
}

// The first matching step decides; conversions run left before right.
[[nodiscard]] bool AreEqual(const TValue& left, const TValue& right) {
    if (left.IsPointer() || right.IsPointer()) {
        const TPointer a = left.GetPointer();
        return a == right.GetPointer();
    }
    if (left.IsObject() || right.IsObject()) {
        const TScriptObject* a = left.GetObject();
        return a == right.GetObject();
    }
    if (left.IsString() || right.IsString()) {
        if (left.IsString() && right.IsString()) {
            return left.GetText() == right.GetText();
        }
        const std::string a = left.ToString();
        return a == right.ToString();
    }
    if (left.IsFloating() || right.IsFloating()) {
        const double a = left.GetFloating();
        return a == right.GetFloating();
    }
    if (left.IsInteger() || right.IsInteger()) {
        const std::int32_t a = left.GetInteger();
        return a == right.GetInteger();
    }
    RaiseInternalError("TOperatorEqual::Evaluate()", "Unknown type (internal).");
}

// The floating values of both operands, left first.
struct TFloatingPair {
    double left;
    double right;
};
[[nodiscard]] TFloatingPair FloatingPair(const TValue& left, const TValue& right) {
    const double a = left.GetFloating();
    return {a, right.GetFloating()};
}

// The integer values of both operands, left first.
struct TIntegerPair {
    std::int32_t left;
    std::int32_t right;
};
[[nodiscard]] TIntegerPair IntegerPair(const TValue& left, const TValue& right) {
    const std::int32_t a = left.GetInteger();
    return {a, right.GetInteger()};
}

void CheckAssignable(const TValue& target) {
    if (!target.IsLValue()) {
        RaiseScriptError("l-value expected.");
    }
}

const TValue kZero(std::int32_t{0});
const TValue kOne(std::int32_t{1});

}  // namespace

// TOperator

TOperator::~TOperator() = default;

void TOperator::ParseOperands(TTokenizer& tokens, TExpressionParser&, TSymbolTable&) {
    tokens.GetToken();
}

bool TOperator::IsLeftAssociative() const {
    return true;
}

std::span<const std::unique_ptr<TExpression>> TOperator::GetOperandTrees() const {
    return {};
}

bool TOperator::DestroysValues() const {
    return false;
}

bool TAssignmentOperator::IsLeftAssociative() const {
    return false;
}

// Unary operators

TOperatorNew::TOperatorNew() = default;

TOperatorNew::~TOperatorNew() = default;

void TOperatorNew::ParseOperands(TTokenizer& tokens, TExpressionParser& parser,
                                 TSymbolTable& symbols) {
    tokens.GetToken();  // "new"
    const TToken type = tokens.GetToken();
    if (tokens.PeekToken(1) == "(") {
        arguments = parser.ParseArgumentList(tokens, symbols);
    }
    tokens.UngetToken(type);
}

TValue* TOperatorNew::Evaluate(TValue*, TValue* right, TSymbolTable& symbols) {
    // 1, 2. The value, of the type the operand names. It lives until deleted
    // or the run ends: making it is work the budget counts.
    TStepBudget::Take();
    std::unique_ptr<TValue> value = symbols.CreateValue(right->ToString());
    if (value == nullptr) {
        RaiseScriptError("Unknown variable type.");
    }
    // 3. The initial values, first to last, each copied at once: a later
    //    argument may evaluate this very tree again.
    std::vector<TValue> initial;
    initial.reserve(arguments.size());
    for (const std::unique_ptr<TExpression>& argument : arguments) {
        initial.push_back(*argument->Evaluate(symbols));
    }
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

TValue* TOperatorDelete::Evaluate(TValue*, TValue* right, TSymbolTable& symbols) {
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

bool TOperatorDelete::DestroysValues() const {
    return true;
}

TValue* TOperatorDereference::Evaluate(TValue*, TValue* right, TSymbolTable&) {
    // The integer 0 is a null pointer elsewhere, but nothing to dereference.
    if (!right->IsPointer()) {
        RaiseScriptError("pointer value is expected.");
    }
    return &right->GetPointer().Target();
}

TValue* TOperatorAddress::Evaluate(TValue*, TValue* right, TSymbolTable&) {
    if (!right->IsLValue()) {
        RaiseScriptError("l-value is expected.");
    }
    result.StorePointer(TPointer::To(*right));
    return &result;
}

TValue* TOperatorIncrement::Evaluate(TValue*, TValue* right, TSymbolTable&) {
    TValue sum;
    Add(*right, kOne, sum);
    right->Assign(std::move(sum));
    return right;
}

TValue* TOperatorDecrement::Evaluate(TValue*, TValue* right, TSymbolTable&) {
    TValue difference;
    Subtract(*right, kOne, difference);
    right->Assign(std::move(difference));
    return right;
}

TValue* TOperatorUnaryPlus::Evaluate(TValue*, TValue* right, TSymbolTable&) {
    result = *right;
    return &result;
}

TValue* TOperatorUnaryMinus::Evaluate(TValue*, TValue* right, TSymbolTable&) {
    Subtract(kZero, *right, result);
    return &result;
}

TValue* TOperatorNot::Evaluate(TValue*, TValue* right, TSymbolTable&) {
    result.StoreInteger(right->IsTrue() ? 0 : 1);
    return &result;
}

TValue* TOperatorComplement::Evaluate(TValue*, TValue* right, TSymbolTable&) {
    result.StoreInteger(~right->GetInteger());
    return &result;
}

// Binary arithmetic

TValue* TOperatorMultiply::Evaluate(TValue* left, TValue* right, TSymbolTable&) {
    Multiply(*left, *right, result);
    return &result;
}

TValue* TOperatorDivide::Evaluate(TValue* left, TValue* right, TSymbolTable&) {
    Divide(*left, *right, result);
    return &result;
}

TValue* TOperatorModulo::Evaluate(TValue* left, TValue* right, TSymbolTable&) {
    if (!left->IsInteger() || !right->IsInteger()) {
        RaiseScriptError("integer value is expected.");
    }
    const std::int32_t a = left->GetInteger();
    const std::int32_t b = right->GetInteger();
    if (b == 0) {
        RaiseScriptError("divide by zero.");
    }
    // INT_MIN % -1 overflows in C++; its remainder is 0 like every x % -1.
    result.StoreInteger(b == -1 ? 0 : a % b);
    return &result;
}

TValue* TOperatorPlus::Evaluate(TValue* left, TValue* right, TSymbolTable&) {
    Add(*left, *right, result);
    return &result;
}

TValue* TOperatorMinus::Evaluate(TValue* left, TValue* right, TSymbolTable&) {
    Subtract(*left, *right, result);
    return &result;
}

TValue* TOperatorShiftLeft::Evaluate(TValue* left, TValue* right, TSymbolTable&) {
    const TIntegerPair operands = IntegerPair(*left, *right);
    const auto count = static_cast<std::uint32_t>(operands.right) & 31U;
    result.StoreInteger(
        static_cast<std::int32_t>(static_cast<std::uint32_t>(operands.left) << count));
    return &result;
}

TValue* TOperatorShiftRight::Evaluate(TValue* left, TValue* right, TSymbolTable&) {
    const TIntegerPair operands = IntegerPair(*left, *right);
    const auto count = static_cast<std::uint32_t>(operands.right) & 31U;
    result.StoreInteger(operands.left >> count);  // arithmetic shift on signed numbers
    return &result;
}

// Comparisons

TValue* TOperatorGreater::Evaluate(TValue* left, TValue* right, TSymbolTable&) {
    const TFloatingPair operands = FloatingPair(*left, *right);
    result.StoreInteger(operands.left > operands.right ? 1 : 0);
    return &result;
}

TValue* TOperatorLess::Evaluate(TValue* left, TValue* right, TSymbolTable&) {
    const TFloatingPair operands = FloatingPair(*left, *right);
    result.StoreInteger(operands.left < operands.right ? 1 : 0);
    return &result;
}

TValue* TOperatorGreaterEqual::Evaluate(TValue* left, TValue* right, TSymbolTable&) {
    const TFloatingPair operands = FloatingPair(*left, *right);
    result.StoreInteger(operands.left >= operands.right ? 1 : 0);
    return &result;
}

TValue* TOperatorLessEqual::Evaluate(TValue* left, TValue* right, TSymbolTable&) {
    const TFloatingPair operands = FloatingPair(*left, *right);
    result.StoreInteger(operands.left <= operands.right ? 1 : 0);
    return &result;
}

TValue* TOperatorEqual::Evaluate(TValue* left, TValue* right, TSymbolTable&) {
    result.StoreInteger(AreEqual(*left, *right) ? 1 : 0);
    return &result;
}

TValue* TOperatorNotEqual::Evaluate(TValue* left, TValue* right, TSymbolTable&) {
    result.StoreInteger(AreEqual(*left, *right) ? 0 : 1);
    return &result;
}

// Bitwise and logical operators

TValue* TOperatorBitAnd::Evaluate(TValue* left, TValue* right, TSymbolTable&) {
    const TIntegerPair operands = IntegerPair(*left, *right);
    result.StoreInteger(operands.left & operands.right);
    return &result;
}

TValue* TOperatorBitXor::Evaluate(TValue* left, TValue* right, TSymbolTable&) {
    const TIntegerPair operands = IntegerPair(*left, *right);
    result.StoreInteger(operands.left ^ operands.right);
    return &result;
}

TValue* TOperatorBitOr::Evaluate(TValue* left, TValue* right, TSymbolTable&) {
    const TIntegerPair operands = IntegerPair(*left, *right);
    result.StoreInteger(operands.left | operands.right);
    return &result;
}

TValue* TOperatorAnd::Evaluate(TValue* left, TValue* right, TSymbolTable&) {
    result.StoreInteger(left->IsTrue() && right->IsTrue() ? 1 : 0);
    return &result;
}

TValue* TOperatorOr::Evaluate(TValue* left, TValue* right, TSymbolTable&) {
    result.StoreInteger(left->IsTrue() || right->IsTrue() ? 1 : 0);
    return &result;
}

// Assignments

TValue* TOperatorAssign::Evaluate(TValue* left, TValue* right, TSymbolTable&) {
    CheckAssignable(*left);
    left->Assign(*right);
    return left;
}

TValue* TOperatorPlusAssign::Evaluate(TValue* left, TValue* right, TSymbolTable&) {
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

TValue* TOperatorMinusAssign::Evaluate(TValue* left, TValue* right, TSymbolTable&) {
    CheckAssignable(*left);
    TValue difference;
    Subtract(*left, *right, difference);
    left->Assign(std::move(difference));
    return left;
}

TValue* TOperatorMultiplyAssign::Evaluate(TValue* left, TValue* right, TSymbolTable&) {
    CheckAssignable(*left);
    TValue product;
    Multiply(*left, *right, product);
    left->Assign(std::move(product));
    return left;
}

TValue* TOperatorDivideAssign::Evaluate(TValue* left, TValue* right, TSymbolTable&) {
    CheckAssignable(*left);
    TValue quotient;
    Divide(*left, *right, quotient);
    left->Assign(std::move(quotient));
    return left;
}
