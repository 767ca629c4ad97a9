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
class TStepBudget final {
public:
    // So many steps that no run uses them up (one a nanosecond would last
    // five hundred years).
    static constexpr std::uint64_t Unlimited = std::numeric_limits<std::uint64_t>::max();

    // The calling thread's budget is steps while the scope lives; when it
    // dies, on every way out of the run, the budget the scope found is back.
    // Scopes nest as the runs they belong to do.
    class TScope final {
    public:
        explicit TScope(std::uint64_t steps) noexcept : saved(left) { left = steps; }
        ~TScope() { left = saved; }
        TScope(const TScope&) = delete;
        TScope& operator=(const TScope&) = delete;

    private:
        std::uint64_t saved;  // the calling thread's steps left when the scope began
    };

    TStepBudget() = delete;

    // The steps still left on the calling thread.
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

    // Steps left in the run in progress on this thread. Initialised by a
    // constant, so that reaching it needs no check of a first use.
    static inline thread_local constinit std::uint64_t left = Unlimited;
};

}  // namespace pelmar
