#include "workspace/TScriptPattern.h"

#include <array>
#include <exception>
#include <new>
#include <utility>

#include "script/core/TCallTrace.h"
#include "script/core/TFunction.h"
#include "script/core/TPureEvaluation.h"
#include "script/core/TScriptException.h"
#include "script/core/TStepBudget.h"
#include "script/core/TSymbolTable.h"
#include "script/core/TValue.h"
#include "script/statements/TExecutionForm.h"

namespace {

// A failure that is no script error.
std::string MessageOf(const std::exception& error) {
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
        return "Out of memory.";
    }
    return error.what();
}

}  // namespace

class TScriptPattern::TScriptCaller final : public TPatternFunction::TCaller {
public:
    TScriptCaller(const TRun& run, TFunction& function, const TPatternState& pattern)
        : run_(run),
          function_(function),
          pattern_(pattern),
          globals_(*run.globals, TSymbolTable::TFrozenCopy{}) {}

    bool Value(const TVector3& q, double& value, TPatternFailure& failure) noexcept override {
        try {
            const TPureEvaluation::TScope pure(*run_.functions, &pattern_, *run_.treeLock);
            const TStepBudget::TScope steps(TPureEvaluation::kStepsPerCall);
            arguments_[0].StoreFloating(q.x);
            arguments_[1].StoreFloating(q.y);
            arguments_[2].StoreFloating(q.z);
            if (const TExecutionForm* form = function_.Form()) {
                form->Call(arguments_, globals_, result_);
            } else {
                const std::lock_guard tree(*run_.treeLock);
                function_.Invoke(arguments_, globals_, result_);
            }
            value = result_.GetFloating();
            return true;
        } catch (const TScriptException& error) {
            Fail(failure, error.message, error.detail);
        } catch (const std::exception& error) {
            Fail(failure, MessageOf(error), {});
        }
        return false;
    }

private:
    // The failure's report: the message, the error's detail and the calls it
    // left, which are then forgotten.
    void Fail(TPatternFailure& failure, const std::string& message,
              const std::string& detail) noexcept {
        TCallTrace& trace = globals_.GetTrace();
        try {
            failure.message = message;
            failure.detail = detail + trace.Format(run_.file);
        } catch (const std::bad_alloc&) {
            failure.detail.clear();
        }
        trace.Clear();
    }

    const TRun& run_;                 // not owned; the pattern's
    TFunction& function_;             // not owned
    const TPatternState& pattern_;    // not owned; the context of noise()
    TSymbolTable globals_;            // the frozen copy this caller's calls run in
    std::array<TValue, 3> arguments_;  // x, y, z
    TValue result_;
};

TScriptPattern::TScriptPattern(std::shared_ptr<const void> owner, TRun run, TFunction& function)
    : owner_(std::move(owner)), run_(std::move(run)), function_(function) {}

TScriptPattern::~TScriptPattern() = default;

std::unique_ptr<TPatternFunction::TCaller> TScriptPattern::NewCaller(
    const TPatternState& pattern, TPatternFailure& failure) const {
    try {
        return std::make_unique<TScriptCaller>(run_, function_, pattern);
    } catch (const std::exception& error) {
        failure.message = MessageOf(error);
        failure.detail.clear();
    }
    return nullptr;
}

const std::string& TScriptPattern::Name() const noexcept {
    return function_.Name();
}
