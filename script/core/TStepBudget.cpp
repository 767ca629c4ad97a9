/*
 * Keeps the throwing path out of line, apart from Take's inline test.
 */
#include "script/core/TStepBudget.h"

#include "script/core/TScriptException.h"

void TStepBudget::RaiseExhausted() {
    RaiseScriptError("The script ran out of evaluation steps.");
}
