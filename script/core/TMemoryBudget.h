#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace pelmar {

// The memory that one run of a script and the renders of its textures may
// take together, in bytes: the texts of its values, the elements of its
// Vectors, its variables and the values made by `new`, and the frames of the
// calls in progress, those of main and those of the pattern functions that
// the renderer's threads call, with the globals they read. The source and
// its parsed form are not counted.
//
// What would go over the budget is refused before its memory is taken: the
// script error of RaiseOverBudget, which a try can catch (the memory it
// would have taken was never taken, so the script can go on with less). A
// limit met first keeps its own error: a text too long, calls too deeply
// nested, frames of more than 128 MB.
//
// Every thread that runs code of the run charges through an account of its
// own (TAccount), put in force on the thread by a TScope, as the step
// budget is: the run's thread through the run's account, each render
// thread through the account of its pattern function's caller. An account
// keeps what its thread charged and gave back locally and brings it into
// the budget only when it adds up to kChunkBytes either way, so that
// charging is an addition and a test on the thread for most allocations,
// and the threads of a render do not contend for the budget at every point.
// A charge of kChunkBytes or more is counted at once. So the budget holds
// within kChunkBytes for each thread charging at once: 64 threads may take
// 16 MiB beyond it.
//
// Code running without an account in force (no run, a test) charges
// nothing: the budget belongs to whoever put one in force.
class TMemoryBudget final {
public:
    // One gibibyte: twice what the largest text (256 MiB, kMaxStringLength)
    // needs while it is being doubled (the old and the new copy), with room
    // for a full Vector (16 Mi elements of 16 bytes) beside it; and a small
    // part of the memory of any machine the tools run on, so that a runaway
    // recursion on every render thread, or a text copied on each of them,
    // ends in an error instead of the machine's memory running out.
    static constexpr std::uint64_t kDefaultBytes = std::uint64_t{1} << 30;
    // No limit at all.
    static constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();
    // What an account may hold back from the budget either way, in bytes.
    static constexpr std::int64_t kChunkBytes = std::int64_t{256} << 10;

    explicit TMemoryBudget(std::uint64_t bytes) noexcept : limit_(bytes) {}
    TMemoryBudget(const TMemoryBudget&) = delete;
    TMemoryBudget& operator=(const TMemoryBudget&) = delete;

    // The budget, in bytes.
    [[nodiscard]] std::uint64_t Limit() const noexcept { return limit_; }
    // What the accounts have brought into the budget so far, in bytes
    // (without what they still hold back).
    [[nodiscard]] std::int64_t InUse() const noexcept {
        return used_.load(std::memory_order_relaxed);
    }
    // The most InUse has been, in bytes: the high-water mark.
    [[nodiscard]] std::int64_t Peak() const noexcept {
        return peak_.load(std::memory_order_relaxed);
    }

    // One thread's charges to a budget, which must outlive it. Used by one
    // thread at a time; what it still holds back is brought into the budget
    // when it dies.
    class TAccount final {
    public:
        explicit TAccount(TMemoryBudget& budget) noexcept : budget_(budget) {}
        ~TAccount() { Settle(); }
        TAccount(const TAccount&) = delete;
        TAccount& operator=(const TAccount&) = delete;

        [[nodiscard]] TMemoryBudget& Budget() const noexcept { return budget_; }
        // Brings what the account holds back into the budget, over it or not.
        void Settle() noexcept;

    private:
        friend class TMemoryBudget;

        // Brings the pending charges into the budget; when they would take
        // it over its limit, the last charge (refused bytes of it) is left
        // out and the error raised. The charges before it are brought in
        // all the same: their memory was taken (so the budget may be
        // exceeded by less than a chunk).
        [[gnu::noinline]] void Count(std::size_t refused);

        TMemoryBudget& budget_;     // not owned
        std::int64_t pending_ = 0;  // charged minus given back, not yet in the budget, in bytes
    };

    // account is in force on the calling thread while the scope lives;
    // when it dies the account the scope found is back. Null puts none in
    // force.
    class TScope final {
    public:
        explicit TScope(TAccount* account) noexcept : saved_(current) { current = account; }
        explicit TScope(TAccount& account) noexcept : TScope(&account) {}
        ~TScope() { current = saved_; }
        TScope(const TScope&) = delete;
        TScope& operator=(const TScope&) = delete;

    private:
        TAccount* saved_;  // not owned; the account in force before, or null
    };

    // Bytes about to be taken, charged to the account in force on the
    // calling thread: the error of RaiseOverBudget, with nothing charged,
    // when they would take its budget over the limit.
    static void Charge(std::size_t bytes) {
        TAccount* account = current;
        if (account == nullptr) {
            return;
        }
        account->pending_ += static_cast<std::int64_t>(bytes);
        if (account->pending_ >= kChunkBytes) [[unlikely]] {
            account->Count(bytes);
        }
    }
    // Bytes taken already that cannot be given back now (what an allocation
    // took beyond what was charged for it): counted without a check, so
    // that the next charge that does not fit is refused.
    static void ChargeTaken(std::size_t bytes) noexcept;
    // Bytes given back.
    static void Release(std::size_t bytes) noexcept {
        TAccount* account = current;
        if (account == nullptr) {
            return;
        }
        account->pending_ -= static_cast<std::int64_t>(bytes);
        if (account->pending_ <= -kChunkBytes) [[unlikely]] {
            account->Settle();
        }
    }
    // Raises RaiseOverBudget's error, charging nothing, unless bytes would
    // fit in the budget of the account in force now: a check before work
    // that will take them and charge them as it goes.
    static void Check(std::size_t bytes);
    // Whether a charge of bytes would fit now.
    [[nodiscard]] static bool Fits(std::size_t bytes) noexcept;
    // Whether an account is in force on the calling thread.
    [[nodiscard]] static bool Active() noexcept { return current != nullptr; }

    // "The script went over its memory budget of 64 MiB.", the budget of
    // the account in force.
    [[noreturn]] static void RaiseOverBudget();
    // The budget's size as the error names it: "64 MiB", "1536 KiB",
    // "1000 bytes".
    [[nodiscard]] static std::string SizeText(std::uint64_t bytes);

    // Bytes charged now (Charge) and given back when the reservation dies,
    // unless taken over first by whatever the bytes were charged for.
    class TReservation final {
    public:
        explicit TReservation(std::size_t bytes) : bytes_(bytes) { Charge(bytes); }
        ~TReservation() {
            if (bytes_ != 0) {
                Release(bytes_);
            }
        }
        TReservation(const TReservation&) = delete;
        TReservation& operator=(const TReservation&) = delete;

        // The bytes, which the caller now answers for.
        [[nodiscard]] std::size_t Take() noexcept {
            const std::size_t taken = bytes_;
            bytes_ = 0;
            return taken;
        }

    private:
        std::size_t bytes_;  // charged and not taken over yet
    };

private:
    // Adds bytes (a negative number gives them back) and returns the new
    // total.
    std::int64_t Add(std::int64_t bytes) noexcept;
    // The high-water mark becomes total if that is more.
    void NotePeak(std::int64_t total) noexcept;
    [[nodiscard]] bool Over(std::int64_t total) const noexcept {
        return total > 0 && static_cast<std::uint64_t>(total) > limit_;
    }

    // The calling thread's account; null when none is in force.
    static inline thread_local constinit TAccount* current = nullptr;

    std::atomic<std::int64_t> used_{0};  // bytes the accounts have brought in
    std::atomic<std::int64_t> peak_{0};  // the most used_ has been
    std::uint64_t limit_;                // bytes
};

}  // namespace pelmar
