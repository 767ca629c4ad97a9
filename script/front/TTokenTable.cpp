#include "script/front/TTokenTable.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace pelmar {

namespace {

// Every keyword is reserved, also those that no parser gives a meaning; they
// can never name a variable or a function. "templete" is spelled so on
// purpose, which leaves "template" an ordinary identifier. "string" is not
// here: that type name arrives as an Identifier.
constexpr auto kKeywords = std::to_array<std::string_view>({
    "auto",     "break",    "case",     "catch",  "char",     "class",    "const",    "continue",
    "default",  "delete",   "do",       "double", "else",     "enum",     "extern",   "float",
    "for",      "friend",   "goto",     "if",     "inline",   "int",      "long",     "new",
    "operator", "private",  "protected", "public", "register", "return",  "short",    "signed",
    "static",   "struct",   "switch",   "templete", "this",   "throw",    "try",      "typedef",
    "union",    "unsigned", "virtual",  "void",   "volatile", "while",
});
static_assert(kKeywords.size() == 46);

// "[" and "]" are separators, not operators.
constexpr auto kSeparators = std::to_array<std::string_view>({
    ";", ",", "(", ")", "{", "}", "[", "]",
});
static_assert(kSeparators.size() == 8);

// Every multi-character operator has all its prefixes in this list, which the
// tokenizer's longest match needs ("<<=" through "<" and "<<", "->" through
// "-", "::" through ":", "~=" through "~"). "new" and "delete" are keywords as
// well and come out as Keyword tokens; "sizeof" is only here and comes out as
// an Operator although it is a word.
constexpr auto kOperators = std::to_array<std::string_view>({
    "+",  "-",  "*",  "/",  "%",  "=",  "++", "--",  "&&",  "||", "!", ">",   "<",      ">=",
    "<=", "==", "!=", "+=", "-=", "*=", "/=", "%=",  ".",   "->", "::", "&",  "|",      "&=",
    "|=", "^",  "~",  "^=", "~=", ">>", "<<", ">>=", "<<=", "?",  ":", "new", "delete", "sizeof",
});
static_assert(kOperators.size() == 42);

// The lists are short and the tokenizer asks at most a few questions per
// token, so a linear search from the front is all they need.
bool Contains(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

TTokenTable::~TTokenTable() = default;

TTokenListTable::~TTokenListTable() = default;

bool TTokenListTable::IsKeyword(const std::string& s) const { return Contains(keywords, s); }

bool TTokenListTable::IsSeparator(const std::string& s) const { return Contains(separators, s); }

bool TTokenListTable::IsOperator(const std::string& s) const { return Contains(operators, s); }

void TTokenListTable::SetKeywords(const std::vector<std::string>& l) { keywords = l; }

void TTokenListTable::SetSeparators(const std::vector<std::string>& l) { separators = l; }

void TTokenListTable::SetOperators(const std::vector<std::string>& l) { operators = l; }

void TTokenListTable::AddKeyword(const std::string& s) { keywords.push_back(s); }

void TTokenListTable::AddSeparator(const std::string& s) { separators.push_back(s); }

void TTokenListTable::AddOperator(const std::string& s) { operators.push_back(s); }

TScriptTokenTable::TScriptTokenTable() {
    for (const std::string_view keyword : kKeywords) {
        AddKeyword(std::string(keyword));
    }
    for (const std::string_view separator : kSeparators) {
        AddSeparator(std::string(separator));
    }
    for (const std::string_view op : kOperators) {
        AddOperator(std::string(op));
    }
}

TScriptTokenTable::~TScriptTokenTable() = default;

}  // namespace pelmar
