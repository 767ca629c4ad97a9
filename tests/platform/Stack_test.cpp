#include "platform/Stack.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace pelmar {

namespace {

// Recurses until less than `reserve` bytes of stack are left; the depth reached.
int DepthUntil(std::size_t reserve, int depth = 0) {
    volatile char frame[512] = {};  // a frame of a known minimum size
    if (RemainingStackBytes() < reserve) {
        return depth + frame[0];
    }
    return DepthUntil(reserve, depth + 1) + frame[1];
}

TEST(Stack, LargeStackThreadHasTheRoomAskedFor) {
    constexpr std::size_t kStack = 256u << 20;
    std::size_t remaining = 0;
    std::thread::id worker;
    RunOnLargeStack(kStack, [&] {
        remaining = RemainingStackBytes();
        worker = std::this_thread::get_id();
    });
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_GT(remaining, kStack - (1u << 20));
    EXPECT_LE(remaining, kStack);
}

TEST(Stack, RemainingShrinksWithDepthAndStopsBeforeTheEnd) {
    int depth = 0;
    RunOnLargeStack(16u << 20, [&] { depth = DepthUntil(1u << 20); });
    // Each level takes at least 512 bytes: 15 MiB / 512 B bounds the depth.
    EXPECT_GT(depth, 1000);
    EXPECT_LT(depth, (15 << 20) / 512 + 1);
}

TEST(Stack, ExceptionsComeBackToTheCaller) {
    EXPECT_THROW(RunOnLargeStack(1u << 20, [] { throw std::runtime_error("x"); }),
                 std::runtime_error);
}

TEST(Stack, MainThreadReportsItsOwnStack) {
    EXPECT_GT(RemainingStackBytes(), 64u << 10);
}

}  // namespace

}  // namespace pelmar
