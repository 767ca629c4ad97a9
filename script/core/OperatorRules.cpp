#include "script/core/OperatorRules.h"

#include <string>
#include <utility>

#include "script/core/TPureEvaluation.h"
#include "script/core/TScriptException.h"
#include "script/core/TScriptObject.h"

namespace pelmar {

namespace operator_rules {

namespace {

[[noreturn]] void RaiseNumberExpected() {
    RaiseScriptError("integer or floating value is expected.");
}

// The left operand is checked first; the message is the same for both.
void CheckNumbers(const TValue& left, const TValue& right) {
    if (!IsNumberKind(left.GetKind()) || !IsNumberKind(right.GetKind())) {
        RaiseNumberExpected();
    }
}

}  // namespace

void AddOther(const TValue& left, const TValue& right, TValue& out) {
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
        // The joined text's memory is charged before it is taken, so that
        // threads joining long texts at once cannot go over the budget.
        const std::size_t length = left.GetText().size() + right.GetText().size();
        CheckChargedStringLength(length);
        TMemoryBudget::TReservation reserved(HeapBytes(length));
        std::string joined;
        joined.reserve(length);
        left.AppendTo(joined);
        right.AppendTo(joined);
        CheckChargedStringLength(joined.size());
        out.StoreString(std::move(joined), reserved);
        return;
    }
    // 4. Numbers: none are left.
    RaiseNumberExpected();
}

void SubtractOther(const TValue& left, const TValue& right, TValue& out) {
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
    // 3. Numbers: none are left.
    RaiseNumberExpected();
}

void MultiplyOther(const TValue&, const TValue&, TValue&) {
    // Two numbers never get here.
    RaiseNumberExpected();
}

void DivideOther(const TValue& left, const TValue& right, TValue& out) {
    CheckNumbers(left, right);
    if (left.IsInteger() && right.IsInteger()) {
        const std::int32_t b = right.GetInteger();
        if (b == 0) {
            RaiseScriptError("divide by zero.");
        }
        // By -1: the one quotient that does not fit wraps around like the others.
        out.StoreInteger(WrapSubtract(0, left.GetInteger()));
        return;
    }
    RaiseScriptError("divide by zero.");
}

void ModuloOther(const TValue& left, const TValue& right, TValue& out) {
    if (!left.IsInteger() || !right.IsInteger()) {
        RaiseScriptError("integer value is expected.");
    }
    if (right.GetInteger() == 0) {
        RaiseScriptError("divide by zero.");
    }
    // By -1: INT_MIN % -1 overflows in C++; its remainder is 0 like every x % -1.
    out.StoreInteger(0);
}

bool EqualOther(const TValue& left, const TValue& right) {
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
        // The text of the one that is no string is made (a few characters);
        // the string's own text is compared where it is.
        std::string converted;
        if (left.IsString()) {
            right.AppendTo(converted);
            return left.GetText() == converted;
        }
        left.AppendTo(converted);
        return converted == right.GetText();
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

void RaiseLValueExpected(const TValue& target) {
    // Variables are always assignable, except the copies of the globals
    // that a pure evaluation reads.
    if (target.GetStorage() == TValueStorage::Variable && TPureEvaluation::Active()) {
        TPureEvaluation::RaiseChange();
    }
    RaiseScriptError("l-value expected.");
}

}  // namespace operator_rules

}  // namespace pelmar
