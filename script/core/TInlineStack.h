#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace pelmar {

// A stack of small plain items whose first InlineCapacity items live inside
// the stack object itself.
//
// Every call of a script function makes a symbol table of its own on the C++
// stack; with its few variables and scopes held inline, a call allocates
// nothing. Not copyable or movable: the items may point into the object.
template <typename T, std::size_t InlineCapacity>
class TInlineStack final {
    static_assert(std::is_trivially_copyable_v<T>,
                  "items are copied bytewise when the stack grows");
    static_assert(InlineCapacity > 0);

public:
    TInlineStack() noexcept = default;
    TInlineStack(const TInlineStack&) = delete;
    TInlineStack& operator=(const TInlineStack&) = delete;
    ~TInlineStack() = default;

    [[nodiscard]] std::size_t Size() const noexcept { return size; }
    [[nodiscard]] bool Empty() const noexcept { return size == 0; }

    [[nodiscard]] T& operator[](std::size_t index) noexcept { return items[index]; }
    [[nodiscard]] const T& operator[](std::size_t index) const noexcept { return items[index]; }
    [[nodiscard]] T& Back() noexcept { return items[size - 1]; }
    [[nodiscard]] const T& Back() const noexcept { return items[size - 1]; }

    // Makes room for count items in all, so that pushes up to it cannot fail.
    void Reserve(std::size_t count) {
        if (count > capacity) {
            Grow(std::max(count, 2 * capacity));
        }
    }

    void Push(const T& item) {
        const T copy = item;  // item may live in this stack, which may move
        if (size == capacity) {
            Grow(2 * capacity);
        }
        items[size] = copy;
        ++size;
    }

    void Pop() noexcept { --size; }
    // Forgets every item; the room stays for reuse.
    void Clear() noexcept { size = 0; }

private:
    // Out of line: rare, and inlined it would make every push save registers.
    [[gnu::noinline]] void Grow(std::size_t newCapacity) {
        auto grown = std::make_unique<T[]>(newCapacity);
        std::copy(items, items + size, grown.get());
        spill = std::move(grown);
        items = spill.get();
        capacity = newCapacity;
    }

    // The first items, inside the object; left uninitialised, since only
    // items below size are ever read and making a table must be cheap.
    std::array<T, InlineCapacity> local;
    std::unique_ptr<T[]> spill;             // owned; the items once they outgrow local
    T* items = local.data();                // local or spill, whichever holds the items now
    std::size_t size = 0;                   // number of items
    std::size_t capacity = InlineCapacity;  // room at items
};

}  // namespace pelmar
