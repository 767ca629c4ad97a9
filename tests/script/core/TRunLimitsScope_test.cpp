#include "script/core/TRunLimitsScope.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <thread>

#include "script/core/TStepBudget.h"
#include "script/core/TValue.h"
#include "tests/script/core/ErrorOf.h"

namespace pelmar {

namespace {

using script_test::ErrorOf;

TEST(RunLimitsScope, SetsBothLimitsForItsLifeAndPutsBackWhatItFound) {
    // Outside a scope a thread's budget is unlimited, and steps taken by
    // code run without one (other tests) still count down from there.
    const std::uint64_t before = TStepBudget::Left();
    ASSERT_GT(before, TStepBudget::Unlimited / 2);
    ASSERT_EQ(GetStringLengthLimit(), kMaxStringLength);
    {
        const TRunLimitsScope outer(10, 100);
        TStepBudget::Take(4);
        EXPECT_EQ(TStepBudget::Left(), 6U);
        EXPECT_EQ(GetStringLengthLimit(), 100U);
        {
            // A run inside a run (a harness that runs a script from a
            // script's callback) has its own limits, then the outer's again.
            const TRunLimitsScope inner(1, 5);
            TStepBudget::Take();
            EXPECT_EQ(ErrorOf([] { TStepBudget::Take(); }),
                      "The script ran out of evaluation steps.");
            EXPECT_EQ(ErrorOf([] { CheckStringLength(6); }), "String is too long.");
            EXPECT_EQ(ErrorOf([] { CheckStringLength(5); }), "");
        }
        EXPECT_EQ(TStepBudget::Left(), 6U);
        EXPECT_EQ(GetStringLengthLimit(), 100U);
        // All or none: a bigger count than is left uses the budget up.
        EXPECT_EQ(ErrorOf([] { TStepBudget::Take(7); }),
                  "The script ran out of evaluation steps.");
        EXPECT_EQ(TStepBudget::Left(), 0U);
    }
    EXPECT_EQ(TStepBudget::Left(), before);
    EXPECT_EQ(GetStringLengthLimit(), kMaxStringLength);
}

// Another thread sees none of a scope: neither the limits while it lives
// nor the steps taken under it.
TEST(RunLimitsScope, HoldsOnlyOnTheThreadThatMadeIt) {
    const TRunLimitsScope scope(3, 7);
    std::uint64_t otherSteps = 0;
    std::size_t otherLength = 0;
    std::thread other([&] {
        const TRunLimitsScope own(1000, 2000);
        TStepBudget::Take(10);
        otherSteps = TStepBudget::Left();
        otherLength = GetStringLengthLimit();
    });
    other.join();
    EXPECT_EQ(otherSteps, 990U);
    EXPECT_EQ(otherLength, 2000U);
    EXPECT_EQ(TStepBudget::Left(), 3U);
    EXPECT_EQ(GetStringLengthLimit(), 7U);

    std::uint64_t freshSteps = 0;
    std::thread fresh([&] { freshSteps = TStepBudget::Left(); });
    fresh.join();
    EXPECT_EQ(freshSteps, TStepBudget::Unlimited);
}

}  // namespace

}  // namespace pelmar
