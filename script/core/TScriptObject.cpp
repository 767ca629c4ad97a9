/*
 * Gives script objects their default behaviour: stored class name and name, a constructor call
 * that does nothing, and no method reported as free of changes.
 */
#include "script/core/TScriptObject.h"

#include <utility>

namespace pelmar {

TScriptObject::TScriptObject(std::string className) : className(std::move(className)) {}

// serial is not copied, so it starts at its default 0, even when other has number 3.
TScriptObject::TScriptObject(const TScriptObject& other)
    : className(other.className), name(other.name) {}

TScriptObject& TScriptObject::operator=(const TScriptObject& other) {
    className = other.className;
    name = other.name;
    return *this;
}

TScriptObject::~TScriptObject() = default;

void TScriptObject::Construct(std::vector<TValue>& /*args*/) {}

std::string TScriptObject::GetClassName() const {
    return className;
}

std::string TScriptObject::GetName() const {
    return name;
}

void TScriptObject::SetName(const std::string& newName) {
    name = newName;
}

bool TScriptObject::ChangesNothing(const std::string&) const {
    return false;
}

}  // namespace pelmar
