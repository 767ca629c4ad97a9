#include "workspace/TScriptPattern.h"

#include <algorithm>
#include <array>
#include <cstddef>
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
#include "workspace/TLaneProgram.h"

namespace pelmar {

namespace {

// A failure that is no script error.
std::string MessageOf(const std::exception& error) {
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
        return "Out of memory.";
    }
    return error.what();
}

}  // namespace

// Aligned to a cache line: the callers of one frame are made one after the
// other and each is written by its own thread.
class alignas(64) TScriptPattern::TScriptCaller final : public TPatternFunction::TCaller {
public:
    TScriptCaller(const TRun& run, TFunction& function, const TPatternState& pattern,
                  const TLaneProgram* lanes)
        : run_(run), function_(function), pattern_(pattern), account_(*run.memory) {
        const TMemoryBudget::TScope memory(account_);
        globals_ = std::make_unique<TSymbolTable>(*run.globals, TSymbolTable::TFrozenCopy{});
        if (lanes != nullptr) {
            lanes_ = std::make_unique<TLaneProgram::TRunner>(*lanes, *globals_, pattern_);
        }
    }

    // What the calls took goes back to the account, on whichever thread the
    // caller dies.
    ~TScriptCaller() override {
        const TMemoryBudget::TScope memory(account_);
        lanes_.reset();
        globals_.reset();
        result_.ReleaseText();
    }

    TScriptCaller(const TScriptCaller&) = delete;
    TScriptCaller& operator=(const TScriptCaller&) = delete;

    // A row at a time through the lanes where they can; a row they leave
    // to the calls (an error in it) point by point, which finds the error.
    bool Values(const double* x, const double* y, const double* z, double* values,
                std::size_t count, std::size_t& done, TPatternFailure& failure) noexcept override {
        for (std::size_t first = 0; first < count; first += TLaneProgram::kLanes) {
            const std::size_t row = std::min(TLaneProgram::kLanes, count - first);
            if (lanes_ != nullptr &&
                lanes_->Run(x + first, y + first, z + first, values + first, row)) {
                continue;
            }
            std::size_t here = 0;
            if (!TCaller::Values(x + first, y + first, z + first, values + first, row, here,
                                 failure)) {
                done = first + here;
                return false;
            }
        }
        done = count;
        return true;
    }

    bool Value(const TVector3& q, double& value, TPatternFailure& failure) noexcept override {
        try {
            const TMemoryBudget::TScope memory(account_);
            const TPureEvaluation::TScope pure(*run_.functions, &pattern_, *run_.treeLock);
            const TStepBudget::TScope steps(TPureEvaluation::kStepsPerCall);
            arguments_[0].StoreFloating(q.x);
            arguments_[1].StoreFloating(q.y);
            arguments_[2].StoreFloating(q.z);
            if (const TExecutionForm* form = function_.Form()) {
                form->Call(arguments_, *globals_, result_);
            } else {
                const std::lock_guard tree(*run_.treeLock);
                function_.Invoke(arguments_, *globals_, result_);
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
        TCallTrace& trace = globals_->GetTrace();
        try {
            failure.message = message;
            failure.detail = detail + trace.Format(run_.file);
        } catch (const std::bad_alloc&) {
            failure.detail.clear();
        }
        failure.line = trace.InnermostLine();
        trace.Clear();
    }

    const TRun& run_;                               // not owned; the pattern's
    TFunction& function_;                           // not owned
    const TPatternState& pattern_;                  // not owned; the context of noise()
    TMemoryBudget::TAccount account_;               // this caller's charges to the run's budget
    std::unique_ptr<TSymbolTable> globals_;         // owned: the frozen copy the calls run in
    std::unique_ptr<TLaneProgram::TRunner> lanes_;  // owned; null without a lane program
    std::array<TValue, 3> arguments_;               // x, y, z
    TValue result_;
};

TScriptPattern::TScriptPattern(std::shared_ptr<const void> owner, TRun run, TFunction& function)
    : owner_(std::move(owner)), run_(std::move(run)), function_(function) {
    // The parse tree's evaluator is the plain reference: no lanes beside it.
    if (GetEvaluator() == TEvaluator::ExecutionForm) {
        lanes_ = TLaneProgram::Compile(function_, *run_.globals);
    }
}

TScriptPattern::~TScriptPattern() = default;

std::unique_ptr<TPatternFunction::TCaller> TScriptPattern::NewCaller(
    const TPatternState& pattern, TPatternFailure& failure) const {
    try {
        return std::make_unique<TScriptCaller>(run_, function_, pattern, lanes_.get());
    } catch (const TScriptException& error) {
        // No memory in the budget for the caller's copy of the globals.
        failure.message = error.message;
        failure.detail = error.detail;
    } catch (const std::exception& error) {
        failure.message = MessageOf(error);
        failure.detail.clear();
    }
    return nullptr;
}

const std::string& TScriptPattern::Name() const noexcept {
    return function_.Name();
}

bool TScriptPattern::OneThreadAtATime() const noexcept {
    return function_.Form() == nullptr && lanes_ == nullptr;
}

}  // namespace pelmar
