#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "script/core/TScriptObject.h"

namespace pelmar {

// The classes scripts can declare variables of: one prototype object per class
// name (compared byte by byte, case-sensitive). An instance is a clone of the
// prototype; the registry owns prototypes and instances alike, so objects
// outlive the variables that hold them until DeleteInstances or the end of
// the run.
class TClassRegistry final {
public:
    TClassRegistry();

    // Slot 0. Destroys prototypes, replaced prototypes and remaining instances.
    virtual ~TClassRegistry();
    // Slot 1. SetPrototype(prototype->GetClassName(), prototype).
    virtual void Register(std::unique_ptr<TScriptObject> prototype);
    // Slot 2. The class name now answers with this prototype. A prototype it
    // replaces is kept (not reachable by name any more) until the registry
    // is destroyed, because objects made from it may still refer to it.
    virtual void SetPrototype(const std::string& name, std::unique_ptr<TScriptObject> prototype);
    // Slot 3. A clone of the prototype, kept in the instance list (the
    // registry owns it); null when no class has the name. The clone gets
    // the next serial number (TScriptObject::GetSerial): one count for all
    // classes, from 1, in the order the instances are made, never given
    // twice in the registry's life (DeleteInstances does not start it
    // again). A run's registry makes its objects in the order the script
    // asks for them, whichever evaluator runs it, so a script's objects
    // have the same numbers in every run.
    virtual TScriptObject* CreateInstance(const std::string& name);
    // Slot 4. The prototype, or null.
    [[nodiscard]] virtual TScriptObject* FindPrototype(const std::string& name) const;
    // Slot 5.
    [[nodiscard]] virtual bool HasClass(const std::string& name) const;
    // Slot 6. Destroys every instance made so far.
    virtual void DeleteInstances();

    // Number of instances currently kept.
    [[nodiscard]] std::size_t InstanceCount() const noexcept { return instances.size(); }

private:
    std::map<std::string, std::unique_ptr<TScriptObject>, std::less<>>
        prototypes;  // owned, by class name
    std::vector<std::unique_ptr<TScriptObject>>
        replaced;  // owned prototypes no name answers with any more
    std::vector<std::unique_ptr<TScriptObject>> instances;  // owned, in creation order
    std::uint64_t lastSerial = 0;  // the serial number of the last instance made; 0 before any
};

}  // namespace pelmar
