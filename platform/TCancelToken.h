#pragma once

#include <atomic>
#include <cstdint>

namespace pelmar {

// A request, made from another thread or from a signal handler, that the
// work in progress stop as soon as it can: a frame between its rows, a
// script at its next evaluation step (TStepBudget).
//
// A token is armed while the work it guards runs, and a request counts only
// then: a Cancel that comes between two pieces of work does not stop the
// next one. Whoever starts the work arms the token before it begins (on the
// thread that starts it, so that a Cancel made after the start is never
// lost) and disarms it when the work is over. Every operation is one atomic
// operation on a lock-free atomic, so Cancel is safe in a signal handler.
class TCancelToken final {
public:
    TCancelToken() noexcept = default;
    TCancelToken(const TCancelToken&) = delete;
    TCancelToken& operator=(const TCancelToken&) = delete;

    // Work under the token begins: earlier requests are forgotten.
    void Arm() noexcept { state_.store(kArmed, std::memory_order_relaxed); }
    // The work is over: requests are ignored until the next Arm.
    void Disarm() noexcept { state_.store(kIdle, std::memory_order_relaxed); }
    // Asks the work under the token to stop; true when work was running and
    // is now asked to stop, false when nothing was armed (or already asked).
    bool Cancel() noexcept {
        std::uint8_t armed = kArmed;
        return state_.compare_exchange_strong(armed, kCancelled, std::memory_order_relaxed);
    }
    // Whether the work in progress has been asked to stop. Cheap enough to
    // ask between rows of a frame.
    [[nodiscard]] bool Requested() const noexcept {
        return state_.load(std::memory_order_relaxed) == kCancelled;
    }

    // The token of the work on the calling thread while the scope lives,
    // for the checks deep inside a script's evaluation that no argument
    // reaches (TStepBudget). Scopes nest; a null token is none.
    class TScope final {
    public:
        explicit TScope(const TCancelToken* token) noexcept : saved_(current) { current = token; }
        ~TScope() { current = saved_; }
        TScope(const TScope&) = delete;
        TScope& operator=(const TScope&) = delete;

    private:
        const TCancelToken* saved_;  // not owned; the calling thread's token before the scope
    };

    // Whether the calling thread's token (see TScope) asks its work to stop.
    [[nodiscard]] static bool CurrentRequested() noexcept {
        return current != nullptr && current->Requested();
    }
    // The calling thread's token, or null: what the thread hands on to the
    // threads that share its work.
    [[nodiscard]] static const TCancelToken* Current() noexcept { return current; }

private:
    static constexpr std::uint8_t kIdle = 0;
    static constexpr std::uint8_t kArmed = 1;
    static constexpr std::uint8_t kCancelled = 2;
    static_assert(std::atomic<std::uint8_t>::is_always_lock_free,
                  "Cancel must be safe in a signal handler");

    std::atomic<std::uint8_t> state_{kIdle};  // kIdle, kArmed or kCancelled

    // The token of the work on this thread, not owned; null outside any.
    static inline thread_local constinit const TCancelToken* current = nullptr;
};

}  // namespace pelmar
