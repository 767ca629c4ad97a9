#include "script/front/TParser.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/core/TScriptException.h"
#include "script/front/TDeclarationEntry.h"
#include "script/front/TFunctionEntry.h"
#include "script/front/TScriptParser.h"
#include "script/front/TTokenizer.h"
#include "tests/script/statements/TStatementHarness.h"

namespace pelmar {

namespace {

using statement_test::TInterpreter;

// An entry kind of a derived parser: «entry NAME VALUE ;». It matches on its
// keyword alone, keeps the integer and gives it back, plus the number of
// arguments, when called.
class TNumberEntry final : public TEntry {
public:
    TNumberEntry() : TEntry("Number") {}

    [[nodiscard]] std::unique_ptr<TEntry> Clone() const override {
        return std::make_unique<TNumberEntry>();
    }
    // Peeking leaves the keyword in the stream, and Parse() relies on that when it reads "entry"
    // again as its first token.
    [[nodiscard]] bool Matches(TTokenizer& tokens) const override {
        return tokens.PeekToken(1) == "entry";
    }
    void Parse(TTokenizer& tokens, TStatementParser& /*statements*/,
               TSymbolTable& /*symbols*/) override {
        tokens.GetToken().Expect("entry");
        // The name is set before the number is read, so a failure in AsInteger() leaves this
        // object half filled; the test with "entry x;" shows that such an entry is not listed.
        SetName(tokens.GetToken().GetText());
        value = tokens.GetToken().AsInteger();
        tokens.GetToken().Expect(";");
    }
    TValue Execute(const std::vector<TValue>& arguments, TSymbolTable& /*symbols*/) override {
        // The argument count makes the arguments visible in the result: 7 called with two
        // arguments gives 9.
        return TValue(value + static_cast<int>(arguments.size()));
    }

private:
    int value = 0;  // the number read
};

// The parts of one run with a module parser over them.
class ParserTest : public testing::Test {
protected:
    // Parses the source with the parser; the error message, or "parsed".
    std::string Parse(TParser& parser, const std::string& source) {
        // The tokenizer reads from this stream, so the stream is declared first and lives until
        // parsing is over.
        std::istringstream input(source);
        TTokenizer tokens(input, &interpreter.tokenTable);
        try {
            parser.Parse(tokens);
        } catch (const TScriptException& e) {
            return e.message;
        }
        return "parsed";
    }

    // Call's value as text, or the error message.
    static std::string CallText(TParser& parser, const std::string& name,
                                const std::vector<TValue>& arguments = {}) {
        try {
            return parser.Call(name, arguments).ToString();
        } catch (const TScriptException& e) {
            return e.message;
        }
    }

    // The parser and the symbol table in here are handed to each module parser, so what one
    // Parse() call defines is still there when CallText() runs.
    TInterpreter interpreter;
};

TEST_F(ParserTest, ABareParserKnowsNoEntriesAtAll) {
    TParser parser(interpreter.symbols, interpreter.parser);
    EXPECT_EQ(Parse(parser, "  // nothing\n /* at all */ "), "parsed");
    EXPECT_TRUE(parser.GetEntries().empty());
    EXPECT_EQ(CallText(parser, "main"), "Unknown entry: main");
    EXPECT_EQ(Parse(parser, "int main() { return 0; }"), "Unknown directive: int");
}

TEST_F(ParserTest, NamedEntriesAreFiledAndCalledByName) {
    TScriptParser parser(interpreter.symbols, interpreter.parser);
    ASSERT_EQ(Parse(parser,
                    "int a = 4;\n"
                    "int f(int x = 1) { return a * x; }\n"
                    "int main() { return f(); }\n"),
              "parsed");
    ASSERT_EQ(parser.GetEntries().size(), 3u);
    EXPECT_EQ(parser.GetEntries()[0]->GetKind(), "Declaration");
    // A declaration is an entry without a name: it counts in GetEntries() but is missing from the
    // name list and from FindEntry(). The variable a itself lives in the symbol table.
    EXPECT_EQ(parser.GetEntries()[0]->GetName(), "");
    EXPECT_EQ(parser.GetEntryNames(), (std::vector<std::string>{"f", "main"}));
    EXPECT_EQ(parser.FindEntry("a"), nullptr);
    ASSERT_NE(parser.FindEntry("f"), nullptr);
    EXPECT_EQ(parser.FindEntry("f")->GetKind(), "Function");
    // main calls f without arguments, so the default x = 1 applies and 4 * 1 gives 4; the next
    // call passes 3 and gives 12.
    EXPECT_EQ(CallText(parser, "main"), "4");
    EXPECT_EQ(CallText(parser, "f", {TValue(3)}), "12");
    EXPECT_EQ(CallText(parser, "f", {TValue(1), TValue(2)}), "Too many aguments.");
    EXPECT_EQ(CallText(parser, "g"), "Unknown entry: g");
    // Every call leaves the scopes as it found them.
    EXPECT_EQ(interpreter.symbols.ClosedScopeCount(), 0);
    // The one variable left is the global a. The parameters are gone, even after the call that was
    // refused for its second argument.
    EXPECT_EQ(interpreter.symbols.VariableCount(), 1);
}

TEST_F(ParserTest, ALaterDefinitionReplacesTheNamedEntryAndIsListedAgain) {
    TScriptParser parser(interpreter.symbols, interpreter.parser);
    ASSERT_EQ(Parse(parser,
                    "int main() { return 1; }\n"
                    "int main() { return 2; }\n"),
              "parsed");
    EXPECT_EQ(parser.GetEntries().size(), 2u);
    EXPECT_EQ(parser.GetEntryNames(), (std::vector<std::string>{"main", "main"}));
    // Both definitions stay in the entry list, and the lookup by name leads to the second one, at
    // index 1.
    EXPECT_EQ(parser.FindEntry("main"), parser.GetEntries()[1].get());
    EXPECT_EQ(CallText(parser, "main"), "2");
}

TEST_F(ParserTest, AnErrorStopsTheParseAndKeepsWhatWasParsedBefore) {
    TScriptParser parser(interpreter.symbols, interpreter.parser);
    EXPECT_EQ(Parse(parser,
                    "int g = 5;\n"
                    "int f() { return g; }\n"
                    "int h() { return 1 + ; }\n"
                    "int main() { return 0; }\n"),
              "';' is not allowed here.");
    EXPECT_EQ(parser.GetEntries().size(), 2u);
    EXPECT_EQ(parser.GetEntryNames(), std::vector<std::string>{"f"});
    // The body of h fails at the semicolon after the plus sign, and h is then unknown to the
    // symbol table as well as to the parser. Parsing ends there, so main is not reached, while g
    // and f stay usable.
    EXPECT_EQ(interpreter.symbols.GetFunction(interpreter.symbols.IdOf("h")), nullptr);
    EXPECT_EQ(CallText(parser, "f"), "5");
    EXPECT_EQ(CallText(parser, "main"), "Unknown entry: main");
}

// Kinds registered later are asked first: the derived kind takes what
// would otherwise be a global declaration, and the built-in kinds still
// take the rest.
TEST_F(ParserTest, KindsRegisteredLaterAreAskedFirst) {
    TScriptParser parser(interpreter.symbols, interpreter.parser);
    // TScriptParser already has its built-in kinds, so this one is registered last and asked
    // first. "entry x;" has the shape of a declaration such as "Vector v;", but the new kind
    // claims it by its keyword and then fails on the semicolon, where it wants an integer.
    parser.RegisterEntry(std::make_unique<TNumberEntry>());
    ASSERT_EQ(Parse(parser,
                    "entry seven 7;\n"
                    "int twice() { return 2 * 7; }\n"
                    "entry x;\n"),
              "Integer is expected.");
    EXPECT_EQ(parser.GetEntryNames(), (std::vector<std::string>{"seven", "twice"}));
    EXPECT_EQ(parser.FindEntry("seven")->GetKind(), "Number");
    EXPECT_EQ(CallText(parser, "seven", {TValue(0), TValue(0)}), "9");
    EXPECT_EQ(CallText(parser, "twice"), "14");

    TParser bare(interpreter.symbols, interpreter.parser);
    bare.RegisterEntry(std::make_unique<TNumberEntry>());
    EXPECT_EQ(Parse(bare, "entry one 1; int a;"), "Unknown directive: int");
    EXPECT_EQ(bare.GetEntryNames(), std::vector<std::string>{"one"});
}

// The two built-in kinds decide by looking ahead, consuming nothing.
TEST_F(ParserTest, LookAheadOfTheBuiltInKinds) {
    // A declaration needs a type, optional stars, one name and then a semicolon or an equals sign;
    // a function needs an opening parenthesis in that last place. The look-ahead ends there, so
    // "int a = 1, b = 2;" matches and "int a, b;" does not. The type may be an arbitrary word,
    // which is why "return g;" passes as a declaration and "return f(1);" as a function.
    const struct {
        const char* source;
        bool declaration;
        bool function;
    } cases[] = {
        {"int a;", true, false},
        {"int a = 1;", true, false},
        {"int a = 1, b = 2;", true, false},
        {"int* p;", true, false},
        {"string** q = 0;", true, false},
        {"Vector v;", true, false},
        {"return g;", true, false},
        {"colour c;", true, false},
        {"int f() { }", false, true},
        {"int** f(int a) { }", false, true},
        {"Vector v(3);", false, true},
        {"return f(1);", false, true},
        {"int a, b;", false, false},
        {"int a[3];", false, false},
        {"int x", false, false},
        {"int", false, false},
        {"x = 1;", false, false},
        {"int 5;", false, false},
        {"int * ;", false, false},
        {"} int a;", false, false},
        {"", false, false},
    };
    const TDeclarationEntry declaration;
    const TFunctionEntry function;
    for (const auto& test : cases) {
        std::istringstream input(test.source);
        TTokenizer tokens(input, &interpreter.tokenTable);
        EXPECT_EQ(declaration.Matches(tokens), test.declaration) << test.source;
        EXPECT_EQ(function.Matches(tokens), test.function) << test.source;
        // A second tokenizer over the same source supplies the true first token; a match that had
        // consumed something would leave the first tokenizer further on.
        std::istringstream again(test.source);
        TTokenizer fresh(again, &interpreter.tokenTable);
        EXPECT_EQ(tokens.GetToken().GetText(), fresh.GetToken().GetText()) << test.source;
    }
}

TEST_F(ParserTest, EntriesCloneUnparsedAndUncallable) {
    const TFunctionEntry prototype;
    const std::unique_ptr<TEntry> clone = prototype.Clone();
    EXPECT_EQ(clone->GetKind(), "Function");
    EXPECT_EQ(clone->GetName(), "");
    // An entry that has not parsed anything can still be executed: it returns a value that reads
    // "0" and does not raise.
    EXPECT_EQ(clone->Execute({}, interpreter.symbols).ToString(), "0");
    const std::unique_ptr<TEntry> declaration = TDeclarationEntry().Clone();
    EXPECT_EQ(declaration->GetKind(), "Declaration");
    EXPECT_EQ(declaration->Execute({}, interpreter.symbols).ToString(), "0");
}

}  // namespace

}  // namespace pelmar
