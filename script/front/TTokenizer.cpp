#include "script/front/TTokenizer.h"

#include <utility>

namespace pelmar {

namespace {

// Stands in for a null table: no keywords, no separators, no operators.
const TTokenTable* TableOrEmpty(const TTokenTable* t) {
    static const TTokenListTable empty;
    return t != nullptr ? t : &empty;
}

}  // namespace

TTokenizer::TTokenizer(std::istream& input, const TTokenTable* table)
    : reader(std::make_unique<TSourceReader>(input)), table(TableOrEmpty(table)) {}

TTokenizer::~TTokenizer() = default;

TToken TTokenizer::GetToken() {
    if (ahead.empty()) {
        TToken token = ReadToken();
        NoteRead(token);
        takenLine = token.GetLine();
        return token;
    }
    TToken token = std::move(ahead.front());
    ahead.pop_front();
    takenLine = token.GetLine();
    return token;
}

void TTokenizer::UngetToken(const TToken& t) { ahead.push_front(t); }

TToken TTokenizer::PeekToken(int n) {
    if (n <= 0) {
        return TToken();
    }
    // Only what has not been looked at yet is read: a parser that looks one
    // token further each time (past a run of '*') reads each token once.
    while (ahead.size() < static_cast<std::size_t>(n)) {
        TToken token = ReadToken();
        NoteRead(token);
        ahead.push_back(std::move(token));
    }
    return ahead[static_cast<std::size_t>(n) - 1];
}

int TTokenizer::GetLineNumber() const { return reader->GetLineNumber(); }

void TTokenizer::NoteRead(const TToken& token) {
    if (token.IsEnd() && lastRead[newest].IsEnd()) {
        return;
    }
    newest ^= 1U;
    lastRead[newest] = token;
}

void TTokenizer::SetTable(const TTokenTable* t) { table = TableOrEmpty(t); }

// 1. Skip white space. 2. Read the first character (none: End). 3.-4. It
// chooses the step. 5. A kind still End means the character started no token
// or a comment was read: drop the text and start again.
TToken TTokenizer::ReadToken() {
    for (;;) {
        SkipSpaces();
        // Every line feed before the token's first character has been read.
        const int line = reader->GetLineNumber();
        char c = 0;
        if (!reader->GetChar(c)) {
            return TToken({}, TTokenKind::End, line);
        }
        std::string text(1, c);
        TTokenKind kind = TTokenKind::End;
        if (IsLetter(c) || c == '_') {
            ReadIdentifier(text, kind);
        } else if (IsDigit(c)) {
            ReadNumber(text, kind);
        } else if (c == '"' || c == '\'') {
            ReadQuote(text, kind);
        } else if (table->IsOperator(text)) {
            ReadOperator(text, kind);
        } else if (table->IsSeparator(text)) {
            kind = TTokenKind::Separator;
        }
        if (kind != TTokenKind::End) {
            return TToken(std::move(text), kind, line);
        }
    }
}

void TTokenizer::SkipSpaces() {
    char c = 0;
    while (reader->GetChar(c)) {
        if (!IsSpace(c)) {
            reader->UngetChar(c);
            return;
        }
    }
}

bool TTokenizer::TranslateEscape(char& e) const {
    switch (e) {
        case 'a': e = '\a'; return true;
        case 'b': e = '\b'; return true;
        case 'f': e = '\f'; return true;
        case 'n': e = '\n'; return true;
        case 'r': e = '\r'; return true;
        case 't': e = '\t'; return true;
        case 'v': e = '\v'; return true;
        case '"':
        case '\'':
        case '?':
        case '\\': return true;
        default: return false;
    }
}

void TTokenizer::ReadIdentifier(std::string& text, TTokenKind& kind) {
    char c = 0;
    while (reader->GetChar(c)) {
        if (!IsLetter(c) && !IsDigit(c) && c != '_') {
            reader->UngetChar(c);
            break;
        }
        text += c;
    }
    if (table->IsKeyword(text)) {
        kind = TTokenKind::Keyword;
    } else if (table->IsOperator(text)) {
        kind = TTokenKind::Operator;
    } else {
        kind = TTokenKind::Identifier;
    }
}

// A point or an x only continues the number when a digit of the right kind
// follows it, so "1." before ")" is Integer 1 and an Operator ".", and "0xg"
// is Integer 0 and an Identifier xg.
void TTokenizer::ReadNumber(std::string& text, TTokenKind& kind) {
    // 1. The integer digits.
    char c = 0;
    for (;;) {
        if (!reader->GetChar(c)) {
            kind = TTokenKind::Integer;
            return;
        }
        if (!IsDigit(c)) {
            break;
        }
        text += c;
    }
    // 2. Look at the character after c; 0 at the end of the input.
    char c2 = 0;
    if (reader->GetChar(c2)) {
        reader->UngetChar(c2);
    }
    kind = TTokenKind::Integer;
    if (c == 'x' || c == 'X') {
        // 3. Hexadecimal only after exactly "0".
        if (text == "0" && IsHexDigit(c2)) {
            text += c;
            ReadHexDigits(text, kind);
            return;
        }
    } else if (c == '.') {
        // 4. A fraction needs a digit after the point.
        if (IsDigit(c2)) {
            text += c;
            ReadFraction(text, kind);
            return;
        }
    } else if (c == 'e' || c == 'E') {
        // 5. An exponent without a fraction: only a complete exponent makes
        // the number Floating; otherwise the e is left for the next token.
        const std::size_t length = text.size();
        reader->UngetChar(c);
        ReadFraction(text, kind);
        if (text.size() == length) {
            kind = TTokenKind::Integer;
        }
        return;
    }
    // 3., 4., 6. The number ends before c.
    reader->UngetChar(c);
}

void TTokenizer::ReadHexDigits(std::string& text, TTokenKind& kind) {
    char c = 0;
    while (reader->GetChar(c)) {
        if (!IsHexDigit(c)) {
            reader->UngetChar(c);
            break;
        }
        text += c;
    }
    kind = TTokenKind::Integer;
}

void TTokenizer::ReadFraction(std::string& text, TTokenKind& kind) {
    kind = TTokenKind::Floating;
    for (;;) {
        // 1. The next character; the number ends with the input.
        char c = 0;
        if (!reader->GetChar(c)) {
            return;
        }
        // 2. Look at the two characters after it (0 when missing); given back
        // the second first, so they are read again in their order.
        char c1 = 0;
        char c2 = 0;
        const bool hasC1 = reader->GetChar(c1);
        const bool hasC2 = hasC1 && reader->GetChar(c2);
        if (hasC2) {
            reader->UngetChar(c2);
        }
        if (hasC1) {
            reader->UngetChar(c1);
        }
        // 3. A digit of the fraction.
        if (IsDigit(c)) {
            text += c;
            continue;
        }
        // 4. An exponent, when digits follow the e (after an optional sign).
        if ((c == 'e' || c == 'E') &&
            (IsDigit(c1) || ((c1 == '+' || c1 == '-') && IsDigit(c2)))) {
            text += c;
            ReadExponent(text, kind);
            return;
        }
        // 5. The number ends before c.
        reader->UngetChar(c);
        return;
    }
}

void TTokenizer::ReadExponent(std::string& text, TTokenKind& kind) {
    char c = 0;
    if (reader->GetChar(c)) {
        if (c == '+' || c == '-') {
            text += c;
        } else {
            reader->UngetChar(c);
        }
    }
    while (reader->GetChar(c)) {
        if (!IsDigit(c)) {
            reader->UngetChar(c);
            break;
        }
        text += c;
    }
    kind = TTokenKind::Floating;
}

void TTokenizer::ReadOperator(std::string& text, TTokenKind& kind) {
    std::string candidate = text;
    char c = 0;
    while (reader->GetChar(c)) {
        candidate += c;
        if (candidate == "//" || candidate == "/*") {
            text += c;
            ReadComment(text, kind);
            return;
        }
        if (!table->IsOperator(candidate)) {
            reader->UngetChar(c);
            break;
        }
        text += c;
    }
    kind = TTokenKind::Operator;
}

void TTokenizer::ReadQuote(std::string& text, TTokenKind& kind) {
    kind = TTokenKind::Quote;
    // Only the character that opened the quote closes it.
    const char quote = text.empty() ? '"' : text.back();
    char c = 0;
    while (reader->GetChar(c)) {
        if (c == '\\') {
            char e = 0;
            if (!reader->GetChar(e)) {
                text += '\\';
                return;
            }
            // An escaped character never closes the quote; an unknown escape
            // keeps its backslash.
            if (!TranslateEscape(e)) {
                text += '\\';
            }
            text += e;
            continue;
        }
        text += c;
        if (c == quote) {
            return;
        }
    }
}

// Comments do not nest, and inside one the other opener means nothing. A
// block comment closes at the first "*" directly followed by "/" after the
// opener, so in a run of "*" the last one closes it.
void TTokenizer::ReadComment(std::string& text, TTokenKind& kind) {
    kind = TTokenKind::End;
    const bool block = !text.empty() && text.back() == '*';
    char c = 0;
    if (!block) {
        while (reader->GetChar(c)) {
            text += c;
            if (c == '\n') {
                return;
            }
        }
        return;
    }
    const int opened = reader->GetLineNumber();
    bool afterStar = false;
    while (reader->GetChar(c)) {
        text += c;
        if (afterStar && c == '/') {
            return;
        }
        afterStar = c == '*';
    }
    unclosedComment = opened;
}

}  // namespace pelmar
