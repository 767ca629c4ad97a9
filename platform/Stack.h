#pragma once

#include <cstddef>
#include <functional>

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
