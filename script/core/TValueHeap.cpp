#include "script/core/TValueHeap.h"

#include <utility>

#include "script/core/TScriptException.h"

TValueHeap::TValueHeap() = default;

TValueHeap::~TValueHeap() = default;

TPointer TValueHeap::Adopt(std::unique_ptr<TValue> value) {
    TValue* storage = value.get();
    storage->SetStorage(TValueStorage::Heap);
    const TPointer pointer = TPointer::To(*storage);
    values.emplace(storage, std::move(value));
    return pointer;
}

bool TValueHeap::Holds(TPointer pointer) const {
    const TValue* target = pointer.FindTarget();
    return target != nullptr && values.contains(target);
}

void TValueHeap::Delete(TPointer pointer) {
    if (pointer.IsNull()) {
        return;
    }
    const TValue* target = pointer.FindTarget();
    const auto found = target != nullptr ? values.find(target) : values.end();
    if (found == values.end()) {
        RaiseScriptError("invalid pointer reference");
    }
    // Moved out first, so the map is consistent while the value dies.
    const std::unique_ptr<TValue> dying = std::move(found->second);
    values.erase(found);
}
