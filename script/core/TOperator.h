#pragma once

#include <memory>
#include <span>
#include <vector>

#include "script/core/OperatorRules.h"
#include "script/core/TValue.h"

namespace pelmar {

class TExpression;
class TExpressionParser;
class TSymbolTable;
class TTokenizer;

// An operator of the language. The operator table holds one prototype of
// each class and hands out clones, so every operator node of a tree owns an
// operator object, and with it a result slot, of its own.
//
// An operator decides all typing: which kinds it accepts, the kind of its
// result, when integers become floating values. Evaluate gets the operand
// values the node evaluated (right first, then left; both always, so nothing
// short-circuits) and returns either its result slot or, where the operator
// works on its operand itself (assignments, ++, --, *, delete), the operand.
// A unary operator gets the literal 0 as left operand and ignores it.
//
// Integer arithmetic wraps around in 32 bits; shift counts are taken modulo
// 32; the quotient INT_MIN / -1 is INT_MIN and the remainder INT_MIN % -1 is
// 0. An operator that raises leaves its operands and its result slot as they
// were: it checks and computes before it stores or assigns.
class TOperator {
public:
    TOperator() = default;
    TOperator(const TOperator&) = delete;
    TOperator& operator=(const TOperator&) = delete;

    // Slot 0.
    virtual ~TOperator();
    // Slot 1. A new operator of the same class with a fresh result slot
    // (integer 0) and no operand trees.
    [[nodiscard]] virtual std::unique_ptr<TOperator> Clone() const = 0;
    // Slot 2. Called by the parser while the operator's token is still
    // unread; consumes the operator's tokens. The base reads one token.
    virtual void ParseOperands(TTokenizer& tokens, TExpressionParser& parser,
                               TSymbolTable& symbols);
    // Slot 3. The operation on the operand values (see above): Apply with
    // the operator's own result slot. The returned value belongs to the
    // operator or to the operand; the caller reads it before the operator is
    // evaluated again.
    virtual TValue* Evaluate(TValue* left, TValue* right, TSymbolTable& symbols) {
        return Apply(left, right, symbols, resultSlot);
    }
    // Slot 4. True; false for the assignments.
    [[nodiscard]] virtual bool IsLeftAssociative() const;

    // Operations beyond the language's slots.

    // The expression trees the operator holds and evaluates itself (the
    // initial values of `new`); empty for the others.
    [[nodiscard]] virtual std::span<const std::unique_ptr<TExpression>> GetOperandTrees() const;
    // Which of the rules written once in OperatorRules.h the operator
    // applies; Other for the operators that do work of their own.
    [[nodiscard]] virtual operator_rules::TRule Rule() const noexcept;
    // The operation with its result stored in result, which the caller
    // owns, instead of the operator's slot: what Evaluate does, for code
    // whose every call has storage of its own (the execution form). The
    // operator's state is not written.
    virtual TValue* Apply(TValue* left, TValue* right, TSymbolTable& symbols, TValue& result) = 0;
    // The result slot, for an operator node that stores a result there the
    // way Evaluate would.
    [[nodiscard]] TValue& ResultSlot() noexcept { return resultSlot; }

private:
    TValue resultSlot;  // Evaluate's result slot; starts as the integer 0
};

// Clone for the operator classes: a default-constructed TDerived.
template <typename TDerived, typename TBase = TOperator>
class TClonedOperator : public TBase {
public:
    [[nodiscard]] std::unique_ptr<TOperator> Clone() const override {
        return std::make_unique<TDerived>();
    }
};

// The assignments: right-associative, so «a = b = c» is «a = (b = c)».
class TAssignmentOperator : public TOperator {
public:
    [[nodiscard]] bool IsLeftAssociative() const override;
};

// An operator whose work is one of the rules of OperatorRules.h.
template <typename TDerived, operator_rules::TRule TheRule, typename TBase = TOperator>
class TRuleOperator : public TClonedOperator<TDerived, TBase> {
public:
    TValue* Apply(TValue* left, TValue* right, TSymbolTable&, TValue& result) override {
        return operator_rules::Apply<TheRule>(*left, *right, result);
    }
    [[nodiscard]] operator_rules::TRule Rule() const noexcept override { return TheRule; }
};

// Unary operators.

// new T, new T(a, ...): a value of the type named by the operand's text,
// made in the run's heap; a pointer to it in the result slot. Initial
// values: handed to an object's Construct; for the other types at most one,
// assigned with conversion.
class TOperatorNew final : public TClonedOperator<TOperatorNew> {
public:
    TOperatorNew();
    ~TOperatorNew() override;
    // Reads "new" and the type token, the argument list if "(" follows the
    // type, and gives the type token back for the parser to read as operand.
    void ParseOperands(TTokenizer& tokens, TExpressionParser& parser,
                       TSymbolTable& symbols) override;
    TValue* Apply(TValue* left, TValue* right, TSymbolTable& symbols, TValue& result) override;
    [[nodiscard]] std::span<const std::unique_ptr<TExpression>> GetOperandTrees() const override;

    // Apply in two steps around the initial values, for code that evaluates
    // them itself: the new value of the named type ("Unknown variable
    // type." for none; a step of the budget), then its initial values, its
    // place in the heap and the pointer to it in result.
    [[nodiscard]] static std::unique_ptr<TValue> MakeValue(const TValue& typeName,
                                                           TSymbolTable& symbols);
    static TValue* Finish(std::unique_ptr<TValue> value, std::vector<TValue>& initial,
                          TSymbolTable& symbols, TValue& result);

private:
    std::vector<std::unique_ptr<TExpression>> arguments;  // owned initial-value trees, in order
};

// delete p: destroys the value made by new that p points to and makes the
// operand a null pointer; the operand stays assignable. Only values made by
// new can be deleted ("invalid pointer reference" otherwise).
class TOperatorDelete final : public TClonedOperator<TOperatorDelete> {
public:
    TValue* Apply(TValue* left, TValue* right, TSymbolTable& symbols, TValue& result) override;
};

// *p: the value p points to, itself.
class TOperatorDereference final : public TClonedOperator<TOperatorDereference> {
public:
    TValue* Apply(TValue* left, TValue* right, TSymbolTable& symbols, TValue& result) override;
};

// &v: a pointer to an l-value that is storage: a variable or a value made by
// new ("l-value is expected." for anything else).
class TOperatorAddress final : public TClonedOperator<TOperatorAddress> {
public:
    TValue* Apply(TValue* left, TValue* right, TSymbolTable& symbols, TValue& result) override;
};

// ++v, --v: v itself after v = v + 1 (v - 1), whatever v is (a literal too).
class TOperatorIncrement final : public TClonedOperator<TOperatorIncrement> {
public:
    TValue* Apply(TValue* left, TValue* right, TSymbolTable& symbols, TValue& result) override;
};
class TOperatorDecrement final : public TClonedOperator<TOperatorDecrement> {
public:
    TValue* Apply(TValue* left, TValue* right, TSymbolTable& symbols, TValue& result) override;
};

// +v: a copy of v, l-value flag included, of any kind.
class TOperatorUnaryPlus final : public TClonedOperator<TOperatorUnaryPlus> {
public:
    TValue* Apply(TValue* left, TValue* right, TSymbolTable& symbols, TValue& result) override;
};

// -v: 0 - v, for numbers.
class TOperatorUnaryMinus final : public TClonedOperator<TOperatorUnaryMinus> {
public:
    TValue* Apply(TValue* left, TValue* right, TSymbolTable& symbols, TValue& result) override;
};

// !v: 1 when v is false, else 0.
class TOperatorNot final : public TClonedOperator<TOperatorNot> {
public:
    TValue* Apply(TValue* left, TValue* right, TSymbolTable& symbols, TValue& result) override;
};

// ~v: the bitwise complement of v's integer.
class TOperatorComplement final : public TClonedOperator<TOperatorComplement> {
public:
    TValue* Apply(TValue* left, TValue* right, TSymbolTable& symbols, TValue& result) override;
};

// Binary arithmetic: integers if both operands are integers, else floating.
// + joins texts when either operand is a string; + and - also step pointers
// by whole values, and - counts the values between two pointers.
// clang-format off
class TOperatorMultiply final
    : public TRuleOperator<TOperatorMultiply, operator_rules::TRule::Multiply> {};
class TOperatorDivide final
    : public TRuleOperator<TOperatorDivide, operator_rules::TRule::Divide> {};
// Integers only; the remainder has the sign of the left operand.
class TOperatorModulo final
    : public TRuleOperator<TOperatorModulo, operator_rules::TRule::Modulo> {};
class TOperatorPlus final
    : public TRuleOperator<TOperatorPlus, operator_rules::TRule::Plus> {};
class TOperatorMinus final
    : public TRuleOperator<TOperatorMinus, operator_rules::TRule::Minus> {};

// Shifts of the left integer by the right integer modulo 32; >> copies the
// sign bit in.
class TOperatorShiftLeft final : public TClonedOperator<TOperatorShiftLeft> {
public:
    TValue* Apply(TValue* left, TValue* right, TSymbolTable& symbols, TValue& result) override;
};
class TOperatorShiftRight final : public TClonedOperator<TOperatorShiftRight> {
public:
    TValue* Apply(TValue* left, TValue* right, TSymbolTable& symbols, TValue& result) override;
};

// Comparisons of the operands' floating values (strings that hold numbers
// compare by value): 1 or 0.
class TOperatorGreater final
    : public TRuleOperator<TOperatorGreater, operator_rules::TRule::Greater> {};
class TOperatorLess final
    : public TRuleOperator<TOperatorLess, operator_rules::TRule::Less> {};
class TOperatorGreaterEqual final
    : public TRuleOperator<TOperatorGreaterEqual, operator_rules::TRule::GreaterEqual> {};
class TOperatorLessEqual final
    : public TRuleOperator<TOperatorLessEqual, operator_rules::TRule::LessEqual> {};

// Equality across kinds, decided by the first of: either is a pointer (same
// target and offset; the integer 0 is the null pointer), either is an object
// (same object), either is a string (same text), either is floating (same
// number), integers.
class TOperatorEqual final
    : public TRuleOperator<TOperatorEqual, operator_rules::TRule::Equal> {};
class TOperatorNotEqual final
    : public TRuleOperator<TOperatorNotEqual, operator_rules::TRule::NotEqual> {};
// clang-format on

// Bitwise operations on the operands' integers.
class TOperatorBitAnd final : public TClonedOperator<TOperatorBitAnd> {
public:
    TValue* Apply(TValue* left, TValue* right, TSymbolTable& symbols, TValue& result) override;
};
class TOperatorBitXor final : public TClonedOperator<TOperatorBitXor> {
public:
    TValue* Apply(TValue* left, TValue* right, TSymbolTable& symbols, TValue& result) override;
};
class TOperatorBitOr final : public TClonedOperator<TOperatorBitOr> {
public:
    TValue* Apply(TValue* left, TValue* right, TSymbolTable& symbols, TValue& result) override;
};

// Logical operations on truth values. Both operands have been evaluated
// already; only the right one's truth is not asked when the left decides.
class TOperatorAnd final : public TRuleOperator<TOperatorAnd, operator_rules::TRule::And> {};
class TOperatorOr final : public TRuleOperator<TOperatorOr, operator_rules::TRule::Or> {};

// Assignments to an l-value, converting to its kind; the result is the left
// operand itself. The compound forms compute with +, -, * or / first.
class TOperatorAssign final
    : public TRuleOperator<TOperatorAssign, operator_rules::TRule::Assign, TAssignmentOperator> {};
class TOperatorPlusAssign final : public TClonedOperator<TOperatorPlusAssign, TAssignmentOperator> {
public:
    TValue* Apply(TValue* left, TValue* right, TSymbolTable& symbols, TValue& result) override;
};
class TOperatorMinusAssign final
    : public TClonedOperator<TOperatorMinusAssign, TAssignmentOperator> {
public:
    TValue* Apply(TValue* left, TValue* right, TSymbolTable& symbols, TValue& result) override;
};
class TOperatorMultiplyAssign final
    : public TClonedOperator<TOperatorMultiplyAssign, TAssignmentOperator> {
public:
    TValue* Apply(TValue* left, TValue* right, TSymbolTable& symbols, TValue& result) override;
};
class TOperatorDivideAssign final
    : public TClonedOperator<TOperatorDivideAssign, TAssignmentOperator> {
public:
    TValue* Apply(TValue* left, TValue* right, TSymbolTable& symbols, TValue& result) override;
};

}  // namespace pelmar
