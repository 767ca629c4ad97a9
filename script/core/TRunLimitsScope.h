#pragma once

#include <cstddef>
#include <cstdint>

#include "script/core/TStepBudget.h"
#include "script/core/TValue.h"

namespace pelmar {

// The limits of one script run, in force on the calling thread while the
// scope lives: the evaluation steps it may take (TStepBudget) and the
// longest string it may make (GetStringLengthLimit). Whoever runs a script
// holds one for the duration of the run, on the thread that runs it; when
// the scope dies the thread has the limits it had before. Runs on other
// threads at the same time are held to their own limits.
class TRunLimitsScope final {
public:
    TRunLimitsScope(std::uint64_t evaluationSteps, std::size_t stringLength) noexcept
        : steps(evaluationSteps), strings(stringLength) {}

private:
    TStepBudget::TScope steps;        // the run's step budget
    TStringLengthLimitScope strings;  // the run's string length limit
};

}  // namespace pelmar
