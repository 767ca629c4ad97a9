#pragma once

#include <memory>
#include <string>
#include <vector>

namespace pelmar {

class TValue;

// Base of every object that scripts call methods on: the built-in objects,
// the texture object, the function objects.
//
// A method call arrives by name (InvokeMethod): args holds copies of the
// argument values in call order (the caller owns the list; a method may keep
// copies of its elements), result is the caller's result slot. An object that
// has the method runs it, stores its result into the slot by copy assignment
// and answers non-zero; methods check their own arguments and raise
// TScriptException with their own messages. An object without the method
// answers 0 and leaves the slot alone; the caller reports the unknown name.
class TScriptObject {
public:
    // The name starts as "NoName".
    explicit TScriptObject(std::string className);

    // Slot 0.
    virtual ~TScriptObject();
    // Slot 1. A new, independent object of the same class; what it copies is
    // the class's business.
    [[nodiscard]] virtual std::unique_ptr<TScriptObject> Clone() const = 0;
    // Slot 2. The values of a constructor argument list; the base ignores them.
    virtual void Construct(std::vector<TValue>& args);
    // Slot 3. The method call (see above).
    virtual int InvokeMethod(const std::string& name, std::vector<TValue>& args,
                             TValue* result) = 0;
    // Slot 4.
    [[nodiscard]] virtual std::string GetClassName() const;
    // Slot 5.
    [[nodiscard]] virtual std::string GetName() const;
    // Slot 6.
    virtual void SetName(const std::string& name);

    // Operations beyond the language's slots.

    // Whether calling the method leaves the object (and everything else) as
    // it was, so that code that may change nothing may call it (see
    // TPureEvaluation). No method does unless the class says so.
    [[nodiscard]] virtual bool ChangesNothing(const std::string& method) const;

protected:
    TScriptObject(const TScriptObject&) = default;
    TScriptObject& operator=(const TScriptObject&) = default;

private:
    std::string className;        // given by the derived class; never changes
    std::string name = "NoName";  // the name of the variable that holds the object, once declared
};

}  // namespace pelmar
