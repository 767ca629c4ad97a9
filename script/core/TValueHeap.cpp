#include "script/core/TValueHeap.h"

#include <algorithm>
#include <utility>

#include "script/core/TMemoryBudget.h"
#include "script/core/TScriptException.h"

namespace pelmar {

TValueHeap::TValueHeap() = default;

TValueHeap::~TValueHeap() {
    TMemoryBudget::Release(living * sizeof(TValue) + bySlot.size() * sizeof(bySlot[0]));
}

TPointer TValueHeap::Adopt(std::unique_ptr<TValue> value) {
    // 1. Charged first: a value the budget refuses dies unadopted.
    TValue* storage = value.get();
    const TPointer pointer = TPointer::To(*storage);
    const auto slot = static_cast<std::uint32_t>(pointer.Number());
    const std::size_t slots = slot >= bySlot.size()
                                  ? std::max<std::size_t>(slot + std::size_t{1}, 2 * bySlot.size())
                                  : bySlot.size();
    const std::size_t bytes = sizeof(TValue) + (slots - bySlot.size()) * sizeof(bySlot[0]);
    TMemoryBudget::Charge(bytes);
    // 2. Adopted.
    try {
        if (slots != bySlot.size()) {
            bySlot.resize(slots);
        }
    } catch (...) {
        TMemoryBudget::Release(bytes);
        throw;
    }
    storage->SetStorage(TValueStorage::Heap);
    bySlot[slot] = std::move(value);
    ++living;
    return pointer;
}

std::optional<std::size_t> TValueHeap::Find(TPointer pointer) const noexcept {
    const TValue* target = pointer.FindTarget();
    if (target == nullptr) {
        return std::nullopt;
    }
    // A living target's pointer number is its identity's slot.
    const auto slot = static_cast<std::uint32_t>(pointer.Number());
    // The address must match too, since a variable's pointer also has a number.
    if (slot >= bySlot.size() || bySlot[slot].get() != target) {
        return std::nullopt;
    }
    return slot;
}

bool TValueHeap::Holds(TPointer pointer) const {
    return Find(pointer).has_value();
}

void TValueHeap::Delete(TPointer pointer) {
    if (pointer.IsNull()) {
        return;
    }
    const std::optional<std::size_t> slot = Find(pointer);
    if (!slot) {
        RaiseScriptError("invalid pointer reference");
    }
    // Moved out first, so the heap is consistent while the value dies.
    const std::unique_ptr<TValue> dying = std::move(bySlot[*slot]);
    --living;
    TMemoryBudget::Release(sizeof(TValue));
}

}  // namespace pelmar
