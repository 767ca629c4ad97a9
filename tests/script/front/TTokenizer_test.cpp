#include "script/front/TTokenizer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace pelmar {

using namespace std::string_literals;
using namespace std::string_view_literals;

namespace {

using K = TTokenKind;

// A token as the tests expect it: kind and text.
struct TScanned {
    K kind;
    std::string text;
    // Comparing member by member lets EXPECT_EQ compare whole vectors of tokens at once.
    bool operator==(const TScanned&) const = default;
};

// GoogleTest finds this function through the argument's namespace, so a failed comparison shows a
// token as Integer "12" instead of its raw bytes.
void PrintTo(const TScanned& t, std::ostream* os) {
    // Indexed by the numeric value of the kind with no range check, so the names must stand in the
    // order of the enumerators of TTokenKind, and a kind added there needs an entry here.
    static constexpr const char* kNames[] = {"Keyword",   "Identifier", "Integer", "Floating",
                                             "Separator", "Operator",   "Quote",   "End"};
    *os << kNames[static_cast<int>(t.kind)] << " \"" << t.text << '"';
}

// Asks the token's own predicates, so they are put to the test along with the scanning. The first
// one that holds wins. ScanAll stores no End token, so an End in a result would mean a token for
// which none of the seven predicates held.
K KindOf(const TToken& t) {
    if (t.IsKeyword()) return K::Keyword;
    if (t.IsIdentifier()) return K::Identifier;
    if (t.IsInteger()) return K::Integer;
    if (t.IsFloating()) return K::Floating;
    if (t.IsSeparator()) return K::Separator;
    if (t.IsOperator()) return K::Operator;
    if (t.IsQuote()) return K::Quote;
    return K::End;
}

// Every token up to End; End must then repeat.
std::vector<TScanned> ScanAll(TTokenizer& tokenizer) {
    std::vector<TScanned> tokens;
    // End stops the loop and is not stored, which is why a source with nothing to read is expected
    // to give an empty list.
    for (TToken t = tokenizer.GetToken(); !t.IsEnd(); t = tokenizer.GetToken()) {
        tokens.push_back({KindOf(t), t.GetText()});
        // A tokenizer that stopped moving forward would keep this loop running and the vector
        // growing. The bound, far above the token count of the sources used here, turns that into
        // a failure.
        if (tokens.size() > 1000) {
            ADD_FAILURE() << "no End";
            break;
        }
    }
    for (int i = 0; i < 2; ++i) {
        const TToken end = tokenizer.GetToken();
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be
        // used in a function that returns a vector.
        EXPECT_TRUE(end.IsEnd());
        EXPECT_EQ(end.GetText(), "");
    }
    return tokens;
}

// The stream gets a string built from the pointer and length of the view, so a NUL inside the
// source reaches the tokenizer. The table may be null, which one of the tests below uses.
std::vector<TScanned> Scan(std::string_view source, const TTokenTable* table) {
    std::istringstream input{std::string(source)};
    TTokenizer tokenizer(input, table);
    return ScanAll(tokenizer);
}

// Uses a table as its constructor leaves it. The table stays alive until the other overload has
// returned, so the pointer is good for the whole scan.
std::vector<TScanned> Scan(std::string_view source) {
    const TScriptTokenTable table;
    return Scan(source, &table);
}

// Cases share nothing, as Scan makes a new tokenizer for each one. A quote keeps its quote
// characters in the expected text and has its known escapes already translated, while an unknown
// one such as \q keeps its backslash. Quotes and comments left open simply end with the input.
TEST(Tokenizer, TurnsSourceTextIntoTokens) {
    struct TCase {
        // A view made from a plain literal ends at the first NUL, so a source that contains one
        // has to be written with the sv suffix.
        std::string_view source;
        std::vector<TScanned> tokens;
    };
    // The longest match is taken from the left without regard to what remains: a<<<b gives << and
    // then <. A number takes in a hex prefix, a point or an exponent only if a fitting digit
    // follows. So 0xg is 0 and xg, 1.e5 is 1, a point and e5, and 12e+x falls apart into 12, e, +
    // and x.
    const TCase cases[] = {
        // Operators by longest match, separators one character each.
        {"a+=b", {{K::Identifier, "a"}, {K::Operator, "+="}, {K::Identifier, "b"}}},
        {"x<<=1", {{K::Identifier, "x"}, {K::Operator, "<<="}, {K::Integer, "1"}}},
        {"p->q", {{K::Identifier, "p"}, {K::Operator, "->"}, {K::Identifier, "q"}}},
        {"...", {{K::Operator, "."}, {K::Operator, "."}, {K::Operator, "."}}},
        {"a<<<b", {{K::Identifier, "a"}, {K::Operator, "<<"}, {K::Operator, "<"},
                   {K::Identifier, "b"}}},
        {"x::y?1:2", {{K::Identifier, "x"}, {K::Operator, "::"}, {K::Identifier, "y"},
                      {K::Operator, "?"}, {K::Integer, "1"}, {K::Operator, ":"},
                      {K::Integer, "2"}}},
        {"-5", {{K::Operator, "-"}, {K::Integer, "5"}}},
        {"a/b/", {{K::Identifier, "a"}, {K::Operator, "/"}, {K::Identifier, "b"},
                  {K::Operator, "/"}}},
        {"f(a[0],b);{}", {{K::Identifier, "f"}, {K::Separator, "("}, {K::Identifier, "a"},
                          {K::Separator, "["}, {K::Integer, "0"}, {K::Separator, "]"},
                          {K::Separator, ","}, {K::Identifier, "b"}, {K::Separator, ")"},
                          {K::Separator, ";"}, {K::Separator, "{"}, {K::Separator, "}"}}},
        {"((", {{K::Separator, "("}, {K::Separator, "("}}},

        // Numbers.
        {"0x1F", {{K::Integer, "0x1F"}}},
        {"0X1fz", {{K::Integer, "0X1f"}, {K::Identifier, "z"}}},
        {"0xg", {{K::Integer, "0"}, {K::Identifier, "xg"}}},
        {"0x", {{K::Integer, "0"}, {K::Identifier, "x"}}},
        {"00x1", {{K::Integer, "00"}, {K::Identifier, "x1"}}},
        {"007 12abc", {{K::Integer, "007"}, {K::Integer, "12"}, {K::Identifier, "abc"}}},
        {"1.5e-3", {{K::Floating, "1.5e-3"}}},
        {"1e5", {{K::Floating, "1e5"}}},
        {"2E+10", {{K::Floating, "2E+10"}}},
        {"3.25", {{K::Floating, "3.25"}}},
        {"12e", {{K::Integer, "12"}, {K::Identifier, "e"}}},
        {"12e+x", {{K::Integer, "12"}, {K::Identifier, "e"}, {K::Operator, "+"},
                   {K::Identifier, "x"}}},
        {"1.5e", {{K::Floating, "1.5"}, {K::Identifier, "e"}}},
        {"1.5e3x", {{K::Floating, "1.5e3"}, {K::Identifier, "x"}}},
        {"3.14.15", {{K::Floating, "3.14"}, {K::Operator, "."}, {K::Integer, "15"}}},
        {"1.)", {{K::Integer, "1"}, {K::Operator, "."}, {K::Separator, ")"}}},
        {"1.e5", {{K::Integer, "1"}, {K::Operator, "."}, {K::Identifier, "e5"}}},
        {".5", {{K::Operator, "."}, {K::Integer, "5"}}},
        {"2-1", {{K::Integer, "2"}, {K::Operator, "-"}, {K::Integer, "1"}}},

        // Words: the keyword list is asked first, then the operator list.
        {"new delete sizeof templete template",
         {{K::Keyword, "new"}, {K::Keyword, "delete"}, {K::Operator, "sizeof"},
          {K::Keyword, "templete"}, {K::Identifier, "template"}}},
        {"while While whiles _x1 string int",
         {{K::Keyword, "while"}, {K::Identifier, "While"}, {K::Identifier, "whiles"},
          {K::Identifier, "_x1"}, {K::Identifier, "string"}, {K::Keyword, "int"}}},

        // Comments.
        {"a // note\nb", {{K::Identifier, "a"}, {K::Identifier, "b"}}},
        {"a /* x\ny */ b", {{K::Identifier, "a"}, {K::Identifier, "b"}}},
        {"a /* x **/ b", {{K::Identifier, "a"}, {K::Identifier, "b"}}},
        {"/***/b", {{K::Identifier, "b"}}},
        {"/*/ still open */b", {{K::Identifier, "b"}}},
        {"a /* // */ b", {{K::Identifier, "a"}, {K::Identifier, "b"}}},
        {"a // /* \nb */", {{K::Identifier, "a"}, {K::Identifier, "b"}, {K::Operator, "*"},
                            {K::Operator, "/"}}},
        {"a/=/**/b", {{K::Identifier, "a"}, {K::Operator, "/="}, {K::Identifier, "b"}}},
        {"a // last line", {{K::Identifier, "a"}}},
        {"a /* never closed", {{K::Identifier, "a"}}},

        // Quotes and escapes.
        {R"("a\nb")", {{K::Quote, "\"a\nb\""}}},
        {R"("a\qb")", {{K::Quote, "\"a\\qb\""}}},
        {R"("a\0b")", {{K::Quote, "\"a\\0b\""}}},
        {R"("say \"hi\"" x)", {{K::Quote, "\"say \"hi\"\""}, {K::Identifier, "x"}}},
        {R"("\a\b\f\n\r\t\v\'\?\\\"")", {{K::Quote, "\"\a\b\f\n\r\t\v'?\\\"\""}}},
        {R"('it''s')", {{K::Quote, "'it'"}, {K::Quote, "'s'"}}},
        {R"("it's" 'say "x"')", {{K::Quote, "\"it's\""}, {K::Quote, "'say \"x\"'"}}},
        {"\"two\nlines\"", {{K::Quote, "\"two\nlines\""}}},
        {"\"unclosed; x", {{K::Quote, "\"unclosed; x"}}},
        {"\"ends in \\", {{K::Quote, "\"ends in \\"}}},
        {"\"Pelmar 日本語 é\"", {{K::Quote, "\"Pelmar 日本語 é\""}}},

        // Characters that start no token are skipped, bytes above 0x7F and
        // NUL included; comments may hold any bytes.
        {"@a#b$c`d", {{K::Identifier, "a"}, {K::Identifier, "b"}, {K::Identifier, "c"},
                      {K::Identifier, "d"}}},
        {"aéb 日本 c", {{K::Identifier, "a"}, {K::Identifier, "b"}, {K::Identifier, "c"}}},
        {"a\0b"sv, {{K::Identifier, "a"}, {K::Identifier, "b"}}},
        {"/* 日本 */ x // é\n", {{K::Identifier, "x"}}},

        // Nothing to read.
        {"", {}},
        {" \t\r\n\v\f ", {}},
        {"/* c */ // d\n  ", {}},
    };
    for (const TCase& c : cases) {
        // Names the source in a failure message; the token lists alone would not tell which case
        // failed.
        SCOPED_TRACE(std::string(c.source));
        EXPECT_EQ(Scan(c.source), c.tokens);
    }
}

// Counting starts at 1 and each line feed adds one, wherever it stands. The third source has one
// inside a quote, one inside a block comment and one at the end of a line comment, hence 1 + 3 =
// 4.
TEST(Tokenizer, LineNumberCountsLineFeedsReadSoFar) {
    const TScriptTokenTable table;
    for (const auto& [source, lines] : {std::pair{"one\ntwo\nthree"sv, 3},
                                        std::pair{"one\ntwo\nthree\n"sv, 4},
                                        std::pair{"\"a\nb\" /* c\nd */ // e\n"sv, 4}}) {
        SCOPED_TRACE(std::string(source));
        std::istringstream input{std::string(source)};
        TTokenizer tokenizer(input, &table);
        EXPECT_EQ(tokenizer.GetLineNumber(), 1);
        ScanAll(tokenizer);
        EXPECT_EQ(tokenizer.GetLineNumber(), lines);
    }

    // The line feed after "a" is read (and given back) while "a" is scanned,
    // and given back again by the white-space skipping: counted once.
    std::istringstream input("a\nb\n\nc");
    TTokenizer tokenizer(input, &table);
    EXPECT_EQ(tokenizer.GetToken().GetText(), "a");
    EXPECT_EQ(tokenizer.GetLineNumber(), 2);
    EXPECT_EQ(tokenizer.GetToken().GetText(), "b");
    EXPECT_EQ(tokenizer.GetLineNumber(), 3);
    // To reach "c" the peek has to pass the second of the two line feeds, so it moves the count
    // from 3 to 4 as a read would. Taking the peeked token afterwards leaves the count alone.
    EXPECT_EQ(tokenizer.PeekToken(1).GetText(), "c");
    EXPECT_EQ(tokenizer.GetLineNumber(), 4);
    EXPECT_EQ(tokenizer.GetToken().GetText(), "c");
    EXPECT_EQ(tokenizer.GetLineNumber(), 4);
}

// A token carries the line of its first character, whatever the reader
// went on to read. The token before the last one read from the source
// tells where a parser was when a fault came to light on a later line;
// tokens read again after being given back, and End after End, leave it.
TEST(Tokenizer, TokensKnowTheirLineAndTheTokenBeforeTheLastRead) {
    const TScriptTokenTable table;
    std::istringstream input("int a = 1\n\n  \"two\nlines\" /* x\n */ b\n");
    TTokenizer tokenizer(input, &table);
    EXPECT_TRUE(tokenizer.TokenBeforeLastRead().IsEnd());
    EXPECT_EQ(tokenizer.TokenBeforeLastRead().GetLine(), 0);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(tokenizer.GetToken().GetLine(), 1);
    }
    const TToken one = tokenizer.GetToken();
    EXPECT_EQ(one.GetText(), "1");
    EXPECT_EQ(one.GetLine(), 1);
    EXPECT_GT(tokenizer.GetLineNumber(), 1);  // a line feed after it was read
    const TToken quote = tokenizer.GetToken();
    EXPECT_EQ(quote.GetLine(), 3);
    EXPECT_EQ(tokenizer.TokenBeforeLastRead().GetText(), "1");
    tokenizer.UngetToken(quote);
    EXPECT_EQ(tokenizer.GetToken().GetLine(), 3);
    // Had reading the quote a second time counted as a new read, the token before the last would
    // now be the quote itself.
    EXPECT_EQ(tokenizer.TokenBeforeLastRead().GetText(), "1");
    EXPECT_EQ(tokenizer.PeekToken(1).GetLine(), 5);
    EXPECT_EQ(tokenizer.TokenBeforeLastRead().GetLine(), 3);
    EXPECT_EQ(tokenizer.GetToken().GetText(), "b");
    for (int n = 0; n < 3; ++n) {
        const TToken end = tokenizer.GetToken();
        EXPECT_TRUE(end.IsEnd());
        EXPECT_EQ(end.GetLine(), 6);
    }
    // The first End made b the token before the last. If the second End had counted too, this
    // would answer End and a parser would lose the place of the last real token.
    EXPECT_EQ(tokenizer.TokenBeforeLastRead().GetText(), "b");
    EXPECT_EQ(tokenizer.TokenBeforeLastRead().GetLine(), 5);
}

TEST(Tokenizer, PeekAndUngetGiveTokensBackInOrder) {
    const TScriptTokenTable table;
    std::istringstream input("a + 1");
    TTokenizer tokenizer(input, &table);

    // Peeking counts from 1, the next token. Zero and negative numbers name no token and answer
    // End without disturbing what follows.
    const TToken none = tokenizer.PeekToken(0);
    EXPECT_TRUE(none.IsEnd());
    EXPECT_EQ(none.GetText(), "");
    EXPECT_TRUE(tokenizer.PeekToken(-3).IsEnd());

    // Passes over "a" to reach "+" and puts both back, so the reads below start again with "a".
    const TToken second = tokenizer.PeekToken(2);
    EXPECT_TRUE(second.IsOperator());
    EXPECT_EQ(second.GetText(), "+");
    EXPECT_EQ(tokenizer.GetToken().GetText(), "a");
    EXPECT_EQ(tokenizer.GetToken().GetText(), "+");

    // Peeking past the end yields End and still gives everything back.
    EXPECT_TRUE(tokenizer.PeekToken(3).IsEnd());
    // The token given back last is read first: y goes in before x, so x comes out before y. Both
    // come ahead of the 1 that the peek has put back. Neither was ever in the source, so any token
    // can be given back.
    tokenizer.UngetToken(TToken("y", K::Identifier));
    tokenizer.UngetToken(TToken("x", K::Identifier));
    EXPECT_EQ(ScanAll(tokenizer),
              (std::vector<TScanned>{{K::Identifier, "x"}, {K::Identifier, "y"}, {K::Integer, "1"}}));
}

TEST(Tokenizer, FollowsTheTableItIsGiven) {
    TScriptTokenTable table;
    table.AddKeyword("template");
    // With this entry the longest match takes the three characters together, where the default
    // table gives << and <.
    table.AddOperator("<<<");
    EXPECT_EQ(Scan("template<<<x", &table),
              (std::vector<TScanned>{{K::Keyword, "template"}, {K::Operator, "<<<"},
                                     {K::Identifier, "x"}}));

    // Without operators every operator character starts no token, and there
    // are no comments either, since "/" is never taken up.
    table.SetOperators({});
    // The characters of += and // are skipped one by one, so c is no longer inside a comment. The
    // word sizeof was known only to the operator list and becomes an identifier. The semicolon
    // stays, since the separators were not replaced.
    EXPECT_EQ(Scan("a+=b; sizeof // c", &table),
              (std::vector<TScanned>{{K::Identifier, "a"}, {K::Identifier, "b"},
                                     {K::Separator, ";"}, {K::Identifier, "sizeof"},
                                     {K::Identifier, "c"}}));

    // Without a table: words, numbers and quotes only.
    EXPECT_EQ(Scan("int a=1.5;'q'", nullptr),
              (std::vector<TScanned>{{K::Identifier, "int"}, {K::Identifier, "a"},
                                     {K::Floating, "1.5"}, {K::Quote, "'q'"}}));

    // A new table applies from the next character on.
    const TScriptTokenTable full;
    std::istringstream input("a+b+c");
    TTokenizer tokenizer(input, nullptr);
    EXPECT_EQ(tokenizer.GetToken().GetText(), "a");
    // The "+" that ended "a" is still to be scanned, so it is judged by the new table and comes
    // out as an operator instead of being skipped.
    tokenizer.SetTable(&full);
    EXPECT_EQ(ScanAll(tokenizer),
              (std::vector<TScanned>{{K::Operator, "+"}, {K::Identifier, "b"},
                                     {K::Operator, "+"}, {K::Identifier, "c"}}));
}

// A tokenizer that knows two more escapes; every other step is inherited.
class TEscapingTokenizer final : public TTokenizer {
public:
    using TTokenizer::TTokenizer;

protected:
    // Receives the character after the backslash in e and overwrites it with the character it
    // stands for. The result tells whether it did so.
    bool TranslateEscape(char& e) const override {
        if (e == 'e') {
            e = '\x1b';
            return true;
        }
        if (e == '0') {
            e = '\0';
            return true;
        }
        // Handing the remaining characters to the base class is what keeps \n translated and \q
        // untouched in the test below.
        return TTokenizer::TranslateEscape(e);
    }
};

TEST(Tokenizer, ADerivedTokenizerReplacesOneStep) {
    const TScriptTokenTable table;
    // The raw string passes the backslashes on as they are, so the escapes are left for the
    // tokenizer to translate.
    std::istringstream input(R"(x = "\e[0m\0\n\q"; // done)");
    TEscapingTokenizer tokenizer(input, &table);
    // The expected quote contains a NUL and therefore carries the s suffix, which keeps the full
    // length; a plain literal would be cut off there.
    EXPECT_EQ(ScanAll(tokenizer),
              (std::vector<TScanned>{{K::Identifier, "x"},
                                     {K::Operator, "="},
                                     {K::Quote, "\"\x1b[0m\0\n\\q\""s},
                                     {K::Separator, ";"}}));
}

}  // namespace

}  // namespace pelmar
