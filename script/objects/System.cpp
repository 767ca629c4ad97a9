#include "script/objects/System.h"

#include <ios>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string_view>

#include "platform/TGuardedBuffer.h"
#include "script/core/TScriptException.h"
#include "script/core/TValue.h"

namespace pelmar {

namespace {

// Output that cannot be written ends the script with an error rather than
// vanish: a script printing in an endless loop to a full disk must end.
void CheckOutput(const std::ostream& output) {
    if (output.fail()) {
        RaiseScriptError(CannotWriteMessage(output));
    }
}

// A read that failed, which is no end of the input, ends the script too.
void CheckInput(const std::istream& input) {
    if (input.bad()) {
        RaiseScriptError(CannotReadMessage(input));
    }
}

// The flush before a read, so that a prompt shows before the script waits.
// An output that failed before has raised its error then (a script may
// have caught it); only a flush that fails now raises.
void FlushBeforeRead(std::ostream& output) {
    if (!output.fail()) {
        output.flush();
        CheckOutput(output);
    }
}

void Print(std::ostream& output, const std::vector<TValue>& args) {
    std::string converted;
    for (const TValue& arg : args) {
        if (arg.IsString()) {
            const std::string& text = arg.GetText();
            output.write(text.data(), static_cast<std::streamsize>(text.size()));
        } else {
            converted.clear();
            arg.AppendTo(converted);
            output.write(converted.data(), static_cast<std::streamsize>(converted.size()));
        }
    }
}

// A line of input without its line feed; everything else is kept,
// a carriage return included. Empty when not one character was left; a last
// line without a line feed ends the input, so the next read finds nothing.
// A line longer than a script string may be raises "String is too long."
// (the rest of that line stays unread).
std::string ReadLine(std::ostream& output, std::istream& input) {
    FlushBeforeRead(output);
    std::string line;
    std::streambuf* buffer = input.rdbuf();
    if (!input.good() || buffer == nullptr) {
        input.setstate(std::ios_base::failbit);
        CheckInput(input);
        return line;
    }
    bool readAny = false;
    for (;;) {
        const std::streambuf::int_type c = buffer->sbumpc();
        if (std::streambuf::traits_type::eq_int_type(c, std::streambuf::traits_type::eof())) {
            // As getline: the end of the input, and a failure if nothing came.
            input.setstate(readAny ? std::ios_base::eofbit
                                   : std::ios_base::eofbit | std::ios_base::failbit);
            CheckInput(input);
            return readAny ? line : std::string();
        }
        readAny = true;
        if (c == '\n') {
            return line;
        }
        if (line.size() >= GetStringLengthLimit()) {
            CheckStringLength(line.size() + 1);
        }
        line += std::streambuf::traits_type::to_char_type(c);
    }
}

std::int32_t GetByte(std::ostream& output, std::istream& input) {
    FlushBeforeRead(output);
    // get() answers a byte as 0 to 255 (char_traits' int_type form).
    const std::istream::int_type c = input.get();
    CheckInput(input);
    return input.good() ? static_cast<std::int32_t>(c) : -1;
}

}  // namespace

System::System(std::ostream& output, std::istream& input)
    : TScriptObject("System"), output(&output), input(&input) {}

System::~System() = default;

std::unique_ptr<TScriptObject> System::Clone() const {
    return std::make_unique<System>(*output, *input);
}

int System::InvokeMethod(const std::string& name, std::vector<TValue>& args, TValue* result) {
    const std::string_view method = name;
    if (method == "print") {
        Print(*output, args);
        CheckOutput(*output);
        *result = TValue(0);
        return 1;
    }
    if (method == "printLine" || method == "println") {
        Print(*output, args);
        output->put('\n');
        CheckOutput(*output);
        *result = TValue(0);
        return 1;
    }
    if (method == "readLine" || method == "readln") {
        *result = TValue(ReadLine(*output, *input));
        return 1;
    }
    if (method == "getByte") {
        *result = TValue(GetByte(*output, *input));
        return 1;
    }
    return 0;
}

}  // namespace pelmar
