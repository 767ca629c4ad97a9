#pragma once

#include <cstdint>
#include <string>

namespace pelmar {

// The kind of a token. The values are fixed (0 to 7): tokens are compared by
// kind throughout the parsers, and the names used in "... is expected."
// messages are looked up by this order.
enum class TTokenKind : std::int32_t {
    Keyword = 0,     // a word in the table's keyword list
    Identifier = 1,  // any other word
    Integer = 2,     // a decimal or hexadecimal integer
    Floating = 3,    // a number with a fraction or an exponent
    Separator = 4,   // one separator character
    Operator = 5,    // an operator, or a word in the table's operator list
    Quote = 6,       // a quoted text, quotes included
    End = 7,         // end of the input; also the kind of a default token
};

// One token of script source: its kind, its text exactly as the tokenizer
// read it, and the line it starts on. A value type that the parsers copy
// freely. The line is for reports only (where a statement or call stands,
// what came before a fault); the parsers never look at it.
//
// The checks raise TScriptException with fixed messages and leave the token
// unchanged.
class TToken {
public:
    // An End token with empty text.
    TToken();
    // line 0 stands for a token that comes from no source line.
    TToken(std::string text, TTokenKind kind, int line = 0);
    TToken(const TToken&) = default;
    TToken(TToken&&) noexcept = default;
    TToken& operator=(const TToken&) = default;
    TToken& operator=(TToken&&) noexcept = default;

    virtual ~TToken();

    // Copies text, kind and line of other.
    virtual TToken& Assign(const TToken& other);

    [[nodiscard]] virtual bool IsKeyword() const;
    [[nodiscard]] virtual bool IsIdentifier() const;
    [[nodiscard]] virtual bool IsInteger() const;
    [[nodiscard]] virtual bool IsFloating() const;
    [[nodiscard]] virtual bool IsSeparator() const;
    [[nodiscard]] virtual bool IsOperator() const;
    [[nodiscard]] virtual bool IsQuote() const;
    [[nodiscard]] virtual bool IsEnd() const;

    // Exact, case-sensitive comparison of the text alone; the kind is not
    // looked at, so ";" matches whatever kind of token carries that text.
    [[nodiscard]] virtual bool operator==(const std::string& s) const;
    [[nodiscard]] virtual bool operator!=(const std::string& s) const;

    [[nodiscard]] virtual std::string GetText() const;

    // The source line the token starts on, counted from 1; 0 when unknown.
    [[nodiscard]] int GetLine() const noexcept { return line; }

    // The value of an Integer token as a signed 32-bit integer. A text of more
    // than two characters whose second character is x or X is hexadecimal
    // (the digits after the first two); any other text is decimal, where a
    // leading zero does not mean octal ("010" is ten). Raises "Integer is
    // expected." for another kind and for a text that does not read as a
    // 32-bit integer (so 2147483648 and 0x80000000 fail).
    [[nodiscard]] virtual std::int32_t AsInteger() const;

    // The value of an Integer (through AsInteger, with its message) or a
    // Floating token. Raises "Floating number is expected." for another kind
    // and for a Floating text that does not read as a double (1e999 fails).
    [[nodiscard]] virtual double AsFloating() const;

    // The text; GetText under the name of the conversion family.
    [[nodiscard]] virtual std::string AsString() const;

    // Returns if the kind is k; otherwise raises the kind's name followed by
    // " is expected." ("???" stands for End and for values outside the kinds).
    virtual void Expect(TTokenKind k) const;

    // Returns if the text equals s; otherwise raises s in double quotes
    // followed by " is expected.".
    virtual void Expect(const std::string& s) const;

    // Removes the first and the last character of the text when there are at
    // least two and both equal q (q of 0 means the text's first character).
    // A shorter text, or one not enclosed in q (an unclosed quote), stays.
    // Note: the default argument is bound by the static type, as for every
    // virtual operation.
    virtual TToken& StripQuotes(char q = 0);

private:
    std::string text;  // the characters as written; for a Quote with its quotes and
                       // with escapes translated; empty for End
    TTokenKind kind;   // what the text is
    int line = 0;      // the source line of the token's first character; 0 when unknown
};

}  // namespace pelmar
