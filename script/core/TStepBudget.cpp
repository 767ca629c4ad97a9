#include "script/core/TStepBudget.h"

#include "platform/TCancelToken.h"
#include "script/core/TPureEvaluation.h"
#include "script/core/TScriptException.h"

namespace pelmar {

void TStepBudget::NextSlice(std::uint64_t count) {
    if (TCancelToken::CurrentRequested()) {
        // Nothing is taken: the budget stays for the steps after this one,
        // which raise the same error.
        RaiseScriptError("The run was cancelled.");
    }
    const std::uint64_t all = left + reserve;
    if (all < count) {
        left = 0;
        reserve = 0;
        RaiseExhausted();
    }
    // The caller takes the count steps out of the new slice.
    Give(all - count);
    left += count;
}

void TStepBudget::RaiseExhausted() {
    // A pattern function gets a budget of its own for every call.
    if (TPureEvaluation::Active()) {
        TPureEvaluation::RaiseStepsExhausted();
    }
    RaiseScriptError("The script ran out of evaluation steps.");
}

}  // namespace pelmar
