#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "script/core/TScriptObject.h"
#include "script/core/TValue.h"

namespace pelmar {

// A script object for tests: answers the methods it was given with a fixed
// integer result and writes every call it was offered, answered or not, to a
// shared log as "Tag.method".
class TRecordingObject final : public TScriptObject {
public:
    TRecordingObject(std::string className, std::string tag, std::vector<std::string> methods,
                     std::vector<std::string>* log = nullptr)
        : TScriptObject(std::move(className)),
          tag(std::move(tag)),
          methods(std::move(methods)),
          log(log) {}

    [[nodiscard]] std::unique_ptr<TScriptObject> Clone() const override {
        return std::make_unique<TRecordingObject>(*this);
    }

    int InvokeMethod(const std::string& name, std::vector<TValue>& args, TValue* result) override {
        if (log != nullptr) {
            log->push_back(tag + "." + name);
        }
        for (const std::string& method : methods) {
            if (method == name) {
                *result = TValue(static_cast<std::int32_t>(args.size()));
                return 1;
            }
        }
        return 0;
    }

    [[nodiscard]] const std::string& Tag() const { return tag; }

private:
    std::string tag;                   // tells objects of one class apart in the log
    std::vector<std::string> methods;  // the method names answered
    std::vector<std::string>* log;     // not owned; may be null
};

}  // namespace pelmar
