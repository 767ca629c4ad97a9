#pragma once

#include <memory>
#include <string>
#include <vector>

#include "script/core/TScriptObject.h"

namespace pelmar {

// The objects whose methods scripts call as plain functions (sin(x),
// println('...')). A call is offered to the objects newest first, so an
// object added later hides the methods of earlier ones.
class TGlobalFunctionList final {
public:
    TGlobalFunctionList();
    ~TGlobalFunctionList();

    // Appends the object; the list owns it.
    void Add(std::unique_ptr<TScriptObject> object);

    // Offers the call to the objects from the last added to the first; the
    // first non-zero answer ends the search and is returned. 0 when no object
    // answers or the list is empty.
    int CallFunction(const std::string& name, std::vector<TValue>& args, TValue* result);

    [[nodiscard]] std::size_t Size() const noexcept { return objects.size(); }

private:
    std::vector<std::unique_ptr<TScriptObject>> objects;  // owned, in the order added
};

}  // namespace pelmar
