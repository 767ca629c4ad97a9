#pragma once

#include "script/front/TSourceReader.h"
#include "script/front/TToken.h"
#include "script/front/TTokenTable.h"

#include <array>
#include <deque>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace pelmar {

// Turns the characters of a script source into tokens for every parser.
//
// Which words and symbols are keywords, separators and operators is asked of
// the token table. Every step of the scan is a virtual operation of its own,
// so a derived tokenizer can replace one step (the comment syntax, the
// escapes) and keep the rest. The tokenizer raises no errors: characters
// that start no token are skipped, an unclosed quote or block comment runs
// to the end of the input, and a failed read counts as the end.
//
// Character classes are those of 7-bit ASCII; a byte of 0x80 or above belongs
// to no class, so outside quotes and comments it starts no token, and inside
// them it is kept as it is (UTF-8 text in a string literal survives).
class TTokenizer {
public:
    // Reads from input, which must outlive the tokenizer; the table is not
    // owned and must outlive it too. A null table knows no keywords,
    // separators or operators.
    TTokenizer(std::istream& input, const TTokenTable* table);
    TTokenizer(const TTokenizer&) = delete;
    TTokenizer& operator=(const TTokenizer&) = delete;
    virtual ~TTokenizer();

    // The interface for the parsers.

    // The last token given back, else the next token of the source. Once the
    // input has ended, every further call returns another End token.
    virtual TToken GetToken();

    // Gives t back; tokens come back in the reverse order of giving.
    virtual void UngetToken(const TToken& t);

    // The n-th token ahead (1 is the next one), consuming nothing. For n of 0
    // or less nothing is read and the result is an End token.
    virtual TToken PeekToken(int n);

    // The reader's line number. It describes the furthest character read, so
    // after a look-ahead it can lie beyond the token a parser works on.
    [[nodiscard]] virtual int GetLineNumber() const;

    // The token read from the source just before the last one read from it;
    // an End token without a line when there is none. When a parser fails,
    // the last token read is the one it could not use or one it looked ahead
    // to, so this one is where the fault lies when the tokenizer has read on
    // into a later line: a ";" missing at the end of a line is found on the
    // next. Tokens given back and read again do not count, nor do the End
    // tokens after the first once the input has ended.
    [[nodiscard]] const TToken& TokenBeforeLastRead() const noexcept {
        return lastRead[newest ^ 1U];
    }

    // The line of the token a parser took last (GetToken, from the source or
    // given back; look-aheads do not count): where the parser stands, and so
    // the line of the token an error it raises is about, unless the error
    // says otherwise (TScriptException::line). 0 before the first.
    [[nodiscard]] int LineOfLastTaken() const noexcept { return takenLine; }

    // The line on which a block comment opened that the source ended in
    // (the comment then holds the rest of the file, as the language makes
    // it); 0 when there was none.
    [[nodiscard]] int UnclosedCommentLine() const noexcept { return unclosedComment; }

    // Replaces the table for all later scanning (null: an empty table).
    virtual void SetTable(const TTokenTable* t);

protected:
    // The steps of the scan. Every step from ReadIdentifier on appends to the
    // token text read so far and sets the token kind; a kind of End means
    // "no token" (a skipped character or a comment).

    // Reads one token from the characters, skipping white space, comments and
    // characters that start no token; End at the end of the input. The token
    // carries the line of its first character (End: the last line).
    virtual TToken ReadToken();

    // Reads white space and gives the first other character back.
    virtual void SkipSpaces();

    // Translates the character after a backslash in place; false (and e
    // unchanged) when it is no escape, so the backslash is kept.
    virtual bool TranslateEscape(char& e) const;

    // Letters, digits and "_" after the first letter; then Keyword, Operator
    // or Identifier, as the table says, in that order of asking.
    virtual void ReadIdentifier(std::string& text, TTokenKind& kind);

    // Digits after the first digit, then a hexadecimal tail, a fraction or an
    // exponent when one follows in full; otherwise Integer.
    virtual void ReadNumber(std::string& text, TTokenKind& kind);

    // Hexadecimal digits after "0x"; Integer.
    virtual void ReadHexDigits(std::string& text, TTokenKind& kind);

    // Fraction digits and an optional exponent; Floating.
    virtual void ReadFraction(std::string& text, TTokenKind& kind);

    // An optional sign and digits after e or E; Floating.
    virtual void ReadExponent(std::string& text, TTokenKind& kind);

    // The longest operator of the table that starts with the text, adding one
    // character at a time; a "//" or "/*" is handed to ReadComment instead.
    virtual void ReadOperator(std::string& text, TTokenKind& kind);

    // The rest of a quote whose opening quote is the text's last character,
    // escapes translated; Quote, also when the input ends first.
    virtual void ReadQuote(std::string& text, TTokenKind& kind);

    // The rest of a comment whose opener ("//" or "/*") ends the text; End.
    virtual void ReadComment(std::string& text, TTokenKind& kind);

    // For the steps of derived tokenizers.
    [[nodiscard]] TSourceReader& GetReader() { return *reader; }
    [[nodiscard]] const TTokenTable& GetTable() const { return *table; }

    // The 7-bit ASCII character classes of every step; bytes of 0x80 and
    // above (negative as plain char) are in none of them.
    [[nodiscard]] static constexpr bool IsLetter(char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    }
    [[nodiscard]] static constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    [[nodiscard]] static constexpr bool IsHexDigit(char c) {
        return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
    [[nodiscard]] static constexpr bool IsSpace(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }

private:
    // Keeps the newest two tokens that came from the source.
    void NoteRead(const TToken& token);

    std::unique_ptr<TSourceReader> reader;  // owned; reads the source given to the constructor
    // Tokens given back and tokens looked ahead to, in the order they come:
    // front() is next.
    std::deque<TToken> ahead;
    const TTokenTable* table;               // not owned; never null (an empty table stands in)
    // The newest two tokens that came from the source: lastRead[newest]
    // and the one before it. Each new one is copied over the older, whose
    // text's room is reused.
    std::array<TToken, 2> lastRead;
    unsigned newest = 0;  // 0 or 1
    int takenLine = 0;    // see LineOfLastTaken
    int unclosedComment = 0;  // see UnclosedCommentLine
};

}  // namespace pelmar
