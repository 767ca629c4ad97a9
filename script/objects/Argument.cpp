/*
 * Splits the argument vector lazily: the constructor keeps only the count and pointer, and the
 * first InvokeMethod call fills the list and map that later lookups read. The name is then
 * compared with one method after another, and 0 reports that none matched. A clone starts from the
 * raw vector again, so it parses for itself.
 */
#include "script/objects/Argument.h"

#include <string_view>

#include "script/core/TValue.h"
#include "script/objects/MethodErrors.h"

namespace pelmar {

Argument::Argument(int argumentCount, const char* const* argumentVector)
    : TScriptObject("Argument"), argumentCount(argumentCount), argumentVector(argumentVector) {}

Argument::~Argument() = default;

std::unique_ptr<TScriptObject> Argument::Clone() const {
    return std::make_unique<Argument>(argumentCount, argumentVector);
}

void Argument::ParseArguments() {
    if (parsed) {
        return;
    }
    if (argumentVector != nullptr) {
        for (int i = 0; i < argumentCount; ++i) {
            const char* const entry = argumentVector[i];
            // A string_view must not be built from a null pointer, so null is swapped for ""
            // first.
            const std::string_view text = entry != nullptr ? entry : "";
            arguments.emplace_back(text);
            if (text.starts_with('-') && text != "-") {
                const std::size_t equals = text.find('=');
                std::string value;
                if (equals != std::string_view::npos) {
                    value = text.substr(equals + 1);
                }
                // For "--size=4=5" equals is 6, giving "--size" and "4=5"; without '=', npos makes
                // substr take the whole entry.
                options.insert_or_assign(std::string(text.substr(0, equals)), std::move(value));
            }
        }
    }
    parsed = true;
}

int Argument::InvokeMethod(const std::string& name, std::vector<TValue>& args, TValue* result) {
    if (!parsed) {
        ParseArguments();
    }
    const std::string_view method = name;
    if (method == "getArgument") {
        // The raise does not return, so args[0] below exists.
        if (args.size() != 1) {
            RaiseIncorrectArgument(method);
        }
        const auto index = static_cast<std::uint32_t>(args[0].GetInteger());
        *result = TValue(index < arguments.size() ? arguments[index] : std::string());
        return 1;
    }
    if (method == "getOptionValueOf") {
        if (args.size() != 1) {
            RaiseIncorrectArgument(method);
        }
        // Unlike operator[], find adds no empty entry, which isOptionSpecified would later report
        // as present.
        const auto option = options.find(args[0].ToString());
        *result = TValue(option != options.end() ? option->second : std::string());
        return 1;
    }
    if (method == "isOptionSpecified") {
        if (args.size() != 1) {
            RaiseIncorrectArgument(method);
        }
        *result = TValue(options.contains(args[0].ToString()) ? 1 : 0);
        return 1;
    }
    if (method == "numberOfArguments") {
        *result = TValue(static_cast<std::int32_t>(arguments.size()));
        return 1;
    }
    return 0;
}

}  // namespace pelmar
