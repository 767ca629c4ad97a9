#pragma once

#include <cstdint>
#include <limits>

namespace pelmar {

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
// The budget belongs to the run in progress on the calling thread: whoever
// runs a script gives it a budget for the run's duration with a TScope, and
// runs on other threads at the same time count their own. A thread that is
// running no script under a scope has an unlimited budget. Taking a step is a
// decrement and a test of a thread-local counter, cheap enough for the
// hottest loop.
//
// The steps are handed out in slices of kSliceSteps: the counter the hot
// path tests holds the slice, and where it runs out (a test the hot path
// makes anyway) the next slice is taken, which is also where a request to
// cancel the run is seen (TCancelToken, the calling thread's). A run asked
// to stop raises "The run was cancelled." at that step and at every step
// after it, so that a try that catches it cannot keep the script going.
// So a cancel is seen within kSliceSteps steps, and an unlimited budget
// costs the hot path nothing more than before.
class TStepBudget final {
public:
    // So many steps that no run uses them up (one a nanosecond would last
    // five hundred years).
    static constexpr std::uint64_t Unlimited = std::numeric_limits<std::uint64_t>::max();
    // Steps between two looks at the calling thread's cancel request: a
    // fraction of a millisecond of the slowest steps.
    static constexpr std::uint64_t kSliceSteps = 1U << 14;

    // The calling thread's budget is steps while the scope lives; when it
    // dies, on every way out of the run, the budget the scope found is back.
    // Scopes nest as the runs they belong to do.
    class TScope final {
    public:
        explicit TScope(std::uint64_t steps) noexcept : savedSlice(left), savedReserve(reserve) {
            Give(steps);
        }
        ~TScope() {
            left = savedSlice;
            reserve = savedReserve;
        }
        TScope(const TScope&) = delete;
        TScope& operator=(const TScope&) = delete;

    private:
        std::uint64_t savedSlice;    // the calling thread's slice when the scope began
        std::uint64_t savedReserve;  // and the steps it had beyond the slice
    };

    TStepBudget() = delete;

    // The steps still left on the calling thread.
    [[nodiscard]] static std::uint64_t Left() noexcept { return left + reserve; }

    // Takes one step; raises the error above when none is left, or when the
    // run has been asked to stop.
    static void Take() {
        if (left == 0) [[unlikely]] {
            NextSlice(1);
            --left;
            return;
        }
        --left;
    }

    // Takes count steps at once (work that grows with a size, such as
    // copying a long text), all or none: when fewer are left the budget is
    // used up and the error raised.
    static void Take(std::uint64_t count) {
        if (left < count) [[unlikely]] {
            NextSlice(count);
        }
        left -= count;
    }

private:
    // Spreads steps over the slice and the reserve.
    static void Give(std::uint64_t steps) noexcept {
        left = steps < kSliceSteps ? steps : kSliceSteps;
        reserve = steps - left;
    }
    // The slice ran short of count steps: raises when the run is asked to
    // stop or fewer than count steps are left in all (then none are left);
    // else makes a slice of at least count steps.
    static void NextSlice(std::uint64_t count);
    [[noreturn]] static void RaiseExhausted();

    // Steps left in the current slice of the run in progress on this thread,
    // and beyond the slice: their sum is what the run has left, never more
    // than Unlimited. Initialised by constants, so that reaching them needs
    // no check of a first use; a thread without a scope has all its steps in
    // the slice and never looks at a cancel request.
    static inline thread_local constinit std::uint64_t left = Unlimited;
    static inline thread_local constinit std::uint64_t reserve = 0;
};

}  // namespace pelmar
