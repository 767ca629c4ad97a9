#include "script/core/TStepBudget.h"

#include "script/core/TPureEvaluation.h"
#include "script/core/TScriptException.h"

namespace pelmar {

void TStepBudget::RaiseExhausted() {
    // A pattern function gets a budget of its own for every call.
    if (TPureEvaluation::Active()) {
        TPureEvaluation::RaiseStepsExhausted();
    }
    RaiseScriptError("The script ran out of evaluation steps.");
}

}  // namespace pelmar
