/*
 * Offers a function call by name to a list of owned objects until one answers.
 */
#include "script/core/TGlobalFunctionList.h"

#include <utility>

namespace pelmar {

TGlobalFunctionList::TGlobalFunctionList() = default;

TGlobalFunctionList::~TGlobalFunctionList() = default;

void TGlobalFunctionList::Add(std::unique_ptr<TScriptObject> object) {
    objects.push_back(std::move(object));
}

int TGlobalFunctionList::CallFunction(const std::string& name, std::vector<TValue>& args,
                                      TValue* result) {
    for (auto object = objects.rbegin(); object != objects.rend(); ++object) {
        // Each object asked gets the same args and result, so changes made by one that answers 0
        // reach the next.
        if (const int answer = (*object)->InvokeMethod(name, args, result); answer != 0) {
            return answer;
        }
    }
    return 0;
}

}  // namespace pelmar
