/*
 * Answers questions about one token and converts its text into values on request. Nothing
 * converted is stored, so each call parses the text again. The conversions test the kind first and
 * then the outcome of the stream read, and a failure of either ends in the same message;
 * AsFloating hands Integer tokens to AsInteger.
 */
#include "script/front/TToken.h"

#include "script/core/TScriptException.h"

#include <array>
#include <ios>
#include <sstream>
#include <string_view>
#include <utility>

namespace pelmar {

namespace {

// Names of the kinds in "... is expected." messages, in the order of
// TTokenKind's values. End has no name of its own: it is never expected.
constexpr auto kKindNames = std::to_array<std::string_view>(
    {"Keyword", "Identifier", "Integer", "Floating", "Separator", "Operator", "Quote"});
// End has the value 7, which is also the number of names, so a kind inserted before End without a
// name stops the build.
static_assert(kKindNames.size() == static_cast<std::size_t>(TTokenKind::End),
              "one name per kind before End");

constexpr std::string_view kUnnamedKind = "???";

}  // namespace

TToken::TToken() : kind(TTokenKind::End) {}

TToken::TToken(std::string text, TTokenKind kind, int line)
    : text(std::move(text)), kind(kind), line(line) {}

TToken::~TToken() = default;

TToken& TToken::Assign(const TToken& other) {
    text = other.text;
    kind = other.kind;
    line = other.line;
    return *this;
}

bool TToken::IsKeyword() const { return kind == TTokenKind::Keyword; }
bool TToken::IsIdentifier() const { return kind == TTokenKind::Identifier; }
bool TToken::IsInteger() const { return kind == TTokenKind::Integer; }
bool TToken::IsFloating() const { return kind == TTokenKind::Floating; }
bool TToken::IsSeparator() const { return kind == TTokenKind::Separator; }
bool TToken::IsOperator() const { return kind == TTokenKind::Operator; }
bool TToken::IsQuote() const { return kind == TTokenKind::Quote; }
bool TToken::IsEnd() const { return kind == TTokenKind::End; }

bool TToken::operator==(const std::string& s) const { return text == s; }

bool TToken::operator!=(const std::string& s) const { return !(*this == s); }

std::string TToken::GetText() const { return text; }

// Conversion is standard formatted input from a string stream on purpose:
// its rules (no octal, range checks of the target type) are what scripts see.
std::int32_t TToken::AsInteger() const {
    if (kind != TTokenKind::Integer) {
        RaiseScriptError("Integer is expected.");
    }
    std::int32_t value = 0;
    // For "0x1F" the stream gets "1F" and reads it in base 16 as 31.
    const bool hexadecimal = text.size() > 2 && (text[1] == 'x' || text[1] == 'X');
    std::istringstream input(hexadecimal ? text.substr(2) : text);
    if (hexadecimal) {
        input >> std::hex;
    }
    input >> value;
    // An overflowing read stores the nearest limit in value and sets the fail state, so without
    // this test 2147483648 would come back as 2147483647.
    if (input.fail()) {
        RaiseScriptError("Integer is expected.");
    }
    return value;
}

double TToken::AsFloating() const {
    // Going through AsInteger makes "0x10" give 16.0, and an integer beyond 32 bits raises an
    // error here too instead of becoming a large double.
    if (kind == TTokenKind::Integer) {
        return static_cast<double>(AsInteger());
    }
    if (kind != TTokenKind::Floating) {
        RaiseScriptError("Floating number is expected.");
    }
    double value = 0.0;
    std::istringstream input(text);
    input >> value;
    if (input.fail()) {
        RaiseScriptError("Floating number is expected.");
    }
    return value;
}

std::string TToken::AsString() const { return GetText(); }

void TToken::Expect(TTokenKind k) const {
    if (kind == k) {
        return;
    }
    const auto index = static_cast<std::int32_t>(k);
    // The range test comes before the lookup because End, with index 7, is already one past the
    // last name.
    const std::string_view name =
        index >= 0 && static_cast<std::size_t>(index) < kKindNames.size() ? kKindNames[index]
                                                                           : kUnnamedKind;
    std::string message(name);
    message.append(" is expected.");
    RaiseScriptError(std::move(message));
}

void TToken::Expect(const std::string& s) const {
    if (text != s) {
        RaiseTextExpected(s);
    }
}

TToken& TToken::StripQuotes(char q) {
    if (q == 0 && !text.empty()) {
        q = text.front();
    }
    // The size test guards front and back on an empty text and keeps a lone quote character, which
    // would match as both ends. With q of 0 any equal pair is removed, so "aba" becomes "b"; the
    // kind is left alone.
    if (text.size() >= 2 && text.front() == q && text.back() == q) {
        text.erase(text.size() - 1, 1);
        text.erase(0, 1);
    }
    return *this;
}

}  // namespace pelmar
