/*
 * Turns class names into script objects by cloning the prototype stored under each name.
 * Registering and replacing meet in one map entry; creating looks that entry up, clones it and
 * numbers the clone. Callers get borrowed pointers, which dangle once the instances are deleted.
 */
#include "script/core/TClassRegistry.h"

#include <utility>

#include "script/core/TStepBudget.h"

namespace pelmar {

TClassRegistry::TClassRegistry() = default;

TClassRegistry::~TClassRegistry() = default;

void TClassRegistry::Register(std::unique_ptr<TScriptObject> prototype) {
    // The name is copied out first, because the next call moves the prototype away in the same
    // argument list.
    const std::string name = prototype->GetClassName();
    SetPrototype(name, std::move(prototype));
}

void TClassRegistry::SetPrototype(const std::string& name,
                                  std::unique_ptr<TScriptObject> prototype) {
    std::unique_ptr<TScriptObject>& entry = prototypes[name];
    if (entry != nullptr) {
        replaced.push_back(std::move(entry));
    }
    entry = std::move(prototype);
}

TScriptObject* TClassRegistry::CreateInstance(const std::string& name) {
    TScriptObject* prototype = FindPrototype(name);
    if (prototype == nullptr) {
        return nullptr;
    }
    // Instances live until the run ends: making them is work the budget counts.
    TStepBudget::Take();
    instances.push_back(prototype->Clone());
    TScriptObject* instance = instances.back().get();
    if (instance != nullptr) {
        // A null clone uses up no number, though it still takes a place in the list.
        instance->serial = ++lastSerial;
    }
    return instance;
}

TScriptObject* TClassRegistry::FindPrototype(const std::string& name) const {
    const auto found = prototypes.find(name);
    return found != prototypes.end() ? found->second.get() : nullptr;
}

bool TClassRegistry::HasClass(const std::string& name) const {
    return FindPrototype(name) != nullptr;
}

void TClassRegistry::DeleteInstances() {
    instances.clear();
}

}  // namespace pelmar
