/*
 * Tests the heap that owns values made at run time. Adopt takes a value over and returns a pointer
 * to it, Delete frees the value through that pointer, and whatever remains goes with the heap.
 * Delete refuses pointers the heap did not hand out, and a refusal leaves sizes and values as they
 * were.
 */
#include "script/core/TValueHeap.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "script/core/TScriptException.h"
#include "tests/script/core/ErrorOf.h"

namespace pelmar {

namespace {

using script_test::ErrorOf;

TEST(ValueHeap, NewValuesLiveUntilDeleted) {
    TValueHeap heap;
    const TPointer p = heap.Adopt(std::make_unique<TValue>(7));
    const TPointer q = heap.Adopt(std::make_unique<TValue>(std::string("s")));
    EXPECT_EQ(heap.Size(), 2U);
    // Two values alive at once must have different pointers, or deleting one could reach the
    // other.
    EXPECT_FALSE(p == q);
    EXPECT_EQ(p.Target().GetInteger(), 7);
    p.Target().Assign(TValue(8));
    EXPECT_EQ(p.Target().GetInteger(), 8);

    heap.Delete(p);
    EXPECT_EQ(heap.Size(), 1U);
    EXPECT_EQ(ErrorOf([&] { (void)p.Target(); }), "invalid pointer reference");
    EXPECT_EQ(q.Target().ToString(), "s");
    // The heap frees q itself when it goes.
}

TEST(ValueHeap, DeleteRefusesWhatNewDidNotMakeAndFreesNothing) {
    TValueHeap heap;
    const TPointer made = heap.Adopt(std::make_unique<TValue>(1));
    TValue variable(2);
    struct TCase {
        const char* what;
        TPointer pointer;
    };
    // A moved pointer is refused even though it stems from a value this heap made: Delete wants
    // the exact pointer Adopt returned.
    const TCase cases[] = {
        {"a variable", TPointer::To(variable)},
        {"moved off a new value", made.Offset(1)},
        {"moved off a variable", TPointer::To(variable).Offset(-1)},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(ErrorOf([&] { heap.Delete(c.pointer); }), "invalid pointer reference") << c.what;
    }
    EXPECT_EQ(heap.Size(), 1U);
    EXPECT_EQ(variable.GetInteger(), 2);
    EXPECT_EQ(made.Target().GetInteger(), 1);

    heap.Delete(made);
    // The pointer now names a dead value, so a second Delete raises instead of freeing it twice.
    EXPECT_EQ(ErrorOf([&] { heap.Delete(made); }), "invalid pointer reference");
    heap.Delete(TPointer());  // deleting null does nothing
    EXPECT_EQ(heap.Size(), 0U);

    // A value another heap made is not this heap's to delete.
    TValueHeap other;
    const TPointer foreign = other.Adopt(std::make_unique<TValue>(3));
    EXPECT_EQ(ErrorOf([&] { heap.Delete(foreign); }), "invalid pointer reference");
    EXPECT_TRUE(other.Holds(foreign));
    EXPECT_FALSE(heap.Holds(foreign));
}

TEST(ValueHeap, AValueThatPointsToItselfCanBeDeleted) {
    TValueHeap heap;
    const TPointer p = heap.Adopt(std::make_unique<TValue>(0));
    TValue& self = p.Target();
    // Assigned with =, so the value turns from an integer into a pointer to its own storage.
    self = TValue(&self);
    const TPointer read = self.GetPointer();  // read before the storage dies
    heap.Delete(read);
    EXPECT_EQ(heap.Size(), 0U);
    EXPECT_EQ(ErrorOf([&] { (void)read.Target(); }), "invalid pointer reference");
}

}  // namespace

}  // namespace pelmar
