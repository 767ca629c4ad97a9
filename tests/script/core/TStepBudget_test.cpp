#include "script/core/TStepBudget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

#include "platform/TCancelToken.h"
#include "tests/script/core/ErrorOf.h"

namespace pelmar {

namespace {

using script_test::ErrorOf;

constexpr std::uint64_t kSlice = TStepBudget::kSliceSteps;

// Steps are handed out a slice at a time, but a budget counts exactly:
// taking across the slices' edges, one at a time or many at once, leaves
// what was given less what was taken, and the step after the last raises.
TEST(StepBudget, CountsExactlyAcrossItsSlices) {
    const struct {
        std::uint64_t budget;
        std::uint64_t bulk;  // taken at once after the single steps
        std::uint64_t singles;
    } cases[] = {
        {kSlice * 3 + 5, kSlice * 2 + 1, kSlice + 4},  // the last step of the budget
        {kSlice * 3 + 5, 0, kSlice * 3 + 5},           // every step one at a time
        {kSlice * 3 + 5, kSlice * 3 + 5, 0},           // all at once
        {kSlice - 1, kSlice - 2, 1},                   // less than a slice
    };
    for (const auto& c : cases) {
        const TStepBudget::TScope scope(c.budget);
        EXPECT_EQ(TStepBudget::Left(), c.budget);
        for (std::uint64_t k = 0; k < c.singles; ++k) {
            TStepBudget::Take();
        }
        EXPECT_EQ(TStepBudget::Left(), c.budget - c.singles);
        TStepBudget::Take(c.bulk);
        EXPECT_EQ(TStepBudget::Left(), 0U) << c.budget << " " << c.bulk;
        EXPECT_EQ(ErrorOf([] { TStepBudget::Take(); }), "The script ran out of evaluation steps.");
        EXPECT_EQ(ErrorOf([] { TStepBudget::Take(0); }), "");
    }
    // More than is left at once uses the budget up.
    const TStepBudget::TScope scope(kSlice * 2);
    TStepBudget::Take(kSlice + 3);
    EXPECT_EQ(ErrorOf([] { TStepBudget::Take(kSlice); }), "The script ran out of evaluation steps.");
    EXPECT_EQ(TStepBudget::Left(), 0U);
}

// A request to cancel is seen within a slice of steps of the thread whose
// token it is, and then at every step, the budget left untouched; other
// threads, and the thread without its token, go on.
TEST(StepBudget, ACancelledRunRaisesWithinASliceAndAtEveryStepAfter) {
    TCancelToken token;
    token.Arm();
    const TCancelToken::TScope current(&token);
    const TStepBudget::TScope scope(TStepBudget::Unlimited);
    std::uint64_t taken = 0;
    std::string error;
    EXPECT_TRUE(token.Cancel());
    EXPECT_FALSE(token.Cancel());  // asked already
    std::thread other([&] {
        // Another thread with no token of its own takes its steps.
        const TStepBudget::TScope steps(kSlice * 3);
        error = ErrorOf([] { TStepBudget::Take(kSlice * 3); });
    });
    other.join();
    EXPECT_EQ(error, "");
    error = ErrorOf([&] {
        for (; taken <= kSlice; ++taken) {
            TStepBudget::Take();
        }
    });
    EXPECT_EQ(error, "The run was cancelled.");
    EXPECT_LE(taken, kSlice);
    const std::uint64_t left = TStepBudget::Left();
    EXPECT_EQ(ErrorOf([] { TStepBudget::Take(); }), "The run was cancelled.");
    EXPECT_EQ(ErrorOf([] { TStepBudget::Take(kSlice * 2); }), "The run was cancelled.");
    EXPECT_EQ(TStepBudget::Left(), left);
    {
        const TCancelToken::TScope none(nullptr);
        EXPECT_EQ(ErrorOf([] { TStepBudget::Take(kSlice * 2); }), "");
    }
    // Armed again for the next piece of work, the token lets the steps go on.
    token.Arm();
    EXPECT_EQ(ErrorOf([] { TStepBudget::Take(kSlice * 2); }), "");
}

// A token counts a request only while armed: one made between two pieces
// of work is lost, not carried into the next.
TEST(CancelToken, CountsARequestOnlyWhileArmed) {
    TCancelToken token;
    EXPECT_FALSE(token.Cancel());
    EXPECT_FALSE(token.Requested());
    token.Arm();
    EXPECT_FALSE(token.Requested());
    EXPECT_TRUE(token.Cancel());
    EXPECT_TRUE(token.Requested());
    token.Disarm();
    EXPECT_FALSE(token.Requested());
    EXPECT_FALSE(token.Cancel());
    token.Arm();
    EXPECT_FALSE(token.Requested());
    // Scopes nest and give the thread its token back.
    TCancelToken inner;
    inner.Arm();
    inner.Cancel();
    {
        const TCancelToken::TScope outer(&token);
        EXPECT_FALSE(TCancelToken::CurrentRequested());
        {
            const TCancelToken::TScope nested(&inner);
            EXPECT_TRUE(TCancelToken::CurrentRequested());
            EXPECT_EQ(TCancelToken::Current(), &inner);
        }
        EXPECT_EQ(TCancelToken::Current(), &token);
    }
    EXPECT_EQ(TCancelToken::Current(), nullptr);
}

}  // namespace

}  // namespace pelmar
