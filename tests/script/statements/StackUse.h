#pragma once

#include <cstddef>
#include <functional>

namespace pelmar {

namespace statement_test {

// Runs work on a new thread whose stack is stackBytes of memory painted with
// a pattern beforehand, with an inaccessible page below it so that an
// overflow stops the process instead of writing past the end, and returns
// how many bytes of the stack the thread touched: its high-water mark. An
// exception that leaves work is rethrown here.
std::size_t MeasureStackUse(std::size_t stackBytes, const std::function<void()>& work);

}  // namespace statement_test

}  // namespace pelmar
