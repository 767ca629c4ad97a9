#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "script/core/TScriptObject.h"
#include "script/core/TValue.h"

namespace pelmar {

// The scripts' growable array of values: putAt, getAt, pushBack, size
// (compared in this order).
//
// Elements are full copies of the values stored, each with its own kind; an
// element holding an object shares the object. Method values are copies too,
// so changing a result never changes an element. Arguments beyond the ones a
// method takes are ignored; indexes are converted with GetInteger.
//
// - putAt(index, value): stores a copy of value at index and answers a copy.
//   Writing at or past the end grows the vector first, to size * 1.5
//   (truncated), or to index + 1 when that is not enough; the new elements
//   are the integer 0. So on 10 elements putAt(12, x) gives size 15.
// - getAt(index): a copy of the element.
// - pushBack(value): appends a copy and answers a copy.
// - size(): the number of elements as an integer.
// Errors: "Too few arguments: " with the method's signature; "Index overrun"
// for getAt at or past the end, for a negative index in getAt and putAt, and
// for a putAt that would have to grow the vector beyond kMaxGrowth elements;
// "Vector is too large." for a pushBack onto a vector of kMaxGrowth or more.
// The vector is unchanged when a method raises. Its elements, 16 bytes each,
// and their texts are charged to the memory budget (TMemoryBudget), whose
// error a growth past it raises.
class Vector final : public TScriptObject {
public:
    // A vector grows only up to this many elements (16 Mi, over a gigabyte of values):
    // an index of two thousand million, typed by mistake or computed wrongly,
    // must be reported, not turned into gigabytes of zeros, and a script
    // pushing without end stops before it takes the machine's memory.
    static constexpr std::size_t kMaxGrowth = std::size_t{1} << 24;

    Vector();

    // Destroys the elements.
    ~Vector() override;
    // A new, empty Vector.
    [[nodiscard]] std::unique_ptr<TScriptObject> Clone() const override;
    int InvokeMethod(const std::string& name, std::vector<TValue>& args, TValue* result) override;
    // getAt and size: a pattern function may read a vector that main filled.
    [[nodiscard]] bool ChangesNothing(const std::string& method) const override;

private:
    void PutAt(const std::vector<TValue>& args, TValue* result);
    void GetAt(const std::vector<TValue>& args, TValue* result) const;

    // Owned copies, index 0 first. Packed: a long vector of numbers takes
    // 16 bytes an element instead of a whole TValue. In blocks: growing
    // never copies the elements, and never needs twice their memory.
    std::deque<TPackedValue> elements;
};

}  // namespace pelmar
