#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "script/core/TValue.h"

namespace pelmar {

// The values a script makes with `new`, for one run.
//
// The script decides when such a value dies (`delete`); whatever it never
// deletes dies with the heap at the end of the run, so nothing leaks. The
// root symbol table owns the heap; call environments share it.
//
// Only values adopted here can be deleted: deleting a variable, a value
// already deleted, or through a pointer moved off its value is refused with
// "invalid pointer reference" and frees nothing.
class TValueHeap final {
public:
    TValueHeap();
    ~TValueHeap();
    TValueHeap(const TValueHeap&) = delete;
    TValueHeap& operator=(const TValueHeap&) = delete;

    // Takes over a value made for `new` (normally by CreateValue, with its
    // initial value and l-value flag already set), marks its storage as
    // TValueStorage::Heap and returns a pointer to it. The value (its text
    // is charged on its own) and its slot are charged to the memory budget
    // (TMemoryBudget): refused, the value dies unadopted.
    [[nodiscard]] TPointer Adopt(std::unique_ptr<TValue> value);

    // Destroys the value the pointer refers to; the null pointer does nothing.
    // Raises "invalid pointer reference" (and frees nothing) unless the
    // pointer refers, at offset 0, to a living value of this heap.
    //
    // The value may be the very storage the pointer was read from (a value
    // made by new that points to itself): callers read the pointer first,
    // finish with the operand, then delete.
    void Delete(TPointer pointer);

    // Whether the pointer refers to a living value of this heap.
    [[nodiscard]] bool Holds(TPointer pointer) const;

    // Number of living values.
    [[nodiscard]] std::size_t Size() const noexcept { return living; }

private:
    // The slot of the living value of ours the pointer refers to, if any.
    [[nodiscard]] std::optional<std::size_t> Find(TPointer pointer) const noexcept;

    // The living values made by new, owned, each at the slot of its storage
    // identity (the number of a pointer to it), so that finding one costs
    // the same however many are alive; null where no value of ours is.
    std::vector<std::unique_ptr<TValue>> bySlot;
    std::size_t living = 0;
};

}  // namespace pelmar
