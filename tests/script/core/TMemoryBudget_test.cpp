#include "script/core/TMemoryBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "script/core/TScriptException.h"
#include "script/core/TValue.h"
#include "script/objects/Vector.h"
#include "tests/script/core/ErrorOf.h"

namespace pelmar {

namespace {

using script_test::ErrorOf;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// A budget with an account in force on the calling thread for the test.
struct TBudgetInForce {
    explicit TBudgetInForce(std::uint64_t bytes) : budget(bytes), account(budget), scope(account) {}

    // What the budget counts once the account has brought everything in.
    std::int64_t InUse() {
        account.Settle();
        return budget.InUse();
    }

    TMemoryBudget budget;
    TMemoryBudget::TAccount account;
    TMemoryBudget::TScope scope;
};

// What fits is counted; what would go over is refused with the error and
// not counted, so that a script that catches it can go on within the
// budget; what is given back makes room again. The high-water mark keeps
// the most that was in use.
TEST(MemoryBudget, CountsWhatFitsAndRefusesWhatWouldGoOver) {
    TBudgetInForce memory(4 * kMiB);
    EXPECT_EQ(ErrorOf([] { TMemoryBudget::Charge(3 * kMiB); }), "");
    EXPECT_EQ(ErrorOf([] { TMemoryBudget::Charge(2 * kMiB); }),
              "The script went over its memory budget of 4 MiB.");
    EXPECT_EQ(memory.InUse(), static_cast<std::int64_t>(3 * kMiB));
    EXPECT_FALSE(TMemoryBudget::Fits(kMiB + 1));
    EXPECT_TRUE(TMemoryBudget::Fits(kMiB));
    EXPECT_EQ(ErrorOf([] { TMemoryBudget::Check(kMiB + 1); }),
              "The script went over its memory budget of 4 MiB.");
    EXPECT_EQ(memory.InUse(), static_cast<std::int64_t>(3 * kMiB));  // a check charges nothing
    TMemoryBudget::Release(2 * kMiB);
    EXPECT_EQ(ErrorOf([] { TMemoryBudget::Charge(2 * kMiB); }), "");
    TMemoryBudget::Release(3 * kMiB);
    EXPECT_EQ(memory.InUse(), 0);
    EXPECT_EQ(memory.budget.Peak(), static_cast<std::int64_t>(3 * kMiB));
    // Small charges add up to a refusal too, within a chunk of the limit.
    const std::size_t slack = TMemoryBudget::kChunkBytes;
    std::size_t taken = 0;
    while (ErrorOf([] { TMemoryBudget::Charge(1000); }).empty()) {
        taken += 1000;
        ASSERT_LE(taken, 4 * kMiB + slack);
    }
    EXPECT_GE(taken + slack, 4 * kMiB);
    EXPECT_LE(memory.InUse(), static_cast<std::int64_t>(4 * kMiB + slack));
    EXPECT_EQ(memory.budget.Peak(), memory.InUse());
}

// An account holds back what its thread charges until it adds up to a
// chunk, so that most charges touch nothing shared; what it holds back is
// counted when it settles or dies. Without an account in force nothing is
// charged at all.
TEST(MemoryBudget, AnAccountHoldsBackLessThanAChunk) {
    TMemoryBudget budget(64 * kMiB);
    {
        TMemoryBudget::TAccount account(budget);
        const TMemoryBudget::TScope scope(account);
        TMemoryBudget::Charge(1000);
        EXPECT_EQ(budget.InUse(), 0);
        TMemoryBudget::Charge(TMemoryBudget::kChunkBytes);
        EXPECT_EQ(budget.InUse(), TMemoryBudget::kChunkBytes + 1000);
        TMemoryBudget::Charge(10);
        {
            const TMemoryBudget::TScope none(nullptr);
            EXPECT_FALSE(TMemoryBudget::Active());
            TMemoryBudget::Charge(64 * kMiB);
            EXPECT_TRUE(TMemoryBudget::Fits(1000 * kMiB));
        }
        EXPECT_TRUE(TMemoryBudget::Active());
    }
    EXPECT_FALSE(TMemoryBudget::Active());
    EXPECT_EQ(budget.InUse(), TMemoryBudget::kChunkBytes + 1010);
}

TEST(MemoryBudget, NamesItsSizeInTheLargestWholeUnit) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {std::uint64_t{1} << 30, "1024 MiB"},
        {64 * kMiB, "64 MiB"},
        {1536 * 1024, "1536 KiB"},
        {1000, "1000 bytes"},
        {1, "1 byte"},
        {0, "0 bytes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TMemoryBudget::SizeText(c.bytes), c.text) << c.bytes;
    }
}

// The threads of a render share one budget, each through its account: all
// together they take no more than the budget and a chunk each, every one is
// refused once it is full, and what they give back brings it to nothing.
TEST(MemoryBudget, ThreadsShareOneBudgetWithinAChunkEach) {
    constexpr int kThreads = 8;
    constexpr std::size_t kLimit = 16 * kMiB;
    TMemoryBudget budget(kLimit);
    std::vector<std::size_t> taken(kThreads);
    std::vector<std::string> errors(kThreads);
    std::latch full(kThreads);  // every thread has been refused
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                TMemoryBudget::TAccount account(budget);
                const TMemoryBudget::TScope scope(account);
                for (;;) {
                    errors[t] = ErrorOf([] { TMemoryBudget::Charge(4096); });
                    if (!errors[t].empty()) {
                        break;
                    }
                    taken[t] += 4096;
                }
                full.arrive_and_wait();
                TMemoryBudget::Release(taken[t]);
            });
        }
    }
    std::size_t total = 0;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(errors[t], "The script went over its memory budget of 16 MiB.");
        total += taken[t];
    }
    const std::size_t slack = kThreads * TMemoryBudget::kChunkBytes;
    EXPECT_LE(total, kLimit + slack);
    EXPECT_GE(total, kLimit - slack);
    EXPECT_LE(budget.Peak(), static_cast<std::int64_t>(kLimit + slack));
    EXPECT_GE(budget.Peak(), static_cast<std::int64_t>(total - slack));
    EXPECT_EQ(budget.InUse(), 0);
}

// Every way a value gets, copies, grows, moves or lets go of a long text
// charges what it takes and gives back what it lets go: once the values are
// gone, the budget is back at nothing, and while they live it holds at
// least their texts.
TEST(MemoryBudget, TextsAreChargedWhileValuesHoldThem) {
    const std::string longText(100000, 'a');
    const struct {
        const char* name;
        std::size_t held;  // bytes of text the values hold at least
        std::function<void(std::vector<TValue>&)> make;
    } cases[] = {
        {"made from a text", 100000, [&](auto& keep) { keep.emplace_back(longText); }},
        {"copied", 300000,
         [&](auto& keep) {
             keep.emplace_back(longText);
             keep.push_back(keep.back());
             TValue copy(keep.back());
             keep.push_back(copy);
         }},
        {"assigned", 200000,
         [&](auto& keep) {
             const TValue source(longText);
             TValue target(std::string("short"));
             target = source;
             keep.push_back(target);
             TValue converted(std::string("x"));
             converted.Assign(source);
             keep.push_back(std::move(converted));
         }},
        {"moved", 100000,
         [&](auto& keep) {
             TValue a(longText);
             TValue b(std::string(200000, 'b'));
             b = std::move(a);  // the strings may swap their memory
             keep.push_back(std::move(b));
             TValue c(std::string(300000, 'c'));
             c.Assign(TValue(longText));
         }},
        {"appended", 400000,
         [&](auto& keep) {
             TValue text(longText);
             for (int round = 0; round < 2; ++round) {
                 text.AppendText(text);
             }
             text.AppendText(TValue(12));
             keep.push_back(std::move(text));
         }},
        {"stored", 100000,
         [&](auto& keep) {
             TValue out(std::string(50000, 'o'));
             out.StoreString(longText);
             keep.push_back(out);
             out.StoreInteger(3);  // the text's room stays with the value until it dies
             keep.push_back(std::move(out));
         }},
        {"released", 0,
         [&](auto&) {
             TValue text(longText);
             text.ReleaseText();
             EXPECT_EQ(text.GetText(), "");
             EXPECT_TRUE(text.IsString());
         }},
        {"packed into a Vector", 100000,
         [&](auto& keep) {
             auto vector = std::make_unique<Vector>();
             std::vector<TValue> arguments{TValue(longText)};
             TValue result;
             vector->InvokeMethod("pushBack", arguments, &result);
             std::vector<TValue> at{TValue(0)};
             TValue element;
             vector->InvokeMethod("getAt", at, &element);
             keep.push_back(element);
         }},
        {"shared", 100000,
         [&](auto& keep) {
             keep.reserve(4);
             keep.emplace_back(longText);
             TValue view = TValue::SharedView(keep.front());
             keep.push_back(view);
             keep.push_back(keep.back());
         }},
    };
    for (const auto& c : cases) {
        TBudgetInForce memory(64 * kMiB);
        {
            std::vector<TValue> keep;
            c.make(keep);
            EXPECT_GE(memory.InUse(), static_cast<std::int64_t>(c.held)) << c.name;
            EXPECT_LE(memory.InUse(), static_cast<std::int64_t>(3 * c.held + 64 * 1024)) << c.name;
        }
        EXPECT_EQ(memory.InUse(), 0) << c.name;
    }
}

// A text the budget has no room for is refused before anything changes:
// the value keeps its text, and nothing stays charged for the refusal.
TEST(MemoryBudget, AValueKeepsItsTextWhenTheBudgetRefusesANewOne) {
    const std::string over = "The script went over its memory budget of 1 MiB.";
    const std::string longText(700 * 1024, 'a');
    const struct {
        const char* name;
        std::function<void(TValue& target, const TValue& source)> change;
    } cases[] = {
        {"copy assignment", [](TValue& target, const TValue& source) { target = source; }},
        {"Assign", [](TValue& target, const TValue& source) { target.Assign(source); }},
        {"AppendText", [](TValue& target, const TValue& source) { target.AppendText(source); }},
        {"StoreString",
         [](TValue& target, const TValue& source) { target.StoreString(source.GetText()); }},
        {"copy", [](TValue&, const TValue& source) { const TValue copy(source); }},
    };
    for (const auto& c : cases) {
        TBudgetInForce memory(kMiB);
        const TValue source(longText);
        TValue target(std::string("kept"));
        const std::int64_t before = memory.InUse();
        EXPECT_EQ(ErrorOf([&] { c.change(target, source); }), over) << c.name;
        EXPECT_EQ(target.GetText(), "kept") << c.name;
        EXPECT_EQ(memory.InUse(), before) << c.name;
    }
}

// The budget counts a text's memory only past what a string holds within
// itself: the figure it takes for that must be the library's.
TEST(MemoryBudget, AShortTextIsHeldWithinItsString) {
    EXPECT_EQ(kInlineTextLength, std::string().capacity());
    EXPECT_EQ(HeapBytes(std::string(kInlineTextLength, 'x')), 0u);
    EXPECT_GT(HeapBytes(std::string(kInlineTextLength + 1, 'x')), kInlineTextLength + 1);
}

}  // namespace

}  // namespace pelmar
