#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace pelmar {

// The interpreter walks script trees by recursion, so the depth a script can
// reach is bounded by the machine stack. Script runs therefore execute on a
// thread with a large stack, and the interpreter asks how much stack is left
// before it goes deeper, so that a runaway script ends in an error instead of
// a crash.

// Runs work on a new thread whose stack holds stackBytes and waits for it.
// An exception that leaves work is carried over and rethrown to the caller.
// When no such thread can be made, work runs on the calling thread.
void RunOnLargeStack(std::size_t stackBytes, const std::function<void()>& work);

// The number of bytes between the caller's frame and the end of the calling
// thread's stack. Cheap: the stack's bounds are looked up once per thread.
[[nodiscard]] std::size_t RemainingStackBytes() noexcept;

namespace stack_detail {
// The lowest usable address of this thread's stack (stacks grow downwards
// on every platform we build for); 0 until looked up.
extern thread_local constinit std::uintptr_t tStackLimit;
[[nodiscard]] std::uintptr_t LookUpStackLimit() noexcept;
}  // namespace stack_detail

// Whether at least bytes are left between the caller's frame and the end of
// the calling thread's stack: RemainingStackBytes() >= bytes, inline, for
// every call of a script function.
[[nodiscard, gnu::always_inline]] inline bool HasStackRoom(std::size_t bytes) noexcept {
    std::uintptr_t limit = stack_detail::tStackLimit;
    if (limit == 0) [[unlikely]] {
        limit = stack_detail::tStackLimit = stack_detail::LookUpStackLimit();
    }
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    return here > limit && here - limit >= bytes;
}

}  // namespace pelmar
