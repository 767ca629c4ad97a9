#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "script/core/TScriptObject.h"

namespace pelmar {

// The argument list the script runner was started with, and the options in
// it: getArgument, getOptionValueOf, isOptionSpecified, numberOfArguments
// (compared in this order), called by scripts as plain functions.
//
// Every entry is an argument, the program name at index 0 included. An entry
// that starts with '-' and is not "-" alone is also an option: its name is
// the entry up to the first '=' (dash included, so "--" is an option named
// "--"), its value everything after that '=' ("" without one). A later option
// of the same name replaces the earlier value.
//
// - numberOfArguments(...): the number of entries; arguments are ignored.
// - getArgument(index): the entry, or "" for an index outside the list (the
//   index is compared as an unsigned number, so negative ones are outside).
// - isOptionSpecified(name): 1 when the option is there, else 0.
// - getOptionValueOf(name): the option's value, or "" when it is not there.
// The last three take exactly one argument, else they raise
// "name(): incorrect argument"; names are converted with ToString.
class Argument final : public TScriptObject {
public:
    // The count and the vector (as main receives them) are read on the first
    // method call, not now; the vector is not owned and must outlive the
    // object and its clones. A null vector or a count below 1 gives an empty
    // list; a null entry counts as an empty argument.
    Argument(int argumentCount, const char* const* argumentVector);

    ~Argument() override;
    // A new, unparsed Argument over the same count and vector.
    [[nodiscard]] std::unique_ptr<TScriptObject> Clone() const override;
    // Parses on the first call, whatever the name.
    int InvokeMethod(const std::string& name, std::vector<TValue>& args, TValue* result) override;

    // Fills the argument list and the options from the vector; does nothing
    // once they are filled.
    virtual void ParseArguments();

private:
    int argumentCount;                           // as given; entries to read
    const char* const* argumentVector;           // not owned; argumentCount entries
    bool parsed = false;                         // whether arguments and options are filled
    std::vector<std::string> arguments;          // every entry, index 0 first
    std::map<std::string, std::string> options;  // option name (dash included) to its value
};

}  // namespace pelmar
