#pragma once

#include <optional>

#include "script/core/TScriptException.h"
#include "script/core/TValue.h"

namespace pelmar {

// A binary operator's right operand, kept while the subtree on its left
// runs, which may call script functions or delete values (see
// TOperatorNode): a variable lives on; a value made by new is looked up
// again by its pointer, since the left side may have deleted it; any other
// value (a literal, a result slot) is copied, since a re-entered tree may
// overwrite it.
class TKeptOperand {
public:
    explicit TKeptOperand(TValue* value) : value_(value) {
        switch (value->GetStorage()) {
            case TValueStorage::Variable:
                break;
            case TValueStorage::Heap:
                made_ = TPointer::To(*value);
                break;
            case TValueStorage::Transient:
                copy_.emplace(*value);
                break;
        }
    }

    // The operand once the left side has run; "invalid pointer reference"
    // for a value made by new that it deleted.
    [[nodiscard]] TValue* Recover() {
        if (copy_) {
            return &*copy_;
        }
        if (!made_.IsNull()) {
            value_ = made_.FindTarget();
            if (value_ == nullptr) {
                RaiseScriptError("invalid pointer reference");
            }
        }
        return value_;
    }

    // Only an operator that hands back its right operand could return the
    // copy, and the parser puts none of them in a binary node.
    void CheckKept(const TValue* result) const {
        if (copy_ && result == &*copy_) {
            RaiseInternalError("TOperatorNode::Evaluate()", "Operand copy escaped (internal).");
        }
    }

private:
    TValue* value_;               // not owned; the operand as evaluated
    TPointer made_;               // for a value made by new: how to find it again
    std::optional<TValue> copy_;  // the copy of any other value
};

}  // namespace pelmar
