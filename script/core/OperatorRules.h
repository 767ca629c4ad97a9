#pragma once

#include <cstdint>

#include "script/core/TValue.h"
#include "script/core/Wrap.h"

namespace pelmar {

// The language's rules for the binary operators on two values, written once:
// the operator objects apply them (and with them the parse tree's
// evaluator), and so does the execution form, which also applies the number
// arithmetic below to operands it knows to be numbers of one kind.
//
// Each rule reads both operands (the left one first where a conversion may
// fail) before it stores its result into out, which may be one of them. Two
// numbers, the common case, are done inline; pointers, texts, conversions
// and errors out of line.
namespace operator_rules {

// The rules written here; Other for the operators that do work of their own
// (TOperator::Rule tells which an operator applies).
// clang-format off
enum class TRule : std::uint8_t {
    Plus, Minus, Multiply, Divide, Modulo, Less, Greater, LessEqual, GreaterEqual,
    Equal, NotEqual, And, Or, Assign, Other
};
// clang-format on

// The arithmetic of + - * / on two integers (wrapping around in 32 bits)
// and on two floating values. Division takes no zero, and no integer -1:
// the rule's own way handles those.
template <TRule Rule>
struct TArithmetic;
template <>
struct TArithmetic<TRule::Plus> {
    static constexpr std::int32_t Integers(std::int32_t a, std::int32_t b) { return WrapAdd(a, b); }
    static constexpr double Floating(double a, double b) { return a + b; }
};
template <>
struct TArithmetic<TRule::Minus> {
    static constexpr std::int32_t Integers(std::int32_t a, std::int32_t b) {
        return WrapSubtract(a, b);
    }
    static constexpr double Floating(double a, double b) { return a - b; }
};
template <>
struct TArithmetic<TRule::Multiply> {
    static constexpr std::int32_t Integers(std::int32_t a, std::int32_t b) {
        return WrapMultiply(a, b);
    }
    static constexpr double Floating(double a, double b) { return a * b; }
};
template <>
struct TArithmetic<TRule::Divide> {
    static constexpr std::int32_t Integers(std::int32_t a, std::int32_t b) { return a / b; }
    static constexpr double Floating(double a, double b) { return a / b; }
};

[[nodiscard]] inline bool IsNumberKind(TValueKind kind) noexcept {
    return kind == TValueKind::IntegerValue || kind == TValueKind::FloatingValue;
}

// The cases of each rule beyond two numbers, and its errors.
void AddOther(const TValue& left, const TValue& right, TValue& out);
void SubtractOther(const TValue& left, const TValue& right, TValue& out);
void MultiplyOther(const TValue& left, const TValue& right, TValue& out);
void DivideOther(const TValue& left, const TValue& right, TValue& out);
void ModuloOther(const TValue& left, const TValue& right, TValue& out);
[[nodiscard]] bool EqualOther(const TValue& left, const TValue& right);
// "l-value expected.", or the rule of pure evaluation when target is a
// variable that cannot be assigned (a global a pattern function reads).
[[noreturn]] void RaiseLValueExpected(const TValue& target);

// The arithmetic of two numbers: integers(a, b) on two integers, which
// wraps around; floating(a, b) on any other two numbers. False, with out
// untouched, when either operand is no number.
template <typename TIntegers, typename TFloating>
[[gnu::always_inline]] inline bool OnNumbers(const TValue& left, const TValue& right, TValue& out,
                                             TIntegers integers, TFloating floating) {
    const TValueKind a = left.GetKind();
    const TValueKind b = right.GetKind();
    if (a == TValueKind::IntegerValue && b == TValueKind::IntegerValue) {
        out.StoreInteger(integers(left.GetInteger(), right.GetInteger()));
        return true;
    }
    if (IsNumberKind(a) && IsNumberKind(b)) {
        out.StoreFloating(floating(left.GetFloating(), right.GetFloating()));
        return true;
    }
    return false;
}

// +: numbers as above; a pointer and an integer step the pointer by whole
// values; a text and any value join their texts, left to right; else
// "integer or floating value is expected.".
[[gnu::always_inline]] inline void Add(const TValue& left, const TValue& right, TValue& out) {
    using TRules = TArithmetic<TRule::Plus>;
    if (!OnNumbers(left, right, out, TRules::Integers, TRules::Floating)) {
        AddOther(left, right, out);
    }
}

// -: numbers as above; a pointer minus an integer steps it back; a pointer
// minus a pointer is the number of whole values between them.
[[gnu::always_inline]] inline void Subtract(const TValue& left, const TValue& right, TValue& out) {
    using TRules = TArithmetic<TRule::Minus>;
    if (!OnNumbers(left, right, out, TRules::Integers, TRules::Floating)) {
        SubtractOther(left, right, out);
    }
}

// *: numbers only.
[[gnu::always_inline]] inline void Multiply(const TValue& left, const TValue& right, TValue& out) {
    using TRules = TArithmetic<TRule::Multiply>;
    if (!OnNumbers(left, right, out, TRules::Integers, TRules::Floating)) {
        MultiplyOther(left, right, out);
    }
}

// /: numbers only; "divide by zero." for 0; integers truncate toward zero,
// and the one quotient that does not fit (the smallest integer by -1)
// wraps around.
[[gnu::always_inline]] inline void Divide(const TValue& left, const TValue& right, TValue& out) {
    const TValueKind a = left.GetKind();
    const TValueKind b = right.GetKind();
    if (a == TValueKind::IntegerValue && b == TValueKind::IntegerValue) {
        const std::int32_t x = left.GetInteger();
        const std::int32_t y = right.GetInteger();
        if (y != 0 && y != -1) {
            out.StoreInteger(TArithmetic<TRule::Divide>::Integers(x, y));
            return;
        }
    } else if (IsNumberKind(a) && IsNumberKind(b)) {
        const double y = right.GetFloating();
        if (y != 0.0) {
            out.StoreFloating(TArithmetic<TRule::Divide>::Floating(left.GetFloating(), y));
            return;
        }
    }
    DivideOther(left, right, out);
}

// %: integers only ("integer value is expected."); "divide by zero." for 0;
// anything % -1 is 0.
[[gnu::always_inline]] inline void Modulo(const TValue& left, const TValue& right, TValue& out) {
    if (left.GetKind() == TValueKind::IntegerValue && right.GetKind() == TValueKind::IntegerValue) {
        const std::int32_t y = right.GetInteger();
        if (y != 0 && y != -1) {
            out.StoreInteger(left.GetInteger() % y);
            return;
        }
    }
    ModuloOther(left, right, out);
}

// < > <= >=: both operands as floating values, the left converted first
// (two integers compare as they are, which gives the same answer).
enum class TOrder { Less, Greater, LessEqual, GreaterEqual };

template <TOrder Order, typename T>
[[nodiscard]] constexpr bool Holds(T a, T b) noexcept {
    if constexpr (Order == TOrder::Less) {
        return a < b;
    } else if constexpr (Order == TOrder::Greater) {
        return a > b;
    } else if constexpr (Order == TOrder::LessEqual) {
        return a <= b;
    } else {
        return a >= b;
    }
}

template <TOrder Order>
[[nodiscard, gnu::always_inline]] inline bool Compare(const TValue& left, const TValue& right) {
    if (left.GetKind() == TValueKind::IntegerValue && right.GetKind() == TValueKind::IntegerValue) {
        return Holds<Order>(left.GetInteger(), right.GetInteger());
    }
    const double a = left.GetFloating();
    return Holds<Order>(a, right.GetFloating());
}

// == (and != as its negation): the first matching step decides: pointers
// compare as pointers, objects as objects, texts as texts (a number as its
// text), then floating values, then integers; conversions left first.
[[nodiscard, gnu::always_inline]] inline bool Equal(const TValue& left, const TValue& right) {
    const TValueKind a = left.GetKind();
    const TValueKind b = right.GetKind();
    if (a == TValueKind::IntegerValue && b == TValueKind::IntegerValue) {
        return left.GetInteger() == right.GetInteger();
    }
    if (IsNumberKind(a) && IsNumberKind(b)) {
        return left.GetFloating() == right.GetFloating();
    }
    return EqualOther(left, right);
}

// && and ||: both operands were evaluated; the left one is asked first, the
// right one only when it decides.
[[nodiscard, gnu::always_inline]] inline bool And(const TValue& left, const TValue& right) {
    if (left.GetKind() == TValueKind::IntegerValue && right.GetKind() == TValueKind::IntegerValue) {
        return left.GetInteger() != 0 && right.GetInteger() != 0;
    }
    return left.IsTrue() && right.IsTrue();
}
[[nodiscard, gnu::always_inline]] inline bool Or(const TValue& left, const TValue& right) {
    if (left.GetKind() == TValueKind::IntegerValue && right.GetKind() == TValueKind::IntegerValue) {
        return left.GetInteger() != 0 || right.GetInteger() != 0;
    }
    return left.IsTrue() || right.IsTrue();
}

// "l-value expected." unless target is assignable: the check of = and of
// the compound assignments.
[[gnu::always_inline]] inline void CheckAssignable(const TValue& target) {
    if (!target.IsLValue()) {
        RaiseLValueExpected(target);
    }
}

// =: the left operand must be assignable; it takes the right operand's
// value, converted to its kind, and is the result.
[[gnu::always_inline]] inline TValue& Assign(TValue& left, const TValue& right) {
    CheckAssignable(left);
    left.Assign(right);
    return left;
}

// The rule on two operand values with its result in out: out itself, or the
// left operand for =. Not for Other.
template <TRule Rule>
[[gnu::always_inline]] inline TValue* Apply(TValue& left, const TValue& right, TValue& out) {
    using enum TRule;
    if constexpr (Rule == Plus) {
        Add(left, right, out);
    } else if constexpr (Rule == Minus) {
        Subtract(left, right, out);
    } else if constexpr (Rule == Multiply) {
        operator_rules::Multiply(left, right, out);
    } else if constexpr (Rule == Divide) {
        operator_rules::Divide(left, right, out);
    } else if constexpr (Rule == Modulo) {
        operator_rules::Modulo(left, right, out);
    } else if constexpr (Rule == Less) {
        out.StoreInteger(Compare<TOrder::Less>(left, right) ? 1 : 0);
    } else if constexpr (Rule == Greater) {
        out.StoreInteger(Compare<TOrder::Greater>(left, right) ? 1 : 0);
    } else if constexpr (Rule == LessEqual) {
        out.StoreInteger(Compare<TOrder::LessEqual>(left, right) ? 1 : 0);
    } else if constexpr (Rule == GreaterEqual) {
        out.StoreInteger(Compare<TOrder::GreaterEqual>(left, right) ? 1 : 0);
    } else if constexpr (Rule == Equal) {
        out.StoreInteger(operator_rules::Equal(left, right) ? 1 : 0);
    } else if constexpr (Rule == NotEqual) {
        out.StoreInteger(operator_rules::Equal(left, right) ? 0 : 1);
    } else if constexpr (Rule == And) {
        out.StoreInteger(operator_rules::And(left, right) ? 1 : 0);
    } else if constexpr (Rule == Or) {
        out.StoreInteger(operator_rules::Or(left, right) ? 1 : 0);
    } else if constexpr (Rule == Assign) {
        return &operator_rules::Assign(left, right);
    } else {
        static_assert(Rule != Other, "an operator object applies its own rule");
    }
    return &out;
}

}  // namespace operator_rules

}  // namespace pelmar
