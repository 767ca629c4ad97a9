#pragma once

#include <cstdint>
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
//
// An object a run makes (TClassRegistry::CreateInstance) has a serial
// number, its name in the object's text ("Vector[3]", see TValue): the
// number is given once, when the object is made, and only read after that,
// so render threads may read it while they share the object.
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

    // The serial number the run gave the object: 1 for the first object the
    // run made, 2 for the next, and so on; 0 for an object no run made (a
    // prototype, an object a host made itself).
    [[nodiscard]] std::uint64_t GetSerial() const noexcept { return serial; }

protected:
    // A copy is another object: it has no number until a run gives it one,
    // so two objects never share a number.
    TScriptObject(const TScriptObject& other);
    // The target keeps its own number.
    TScriptObject& operator=(const TScriptObject& other);

private:
    // Only the registry numbers the objects it makes.
    friend class TClassRegistry;

    std::string className;        // given by the derived class; never changes
    std::string name = "NoName";  // the name of the variable that holds the object, once declared
    std::uint64_t serial = 0;     // see GetSerial; set before another thread sees the object
};

}  // namespace pelmar
