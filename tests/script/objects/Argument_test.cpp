/*
 * Checks how a script object built from an argument count and a C vector answers its calls: the
 * number of arguments, one argument by index, and options by name. The object reads the vector at
 * its first call and not at construction, so the vector must live until then. ExpectCalls runs
 * tables of calls with known answers. Lookups that find nothing answer an empty text or 0 rather
 * than an error, while a wrong number of arguments is an error.
 */
#include "script/objects/Argument.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/script/objects/MethodCalls.h"

namespace pelmar {

namespace {

struct TCallCase {
    std::string method;
    std::vector<TValue> args;
    TValue expected;
};

void ExpectCalls(Argument& argument, const std::vector<TCallCase>& cases) {
    for (const TCallCase& c : cases) {
        // Only the first argument goes into the failure text, which is enough for the tables here,
        // where no call has more than one.
        const std::string call =
            c.method + "(" + (c.args.empty() ? std::string() : c.args[0].ToString()) + ")";
        const TValue value = Call(argument, c.method, c.args);
        // The kind is compared as well, since a number and a text that print alike would pass on
        // the text alone.
        EXPECT_EQ(value.GetKind(), c.expected.GetKind()) << call;
        EXPECT_EQ(value.ToString(), c.expected.ToString()) << call;
    }
}

TEST(Argument, ArgumentsAndOptionsOfACommandLine) {
    // The closing nullptr follows the convention of main's vector and is not counted, so the
    // object is told 6.
    const std::array<const char*, 7> vector = {"prog", "-v", "-o=out.txt", "-x=a=b",
                                               "data", "-",  nullptr};
    Argument argument(6, vector.data());
    // Index 4.9 drops its fraction and reads entry 4, "data"; indexes below 0 or from 6 on give an
    // empty text. An option's name ends at its first '=', so "-x=a=b" is option "-x" with value
    // "a=b", and asking for "-o=out.txt" finds nothing. A lone "-" counts as an argument but not
    // as an option.
    ExpectCalls(argument, {
                              {"numberOfArguments", {}, TValue(6)},
                              {"numberOfArguments", {TValue(7)}, TValue(6)},
                              {"getArgument", {TValue(0)}, TValue("prog")},
                              {"getArgument", {TValue(2)}, TValue("-o=out.txt")},
                              {"getArgument", {TValue(5)}, TValue("-")},
                              {"getArgument", {TValue(4.9)}, TValue("data")},
                              {"getArgument", {TValue("1")}, TValue("-v")},
                              {"getArgument", {TValue(6)}, TValue("")},
                              {"getArgument", {TValue(100)}, TValue("")},
                              {"getArgument", {TValue(-1)}, TValue("")},
                              {"getArgument", {TValue(-2147483647 - 1)}, TValue("")},
                              {"isOptionSpecified", {TValue("-v")}, TValue(1)},
                              {"isOptionSpecified", {TValue("-o")}, TValue(1)},
                              {"isOptionSpecified", {TValue("-x")}, TValue(1)},
                              {"isOptionSpecified", {TValue("v")}, TValue(0)},
                              {"isOptionSpecified", {TValue("-")}, TValue(0)},
                              {"isOptionSpecified", {TValue("data")}, TValue(0)},
                              {"isOptionSpecified", {TValue("-o=out.txt")}, TValue(0)},
                              {"isOptionSpecified", {TValue(5)}, TValue(0)},
                              {"getOptionValueOf", {TValue("-v")}, TValue("")},
                              {"getOptionValueOf", {TValue("-o")}, TValue("out.txt")},
                              {"getOptionValueOf", {TValue("-x")}, TValue("a=b")},
                              {"getOptionValueOf", {TValue("-y")}, TValue("")},
                          });
}

TEST(Argument, OptionNamesKeepTheirDashesAndLaterValuesWin) {
    // Here "--" is an option without a value, and "-=3" is option "-" with value 3. No nullptr
    // closes this array, so the count of 8 is all that bounds the reading.
    const std::array<const char*, 8> vector = {"prog", "--",   "-=3", "-a=1",
                                               "",     "-a=2", "-b=", "-a"};
    Argument argument(8, vector.data());
    ExpectCalls(argument, {
                              {"numberOfArguments", {}, TValue(8)},
                              {"isOptionSpecified", {TValue("--")}, TValue(1)},
                              {"getOptionValueOf", {TValue("--")}, TValue("")},
                              {"isOptionSpecified", {TValue("-")}, TValue(1)},
                              {"getOptionValueOf", {TValue("-")}, TValue("3")},
                              {"getArgument", {TValue(4)}, TValue("")},
                              {"isOptionSpecified", {TValue("")}, TValue(0)},
                              {"isOptionSpecified", {TValue("-b")}, TValue(1)},
                              {"getOptionValueOf", {TValue("-b")}, TValue("")},
                              // "-a" alone last: the value is now empty.
                              {"getOptionValueOf", {TValue("-a")}, TValue("")},
                          });
    // Both entries have a value here, so the answer tells the last from the first: "2", not "1".
    const std::array<const char*, 3> twice = {"prog", "-a=1", "-a=2"};
    Argument later(3, twice.data());
    ExpectCalls(later, {{"getOptionValueOf", {TValue("-a")}, TValue("2")}});
}

TEST(Argument, WrongArgumentCountsAreRefused) {
    const std::array<const char*, 2> vector = {"prog", "-v"};
    Argument argument(2, vector.data());
    struct TCase {
        std::string method;
        std::vector<TValue> args;
        std::string message;
    };
    // The last case has the right count, so it gets as far as the conversion and fails there with
    // another message.
    const std::vector<TCase> cases = {
        {"getArgument", {}, "getArgument(): incorrect argument"},
        {"getArgument", {TValue(1), TValue(2)}, "getArgument(): incorrect argument"},
        {"isOptionSpecified", {}, "isOptionSpecified(): incorrect argument"},
        {"isOptionSpecified",
         {TValue("-v"), TValue("-v")},
         "isOptionSpecified(): incorrect argument"},
        {"getOptionValueOf", {}, "getOptionValueOf(): incorrect argument"},
        {"getOptionValueOf", {TValue("-v"), TValue(1)}, "getOptionValueOf(): incorrect argument"},
        {"getArgument", {TValue("one")}, "integer value is expected."},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(ErrorOf(argument, c.method, c.args), c.message);
    }
}

TEST(Argument, TheVectorIsReadAtTheFirstCall) {
    std::array<char, 8> option = {'-', 'a', '=', '1', '\0'};
    const std::array<const char*, 2> vector = {"prog", option.data()};
    Argument argument(2, vector.data());
    // Cloned before any call, so neither object has read the vector yet.
    const std::unique_ptr<TScriptObject> clone = argument.Clone();
    option[3] = '2';  // before any call: still seen
    ExpectCalls(argument, {{"getOptionValueOf", {TValue("-a")}, TValue("2")}});
    option[3] = '3';  // after the first call: no longer seen
    // getArgument answers "-a=2" too, so the object holds its own copy of the text and not just
    // the pointers.
    ExpectCalls(argument, {{"getOptionValueOf", {TValue("-a")}, TValue("2")},
                           {"getArgument", {TValue(1)}, TValue("-a=2")}});
    // A clone reads the same vector for itself.
    EXPECT_EQ(clone->GetClassName(), "Argument");
    // This is the clone's first call, and by now the buffer holds "-a=3".
    EXPECT_EQ(Call(*clone, "getOptionValueOf", {TValue("-a")}).ToString(), "3");
}

TEST(Argument, EmptyArgumentLists) {
    const std::array<const char*, 2> vector = {nullptr, nullptr};
    Argument zero(0, vector.data());
    Argument negative(-3, vector.data());
    // With a null vector the count of 5 is disregarded, and the object has no arguments, as with a
    // count of zero or below.
    Argument none(5, nullptr);
    // A null entry within the count still counts as one argument and reads as an empty text.
    Argument nullEntry(1, vector.data());
    for (Argument* argument : {&zero, &negative, &none}) {
        ExpectCalls(*argument, {{"numberOfArguments", {}, TValue(0)},
                                {"getArgument", {TValue(0)}, TValue("")},
                                {"isOptionSpecified", {TValue("")}, TValue(0)}});
    }
    ExpectCalls(nullEntry,
                {{"numberOfArguments", {}, TValue(1)}, {"getArgument", {TValue(0)}, TValue("")}});
}

TEST(Argument, UnknownNamesAreLeftToTheCaller) {
    const std::array<const char*, 1> vector = {"prog"};
    Argument argument(1, vector.data());
    // Names must match in full and in case.
    for (const std::string name :
         {"GetArgument", "numberofarguments", "getOption", "argc", "print", ""}) {
        ExpectUnknown(argument, name);
    }
}

}  // namespace

}  // namespace pelmar
