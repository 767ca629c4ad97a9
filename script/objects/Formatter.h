#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "script/core/TScriptObject.h"

namespace pelmar {

// Builds text with the number formatting of an output string stream: put,
// flush, setWidth, setPrecision, setFill, setBase (compared in this order).
//
// - put(...): writes each argument: integers with the base (octal, decimal,
//   or lower-case hexadecimal without prefix; negative numbers in octal and
//   hexadecimal as their 32-bit pattern, as the stream writes them), floating
//   values with the precision as significant digits in general notation,
//   everything else as its ToString text. The width applies to the next
//   single value only, padding with the fill character on the left.
// - flush(...): the text written so far, up to its first NUL character, and a
//   fresh start: empty text, width 0, precision 6, fill ' ', decimal.
// - setWidth(n), setPrecision(n), setBase(n): GetInteger of the one argument;
//   a base other than 8, 10 or 16 writes decimal. setFill(c): the first byte
//   of c's ToString, NUL for an empty text.
// Every method but flush answers this Formatter as an object value, so calls
// can be chained. The setters take exactly one argument, else they raise
// "name(): incorrect argument", and nothing changes.
//
// Widths above kMaxWidth raise "setWidth(): incorrect argument": a width of
// two thousand million would ask for gigabytes of fill characters. A put
// that would make the text longer than a script string may be
// (kMaxStringLength) raises "String is too long." and writes nothing of
// that value.
class Formatter final : public TScriptObject {
public:
    static constexpr std::int32_t kMaxWidth = std::int32_t{1} << 24;

    Formatter();

    // Deletes the stream.
    ~Formatter() override;
    // A new Formatter with a new stream: no text, default settings.
    [[nodiscard]] std::unique_ptr<TScriptObject> Clone() const override;
    int InvokeMethod(const std::string& name, std::vector<TValue>& args, TValue* result) override;

private:
    void Put(const std::vector<TValue>& args);
    [[nodiscard]] std::string Flush();

    // Owned; receives everything put writes and carries the settings: the
    // pending width, precision, fill and base.
    std::unique_ptr<std::ostringstream> stream;
};

}  // namespace pelmar
