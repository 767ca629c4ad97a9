#pragma once

#include <cstdint>
#include <limits>

// A budget of evaluation steps for the script run in progress.
//
// A script may loop or recurse without end by design, and a normal run lets
// it. A harness that runs untrusted scripts in bulk (the fuzz targets) gives
// each run a budget instead: every round of a loop, every call of a script
// function and every object or `new` value made takes one step (and growing
// a Vector one step per 64 elements), and the step after the last one
// raises "The script ran out of evaluation steps.". Once used up the budget stays
// used up, so a try that catches the error cannot keep the script going: the
// next round or call raises again.
//
// The runner sets the budget at the start of every run, unlimited unless the
// caller asks for a limit. Process-wide, like the texture table: one script
// runs at a time. Taking a step is a decrement and a test, cheap enough for
// the hottest loop.
class TStepBudget final {
public:
    // So many steps that no run uses them up (one a nanosecond would last
    // five hundred years).
    static constexpr std::uint64_t Unlimited = std::numeric_limits<std::uint64_t>::max();

    TStepBudget() = delete;

    // The steps the next run may take; Unlimited for no limit.
    static void Set(std::uint64_t steps) noexcept { left = steps; }

    // The steps still left.
    [[nodiscard]] static std::uint64_t Left() noexcept { return left; }

    // Takes one step; raises the error above when none is left.
    static void Take() {
        if (left == 0) [[unlikely]] {
            RaiseExhausted();
        }
        --left;
    }

    // Takes count steps at once (work that grows with a size, such as
    // copying a long text), all or none: when fewer are left the budget is
    // used up and the error raised.
    static void Take(std::uint64_t count) {
        if (left < count) [[unlikely]] {
            left = 0;
            RaiseExhausted();
        }
        left -= count;
    }

private:
    [[noreturn]] static void RaiseExhausted();

    static inline std::uint64_t left = Unlimited;  // steps left in the run in progress
};
