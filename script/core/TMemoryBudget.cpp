#include "script/core/TMemoryBudget.h"

#include "script/core/TScriptException.h"

namespace pelmar {

std::int64_t TMemoryBudget::Add(std::int64_t bytes) noexcept {
    return used_.fetch_add(bytes, std::memory_order_relaxed) + bytes;
}

void TMemoryBudget::NotePeak(std::int64_t total) noexcept {
    std::int64_t peak = peak_.load(std::memory_order_relaxed);
    while (total > peak && !peak_.compare_exchange_weak(peak, total, std::memory_order_relaxed)) {
    }
}

void TMemoryBudget::TAccount::Settle() noexcept {
    if (pending_ != 0) {
        budget_.NotePeak(budget_.Add(pending_));
        pending_ = 0;
    }
}

void TMemoryBudget::TAccount::Count(std::size_t refused) {
    // Brought in only if it fits, so that a refused charge is never counted,
    // not even for a moment in which another thread's charge would meet it.
    std::int64_t seen = budget_.used_.load(std::memory_order_relaxed);
    for (;;) {
        const std::int64_t total = seen + pending_;
        if (budget_.Over(total)) {
            break;
        }
        if (budget_.used_.compare_exchange_weak(seen, total, std::memory_order_relaxed)) {
            budget_.NotePeak(total);
            pending_ = 0;
            return;
        }
    }
    // The charges before the last one were taken already; the last one is
    // not.
    pending_ -= static_cast<std::int64_t>(refused);
    Settle();
    RaiseOverBudget();
}

void TMemoryBudget::ChargeTaken(std::size_t bytes) noexcept {
    TAccount* account = current;
    if (account == nullptr) {
        return;
    }
    account->pending_ += static_cast<std::int64_t>(bytes);
    if (account->pending_ >= kChunkBytes) {
        account->Settle();
    }
}

bool TMemoryBudget::Fits(std::size_t bytes) noexcept {
    const TAccount* account = current;
    if (account == nullptr) {
        return true;
    }
    const TMemoryBudget& budget = account->budget_;
    const std::int64_t total = budget.used_.load(std::memory_order_relaxed) + account->pending_;
    // Compared in unsigned numbers: bytes may be larger than any total.
    const std::uint64_t have = total > 0 ? static_cast<std::uint64_t>(total) : 0;
    return have <= budget.limit_ && bytes <= budget.limit_ - have;
}

void TMemoryBudget::Check(std::size_t bytes) {
    if (!Fits(bytes)) {
        RaiseOverBudget();
    }
}

std::string TMemoryBudget::SizeText(std::uint64_t bytes) {
    constexpr std::uint64_t kKiB = 1024;
    constexpr std::uint64_t kMiB = kKiB * kKiB;
    if (bytes != 0 && bytes % kMiB == 0) {
        return std::to_string(bytes / kMiB) + " MiB";
    }
    if (bytes != 0 && bytes % kKiB == 0) {
        return std::to_string(bytes / kKiB) + " KiB";
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

void TMemoryBudget::RaiseOverBudget() {
    const std::uint64_t limit = current != nullptr ? current->budget_.limit_ : 0;
    RaiseScriptError("The script went over its memory budget of " + SizeText(limit) + ".");
}

}  // namespace pelmar
