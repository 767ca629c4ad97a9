#include "script/objects/Vector.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "script/core/TMemoryBudget.h"
#include "script/core/TScriptException.h"
#include "script/core/TStepBudget.h"
#include "script/objects/MethodErrors.h"

namespace pelmar {

namespace {

// Elements a Vector may grow by for one evaluation step.
constexpr std::size_t kElementsPerStep = 64;

[[noreturn]] void RaiseIndexOverrun() {
    RaiseScriptError("Index overrun");
}

}  // namespace

Vector::Vector() : TScriptObject("Vector") {}

Vector::~Vector() {
    TMemoryBudget::Release(elements.size() * sizeof(TPackedValue));
}

std::unique_ptr<TScriptObject> Vector::Clone() const {
    return std::make_unique<Vector>();
}

int Vector::InvokeMethod(const std::string& name, std::vector<TValue>& args, TValue* result) {
    const std::string_view method = name;
    if (method == "putAt") {
        PutAt(args, result);
        return 1;
    }
    if (method == "getAt") {
        GetAt(args, result);
        return 1;
    }
    if (method == "pushBack") {
        if (args.empty()) {
            RaiseTooFewArguments("Vector::pushBack(TValue value)");
        }
        // The same bound as putAt's growth: a script pushing without end
        // stops here rather than when memory runs out.
        if (elements.size() >= kMaxGrowth) {
            RaiseScriptError("Vector is too large.");
        }
        // The element's text is charged with it (TPackedValue).
        TMemoryBudget::Charge(sizeof(TPackedValue));
        try {
            elements.emplace_back(args[0]);
        } catch (...) {
            TMemoryBudget::Release(sizeof(TPackedValue));
            throw;
        }
        *result = args[0];  // the same as the element: a full copy of the argument
        return 1;
    }
    if (method == "size") {
        // The size fits: putAt and pushBack stop at kMaxGrowth.
        result->StoreInteger(static_cast<std::int32_t>(elements.size()));
        return 1;
    }
    return 0;
}

bool Vector::ChangesNothing(const std::string& method) const {
    return method == "getAt" || method == "size";
}

void Vector::PutAt(const std::vector<TValue>& args, TValue* result) {
    if (args.size() < 2) {
        RaiseTooFewArguments("Vector::putAt(int index, TValue value)");
    }
    const std::int32_t index = args[0].GetInteger();
    if (index < 0) {
        RaiseIndexOverrun();
    }
    const auto position = static_cast<std::size_t>(index);
    if (position >= elements.size()) {
        if (position >= kMaxGrowth) {
            RaiseIndexOverrun();
        }
        // Here size <= position < kMaxGrowth, so nothing below can overflow,
        // and the cap keeps the written index inside the vector.
        const std::size_t size = elements.size();
        std::size_t grown = size + size / 2;  // size * 1.5, truncated
        if (grown <= position) {
            grown = position + 1;
        }
        grown = std::min(grown, kMaxGrowth);
        // Growth is work the budget counts, a step per 64 new elements.
        TStepBudget::Take((grown - size) / kElementsPerStep);
        // The copy comes first: if it cannot be made, the vector stays as it
        // was; so does it when the memory budget refuses the new elements.
        TPackedValue stored(args[1]);
        const std::size_t bytes = (grown - size) * sizeof(TPackedValue);
        TMemoryBudget::Charge(bytes);
        try {
            elements.resize(grown);
        } catch (...) {
            TMemoryBudget::Release(bytes);
            throw;
        }
        elements[position] = std::move(stored);
    } else {
        elements[position] = TPackedValue(args[1]);
    }
    *result = args[1];  // the same as the element: a full copy of the argument
}

void Vector::GetAt(const std::vector<TValue>& args, TValue* result) const {
    if (args.empty()) {
        RaiseTooFewArguments("Vector::getAt(int index)");
    }
    const std::int32_t index = args[0].GetInteger();
    if (index < 0 || static_cast<std::size_t>(index) >= elements.size()) {
        RaiseIndexOverrun();
    }
    elements[static_cast<std::size_t>(index)].CopyTo(*result);
}

}  // namespace pelmar
