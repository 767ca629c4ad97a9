/*
 * Follows script objects from a registered prototype to numbered instances, then checks how global
 * function calls are dispatched and how names get their ids. TRecordingObject serves as the script
 * class throughout: its tag tells objects of one class apart, and its log shows which objects were
 * offered a call. The registry clones the current prototype for each instance and keeps ownership,
 * so the raw pointers it returns are only borrowed.
 */
#include "script/core/TScriptObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "script/core/TClassRegistry.h"
#include "script/core/TGlobalFunctionList.h"
#include "script/core/TNameTable.h"
#include "tests/script/core/TRecordingObject.h"

namespace pelmar {

namespace {

TEST(ScriptObject, NamesAndMethodProtocol) {
    TRecordingObject object("Vector", "v", {"size"});
    EXPECT_EQ(object.GetClassName(), "Vector");
    EXPECT_EQ(object.GetName(), "NoName");
    object.SetName("list");
    EXPECT_EQ(object.GetName(), "list");

    std::vector<TValue> args = {TValue(1), TValue(2)};
    object.Construct(args);  // the base ignores constructor arguments
    EXPECT_EQ(args.size(), 2U);

    // The text is a marker: a method the object does not know must return 0 and leave the result
    // as it was. The known method then overwrites it with the argument count, 2, which shows that
    // both arguments arrived.
    TValue result("untouched");
    EXPECT_EQ(object.InvokeMethod("nosuch", args, &result), 0);
    EXPECT_EQ(result.ToString(), "untouched");
    EXPECT_NE(object.InvokeMethod("size", args, &result), 0);
    EXPECT_EQ(result.GetInteger(), 2);
}

TEST(ClassRegistry, InstancesAreFreshClonesOwnedByTheRegistry) {
    TClassRegistry registry;
    registry.Register(
        std::make_unique<TRecordingObject>("Vector", "prototype", std::vector<std::string>{}));
    EXPECT_TRUE(registry.HasClass("Vector"));
    // Class names are matched by case, and an empty name is simply one that nobody registered.
    EXPECT_FALSE(registry.HasClass("vector"));
    EXPECT_FALSE(registry.HasClass(""));
    EXPECT_EQ(registry.FindPrototype("Formatter"), nullptr);
    EXPECT_EQ(registry.CreateInstance("Formatter"), nullptr);

    TScriptObject* first = registry.CreateInstance("Vector");
    TScriptObject* second = registry.CreateInstance("Vector");
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(first, registry.FindPrototype("Vector"));
    EXPECT_EQ(first->GetClassName(), "Vector");
    EXPECT_EQ(registry.InstanceCount(), 2U);
    // Both instance pointers are invalid after this call, so from here on only the registry is
    // questioned. Prototypes are not instances and survive it, which keeps the class available for
    // CreateInstance.
    registry.DeleteInstances();
    EXPECT_EQ(registry.InstanceCount(), 0U);
    EXPECT_TRUE(registry.HasClass("Vector"));
    registry.CreateInstance("Vector");  // left for the destructor
}

// One count for all classes, from 1, in the order the instances are made;
// a number is never given twice, not after DeleteInstances nor when a class
// changes its prototype. Each registry (each run) counts on its own.
TEST(ClassRegistry, NumbersItsInstancesInTheOrderMade) {
    const auto prototype = [](const char* className) {
        return std::make_unique<TRecordingObject>(className, "p", std::vector<std::string>{});
    };
    TClassRegistry registry;
    registry.Register(prototype("Vector"));
    registry.Register(prototype("Shape"));
    // A prototype has serial 0, the mark of an object that is not numbered, and registering two of
    // them uses up no numbers.
    EXPECT_EQ(registry.FindPrototype("Vector")->GetSerial(), 0u);
    // Every call makes a new instance, so the expectations below depend on their order. Returning
    // 0 for a null instance cannot be mistaken for a real number, because counting starts at 1.
    const auto serialOf = [&](const char* className) {
        TScriptObject* instance = registry.CreateInstance(className);
        return instance != nullptr ? instance->GetSerial() : 0u;
    };
    EXPECT_EQ(serialOf("Vector"), 1u);
    EXPECT_EQ(serialOf("Shape"), 2u);
    EXPECT_EQ(serialOf("Vector"), 3u);
    EXPECT_EQ(serialOf("Nothing"), 0u);  // no object, no number spent
    EXPECT_EQ(serialOf("Vector"), 4u);
    registry.DeleteInstances();
    EXPECT_EQ(serialOf("Shape"), 5u);
    registry.SetPrototype("Shape", prototype("Shape"));
    EXPECT_EQ(serialOf("Shape"), 6u);

    TClassRegistry other;
    other.Register(prototype("Vector"));
    EXPECT_EQ(other.CreateInstance("Vector")->GetSerial(), 1u);
    // The instance made in the other registry did not advance this one, which goes on from 6 to 7.
    EXPECT_EQ(serialOf("Vector"), 7u);
}

// A copy of a numbered object is another object: it has no number of its
// own until a registry makes it, so two objects never share one. A
// prototype copied from an instance is numbered afresh in its clones.
TEST(ClassRegistry, ACopyOfAnInstanceHasNoNumberOfItsOwn) {
    TClassRegistry registry;
    registry.Register(
        std::make_unique<TRecordingObject>("Vector", "p", std::vector<std::string>{}));
    TScriptObject* instance = registry.CreateInstance("Vector");
    ASSERT_EQ(instance->GetSerial(), 1u);
    std::unique_ptr<TScriptObject> copy = instance->Clone();
    EXPECT_EQ(copy->GetSerial(), 0u);
    EXPECT_EQ(instance->GetSerial(), 1u);
    registry.SetPrototype("Vector", instance->Clone());
    EXPECT_EQ(registry.FindPrototype("Vector")->GetSerial(), 0u);
    // The count belongs to the registry and not to the prototype: with 1 already given, the clone
    // of the new prototype gets 2.
    TScriptObject* second = registry.CreateInstance("Vector");
    EXPECT_EQ(second->GetSerial(), 2u);
    // Assigning one object to another keeps the target's number.
    dynamic_cast<TRecordingObject&>(*second) = dynamic_cast<TRecordingObject&>(*instance);
    EXPECT_EQ(second->GetSerial(), 2u);
}

TEST(ClassRegistry, AReplacedPrototypeStopsAnsweringButStaysAlive) {
    TClassRegistry registry;
    // SetPrototype also works for a class with no prototype yet; here it supplies the first one.
    registry.SetPrototype(
        "Shape", std::make_unique<TRecordingObject>("Shape", "old", std::vector<std::string>{}));
    // This pointer is kept across the replacement and read afterwards, which is valid only because
    // the registry holds on to the prototype it replaced.
    TScriptObject* old = registry.FindPrototype("Shape");
    registry.SetPrototype(
        "Shape", std::make_unique<TRecordingObject>("Shape", "new", std::vector<std::string>{}));
    // Both prototypes have the same class name, so the cast is needed to reach the tag. Cloning
    // copies the tag, and the instance below therefore reveals which prototype it came from.
    auto* current = dynamic_cast<TRecordingObject*>(registry.FindPrototype("Shape"));
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->Tag(), "new");
    EXPECT_EQ(old->GetClassName(), "Shape");  // not destroyed
    auto* instance = dynamic_cast<TRecordingObject*>(registry.CreateInstance("Shape"));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->Tag(), "new");
}

TEST(GlobalFunctionList, CallsAreOfferedNewestFirst) {
    // The recording objects keep a plain pointer to this log, so it must outlive every call made
    // through the list.
    std::vector<std::string> log;
    TGlobalFunctionList list;
    std::vector<TValue> args = {TValue(1)};
    TValue result(0);
    // An empty list has nobody to ask and reports the call as unanswered.
    EXPECT_EQ(list.CallFunction("sin", args, &result), 0);

    list.Add(std::make_unique<TRecordingObject>("System", "System",
                                                std::vector<std::string>{"println", "sin"}, &log));
    list.Add(std::make_unique<TRecordingObject>("Argument", "Argument", std::vector<std::string>{},
                                                &log));
    list.Add(
        std::make_unique<TRecordingObject>("Math", "Math", std::vector<std::string>{"sin"}, &log));
    list.Add(
        std::make_unique<TRecordingObject>("Texture", "Texture", std::vector<std::string>{}, &log));

    // Texture, added last, is asked first and declines; Math answers, so System is never asked
    // although it also knows the name.
    EXPECT_NE(list.CallFunction("sin", args, &result), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"Texture.sin", "Math.sin"}));
    log.clear();
    EXPECT_NE(list.CallFunction("println", args, &result), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"Texture.println", "Math.println", "Argument.println",
                                             "System.println"}));
    log.clear();
    // With no taker all four objects are asked, and the marker shows that a failed call leaves the
    // result alone.
    result = TValue("kept");
    EXPECT_EQ(list.CallFunction("nosuch", args, &result), 0);
    EXPECT_EQ(log.size(), 4U);
    EXPECT_EQ(result.ToString(), "kept");
}

TEST(NameTable, IdsCountUpFromOneAndStay) {
    TNameTable names;
    EXPECT_EQ(names.IdOf("x"), 1);
    EXPECT_EQ(names.IdOf("y"), 2);
    EXPECT_EQ(names.IdOf("x"), 1);
    // Names differing only in case get separate ids, and the empty string is a name like any
    // other, with id 4.
    EXPECT_EQ(names.IdOf("X"), 3);
    EXPECT_EQ(names.IdOf(""), 4);
    EXPECT_EQ(names.NameOf(2), "y");
    EXPECT_EQ(names.NameOf(4), "");
    // Ids 1 to 4 are in use here, so 0 and 5 lie just outside the range. Unknown ids yield an
    // empty string, the same answer as id 4, so an empty result alone does not prove that an id is
    // unknown.
    for (const int unknown : {0, -1, 5, 1000000}) {
        EXPECT_EQ(names.NameOf(unknown), "") << unknown;
    }
    // Another table numbers its names on its own.
    TNameTable other;
    EXPECT_EQ(other.IdOf("y"), 1);
    EXPECT_EQ(names.IdOf("y"), 2);
}

}  // namespace

}  // namespace pelmar
