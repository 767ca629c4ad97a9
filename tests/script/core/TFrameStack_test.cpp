#include "script/core/TFrameStack.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace pelmar {

namespace {

using TStack = TChunkStack<double>;

// Frames come and go in last-in first-out order; an item keeps its address
// while its frame lives, across the chunks that deeper frames take; a frame
// given back leaves its room to the next one.
TEST(ChunkStack, FramesKeepTheirItemsWhileDeeperOnesComeAndGo) {
    TStack stack;
    std::vector<TStack::TMark> marks(2000);
    std::vector<double*> frames;
    for (std::size_t n = 0; n < marks.size(); ++n) {
        double* frame = stack.Push(1 + n % 7, marks[n]);
        ASSERT_NE(frame, nullptr);
        frame[0] = static_cast<double>(n);
        frames.push_back(frame);
    }
    for (std::size_t n = 0; n < frames.size(); ++n) {
        EXPECT_EQ(frames[n][0], static_cast<double>(n));
    }
    for (std::size_t n = marks.size(); n-- > 1000;) {
        stack.Pop(marks[n]);
    }
    TStack::TMark again;
    EXPECT_EQ(stack.Push(1000 % 7 + 1, again), frames[1000]);
}

// The chunks hold at most kMaxBytes: a frame past it is refused with
// nothing taken, and the stack goes on serving frames that fit.
TEST(ChunkStack, RefusesFramesPastItsMemory) {
    TStack stack;
    constexpr std::size_t kItems = TStack::kMaxBytes / sizeof(double);
    TStack::TMark whole;
    EXPECT_EQ(stack.Push(kItems + 1, whole), nullptr);
    std::vector<TStack::TMark> marks;
    std::size_t taken = 0;
    for (;;) {
        TStack::TMark mark;
        if (stack.Push(kItems / 100, mark) == nullptr) {
            break;
        }
        marks.push_back(mark);
        taken += kItems / 100;
        ASSERT_LE(taken, kItems);
    }
    EXPECT_GE(taken, kItems / 2);
    stack.Pop(marks.front());
    TStack::TMark after;
    EXPECT_NE(stack.Push(kItems / 100, after), nullptr);
}

// The chunks are charged to the memory budget in force: a frame whose chunk
// would go over it is refused as one past kMaxBytes is, telling which, and
// the chunks' memory goes back when the stack does.
TEST(ChunkStack, RefusesFramesPastTheMemoryBudget) {
    constexpr std::size_t kBudget = std::size_t{4} << 20;
    TMemoryBudget budget(kBudget);
    {
        TMemoryBudget::TAccount account(budget);
        const TMemoryBudget::TScope scope(account);
        TStack stack;
        TStack::TMark whole;
        EXPECT_EQ(stack.Push(TStack::kMaxBytes / sizeof(double) + 1, whole), nullptr);
        EXPECT_FALSE(stack.OverBudget());
        std::size_t taken = 0;
        for (;;) {
            TStack::TMark mark;
            if (stack.Push(1000, mark) == nullptr) {
                break;
            }
            taken += 1000 * sizeof(double);
            ASSERT_LE(taken, kBudget);
        }
        EXPECT_TRUE(stack.OverBudget());
        EXPECT_GE(taken, kBudget / 2);
        account.Settle();
        EXPECT_LE(budget.InUse(), static_cast<std::int64_t>(kBudget));
        EXPECT_GE(budget.InUse(), static_cast<std::int64_t>(taken));
    }
    EXPECT_EQ(budget.InUse(), 0);
}

}  // namespace

}  // namespace pelmar
