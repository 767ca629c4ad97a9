#pragma once

#include <cstddef>

namespace pelmar {

// The stack a script run executes on, in bytes. The interpreter recurses once
// per script function call and per level of statement and expression
// nesting, so real scripts need far more than a thread's usual 8 MB. It is
// address space: only what a run reaches is ever touched.
//
// The build chooses it (RunStackBytes.cpp.in): 512 MiB, or 64 MiB in the
// sanitizer build, whose runtime cleans up after an exception only within
// 64 MiB of the stack top and would report false errors below that.
extern const std::size_t RunStackBytes;

}  // namespace pelmar
