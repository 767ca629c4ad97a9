#include "script/objects/System.h"

#include <iostream>
#include <string_view>

#include "script/core/TValue.h"

namespace {

void Print(const std::vector<TValue>& args) {
    std::string converted;
    for (const TValue& arg : args) {
        if (arg.IsString()) {
            const std::string& text = arg.GetText();
            std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
        } else {
            converted.clear();
            arg.AppendTo(converted);
            std::cout.write(converted.data(), static_cast<std::streamsize>(converted.size()));
        }
        // A script may print a prompt and then loop or wait for a long time:
        // what it printed must be visible at once.
        std::cout.flush();
    }
}

// std::getline reads a line of any length; it takes the line feed off and
// keeps everything else, a carriage return included. It fails only when no
// character at all was left; a last line without a line feed sets the end of
// input, so the next read fails.
std::string ReadLine() {
    std::cout.flush();
    std::string line;
    std::getline(std::cin, line);
    if (std::cin.fail()) {
        line.clear();
    }
    return line;
}

std::int32_t GetByte() {
    std::cout.flush();
    // get() answers a byte as 0 to 255 (char_traits' int_type form).
    const std::istream::int_type c = std::cin.get();
    return std::cin.good() ? static_cast<std::int32_t>(c) : -1;
}

}  // namespace

System::System() : TScriptObject("System") {}

System::~System() = default;

std::unique_ptr<TScriptObject> System::Clone() const {
    return std::make_unique<System>();
}

int System::InvokeMethod(const std::string& name, std::vector<TValue>& args, TValue* result) {
    const std::string_view method = name;
    if (method == "print") {
        Print(args);
        *result = TValue(0);
        return 1;
    }
    if (method == "printLine" || method == "println") {
        Print(args);
        std::cout.put('\n');
        std::cout.flush();
        *result = TValue(0);
        return 1;
    }
    if (method == "readLine" || method == "readln") {
        *result = TValue(ReadLine());
        return 1;
    }
    if (method == "getByte") {
        *result = TValue(GetByte());
        return 1;
    }
    return 0;
}
