#include "script/objects/Formatter.h"

#include <algorithm>
#include <ios>
#include <locale>
#include <sstream>
#include <string_view>

#include "script/core/TValue.h"
#include "script/objects/MethodErrors.h"

namespace pelmar {

namespace {

// Precisions beyond this give the same text: general notation drops
// trailing zeros, and no double has more than 767 significant decimal
// digits. The C library's formatting time grows with the precision asked
// (minutes for two thousand million), so the stream gets at most this.
constexpr std::streamsize kMaxPrecision = 1024;

// A stream with the default settings. The classic locale keeps a locale set
// elsewhere in the process from adding digit grouping.
std::unique_ptr<std::ostringstream> NewStream() {
    auto stream = std::make_unique<std::ostringstream>();
    stream->imbue(std::locale::classic());
    return stream;
}

// Writes one value as put does, without a width.
void Write(std::ostream& out, const TValue& value) {
    if (value.IsInteger()) {
        out << value.GetInteger();
    } else if (value.IsFloating()) {
        out << value.GetFloating();
    } else if (value.IsString()) {
        const std::string& text = value.GetText();
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    } else {
        const std::string text = value.ToString();
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
}

// The text Write gives for value on a stream with settings' base and precision.
std::string FormatAlone(const TValue& value, const std::ostringstream& settings) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.flags(settings.flags());
    out.precision(settings.precision());
    Write(out, value);
    return std::move(out).str();
}

}  // namespace

Formatter::Formatter() : TScriptObject("Formatter"), stream(NewStream()) {}

Formatter::~Formatter() = default;

std::unique_ptr<TScriptObject> Formatter::Clone() const {
    return std::make_unique<Formatter>();
}

int Formatter::InvokeMethod(const std::string& name, std::vector<TValue>& args, TValue* result) {
    const std::string_view method = name;
    if (method == "put") {
        Put(args);
    } else if (method == "flush") {
        *result = TValue(Flush());
        return 1;
    } else if (method == "setWidth") {
        if (args.size() != 1) {
            RaiseIncorrectArgument(method);
        }
        const std::int32_t width = args[0].GetInteger();
        if (width > kMaxWidth) {
            RaiseIncorrectArgument(method);
        }
        stream->width(width);
    } else if (method == "setPrecision") {
        if (args.size() != 1) {
            RaiseIncorrectArgument(method);
        }
        stream->precision(std::min<std::streamsize>(args[0].GetInteger(), kMaxPrecision));
    } else if (method == "setFill") {
        if (args.size() != 1) {
            RaiseIncorrectArgument(method);
        }
        const std::string text = args[0].ToString();
        stream->fill(text.empty() ? '\0' : text.front());
    } else if (method == "setBase") {
        if (args.size() != 1) {
            RaiseIncorrectArgument(method);
        }
        switch (args[0].GetInteger()) {
            case 8:
                stream->setf(std::ios_base::oct, std::ios_base::basefield);
                break;
            case 10:
                stream->setf(std::ios_base::dec, std::ios_base::basefield);
                break;
            case 16:
                stream->setf(std::ios_base::hex, std::ios_base::basefield);
                break;
            default:
                // No base flag at all: integers are written in decimal.
                stream->unsetf(std::ios_base::basefield);
                break;
        }
    } else {
        return 0;
    }
    *result = TValue(static_cast<TScriptObject*>(this));
    return 1;
}

void Formatter::Put(const std::vector<TValue>& args) {
    for (const TValue& arg : args) {
        // Taking the width resets it: it applies to this one value.
        const std::streamsize width = stream->width(0);
        // The padding is written here rather than by the stream, which builds
        // a padded number in a stack buffer as wide as the field. Fill on the
        // left, as the stream's default alignment does.
        const std::string formatted = arg.IsString() ? std::string() : FormatAlone(arg, *stream);
        const std::string& text = arg.IsString() ? arg.GetText() : formatted;
        const auto size = static_cast<std::streamsize>(text.size());
        const std::streamsize padding = width > size ? width - size : 0;
        // The text so far plus this value must stay a string a script may hold.
        const std::streamoff written = std::max<std::streamoff>(stream->tellp(), 0);
        CheckStringLength(static_cast<std::size_t>(written) + static_cast<std::size_t>(padding) +
                          text.size());
        if (padding > 0) {
            const std::string fill(static_cast<std::size_t>(padding), stream->fill());
            stream->write(fill.data(), padding);
        }
        stream->write(text.data(), size);
    }
}

std::string Formatter::Flush() {
    std::string text = std::move(*stream).str();
    // The text ends at its first NUL character, as a C string would.
    if (const std::size_t end = text.find('\0'); end != std::string::npos) {
        text.resize(end);
    }
    stream = NewStream();
    return text;
}

}  // namespace pelmar
