#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "script/core/TMemoryBudget.h"
#include "texture/TPatternFunction.h"
#include "workspace/TLaneProgram.h"

namespace pelmar {

class TFunction;
class TPureFunctionTable;
class TSymbolTable;

// The pattern that pattern("name") chooses: a script function of three
// parameters, called with the point (x, y, z) of texture space for every
// pixel of a layer, after main has returned, on the renderer's threads. Its
// value, converted to floating, is the pattern value.
//
// Each caller runs the function in a frozen copy of the run's globals
// (TSymbolTable::TFrozenCopy, which shares their texts), made when the
// caller is, under the rules of TPureEvaluation: it may read the globals but
// change nothing, and each point gets TPureEvaluation::kStepsPerCall steps.
// What a caller's calls take (their frames, the texts they make, the
// frozen copy) is charged to the run's memory budget through an account of
// the caller's, so that the threads of a render and the run share one
// budget. An error at a point is the caller's failure: the error's message,
// its detail and the call trace; going over the budget is such an error.
//
// Rows of points go through the function's lane program (TLaneProgram) when
// it has one: the same values, computed a row at a time.
//
// A pattern keeps the run it was made in alive (owner), so that the textures
// a viewer keeps from a run still draw after the next run has begun.
class TScriptPattern final : public TPatternFunction {
public:
    // What a run gives each pattern it makes; all of it lives as long as
    // owner does, and the globals and functions no longer change.
    struct TRun {
        const TSymbolTable* globals = nullptr;          // the run's table, read after main
        const TPureFunctionTable* functions = nullptr;  // the built-ins a pattern may call
        std::recursive_mutex* treeLock = nullptr;       // for functions that run their tree
        std::string file;                               // the script as its reports name it
        TMemoryBudget* memory = nullptr;                // the run's, which the callers charge
    };

    TScriptPattern(std::shared_ptr<const void> owner, TRun run, TFunction& function);
    ~TScriptPattern() override;

    [[nodiscard]] std::unique_ptr<TCaller> NewCaller(const TPatternState& pattern,
                                                     TPatternFailure& failure) const override;
    [[nodiscard]] const std::string& Name() const noexcept override;
    // A function that runs its parse tree runs under the run's tree lock.
    [[nodiscard]] bool OneThreadAtATime() const noexcept override;

private:
    class TScriptCaller;

    std::shared_ptr<const void> owner_;  // keeps the run alive
    TRun run_;
    TFunction& function_;                  // not owned; the run's
    std::unique_ptr<TLaneProgram> lanes_;  // owned; null when the function has none
};

}  // namespace pelmar
