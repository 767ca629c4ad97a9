/*
 * Checks how the statement parser picks a statement class from the first token, where it stops
 * reading, and how deep statements may nest. Keyword statements come from a factory that can be
 * extended at run time, which a small test statement with a fixed result makes visible. The
 * nesting tests generate their source: Nest wraps an inner statement in a chosen number of blocks,
 * conditions, loops and try statements. The last test joins the deepest nesting with the deepest
 * expressions and measures the stack that one run takes.
 */
#include "script/statements/TStatementParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "script/statements/StatementTokens.h"
#include "script/statements/TBlockStatement.h"
#include "script/statements/TDeclarationStatement.h"
#include "script/statements/TExpressionStatement.h"
#include "script/statements/TStatementFactory.h"
#include "tests/script/statements/StackUse.h"
#include "tests/script/statements/TStatementHarness.h"

namespace pelmar {

namespace {

using statement_test::TInterpreter;

// A statement for registration tests: keyword ";" finishes Normal with a
// fixed integer.
class TFixedStatement final : public TStatement {
public:
    // In the initialiser list the bare names in parentheses are the parameters, so the move
    // empties the argument and not the member.
    TFixedStatement(std::string keyword, int value) : keyword(std::move(keyword)), value(value) {}

    // The copy carries the value as well as the keyword, so it finishes with the same number as
    // the original.
    [[nodiscard]] std::unique_ptr<TStatement> Clone() const override {
        return std::make_unique<TFixedStatement>(keyword, value);
    }
    [[nodiscard]] std::string GetKeyword() const override { return keyword; }
    void Parse(TTokenizer& tokens, TSymbolTable& /*symbols*/) override {
        // The keyword is still unread when Parse is called, so each statement consumes its own
        // first token.
        statement_tokens::ReadExpected(tokens, keyword.c_str());
        statement_tokens::ReadExpected(tokens, ";");
    }
    TStatementResult Execute(TSymbolTable& /*symbols*/) override {
        return {TCompletionCode::Normal, TValue(value)};
    }

private:
    std::string keyword;  // what it is registered under
    int value;            // what it finishes with
};

TEST(TStandardStatementFactory, KeywordSet) {
    TInterpreter interpreter;
    for (const char* keyword :
         {"{", "if", "while", "for", "break", "continue", "return", "throw", "try"}) {
        const std::unique_ptr<TStatement> statement = interpreter.factory.Create(keyword);
        // Stops the test on null, as the next line dereferences the pointer.
        ASSERT_NE(statement, nullptr) << keyword;
        EXPECT_EQ(statement->GetKeyword(), keyword);
    }
    // The words else and catch continue another statement and never begin one, and type names are
    // recognised outside the factory. Create answers null for a word it does not know, which lets
    // the parser try the other kinds.
    for (const char* other : {"else", "catch", "int", "Vector", "do", "x", ";", "}", ""}) {
        EXPECT_EQ(interpreter.factory.Create(other), nullptr) << other;
    }
}

// Keywords begin statements only through the factory.
TEST(TStatementFactory, TheBaseRegistersNothing) {
    TInterpreter interpreter;
    TStatementFactory factory;
    // Everything but the factory is borrowed from the interpreter, so the missing entry alone
    // makes break fail.
    TStatementParser parser(factory, interpreter.expressions);
    std::istringstream input("break;");
    TTokenizer tokens(input, &interpreter.tokenTable);
    try {
        parser.Parse(tokens, interpreter.symbols);
        ADD_FAILURE() << "break parsed without a factory entry";
    } catch (const TScriptException& e) {
        EXPECT_EQ(e.message, "'break' is not allowed here.");
    }
}

TEST(TStatementFactory, LaterRegistrationsReplaceEarlierOnes) {
    TInterpreter interpreter;
    // The interpreter's parser already exists at this point, so it must ask the factory while
    // parsing and not keep a list from its construction. The result changes from Break to Normal,
    // and the untouched continue shows that other entries stay.
    interpreter.factory.Register(std::make_unique<TFixedStatement>("break", 7));
    interpreter.factory.Register(std::make_unique<TFixedStatement>("probe", 42));
    EXPECT_EQ(interpreter.Run("{ break; }"), "Normal int 7");
    EXPECT_EQ(interpreter.Run("{ probe; }"), "Normal int 42");
    EXPECT_EQ(interpreter.Run("{ continue; }"), "Continue int 0");
}

// The first token's text decides: keyword statements, then type names
// (keywords like int as well as identifiers like string and class names),
// then expressions.
TEST(TStatementParser, ChoosesTheClassByTheFirstText) {
    struct TCase {
        const char* source;
        const std::type_info& type;
    };
    // The quoted 'if' has to be an expression: a string literal whose text equals a keyword does
    // not start that statement.
    const TCase cases[] = {
        {"{ }", typeid(TBlockStatement)},
        {"int i;", typeid(TDeclarationStatement)},
        {"double d;", typeid(TDeclarationStatement)},
        {"string s;", typeid(TDeclarationStatement)},
        {"Vector v;", typeid(TDeclarationStatement)},
        {"i = 1;", typeid(TExpressionStatement)},
        {"(1);", typeid(TExpressionStatement)},
        {"'if';", typeid(TExpressionStatement)},
        {"-1;", typeid(TExpressionStatement)},
    };
    for (const TCase& c : cases) {
        TInterpreter interpreter;
        const std::unique_ptr<TStatement> statement = interpreter.Parse(c.source);
        // Dereferencing matters here: typeid of a polymorphic object gives its dynamic class,
        // while the pointer would give the same type for all rows.
        EXPECT_EQ(typeid(*statement), c.type) << c.source;
    }
}

TEST(TStatementParser, LeavesWhatFollowsUnread) {
    TInterpreter interpreter;
    std::string rest;
    interpreter.Parse("{ 1; } 2", &rest);
    EXPECT_EQ(rest, "2");
    interpreter.Parse("if (1) 1; else 2; 3", &rest);
    EXPECT_EQ(rest, "3");
    // An if without else has to look at the next token to know that it is finished, and must leave
    // that token for the next reader.
    interpreter.Parse("if (1) 1; 4", &rest);
    EXPECT_EQ(rest, "4");
    interpreter.Parse("int a = 1; 5", &rest);
    EXPECT_EQ(rest, "5");
}

TEST(TStatementParser, StatementsThatCannotStart) {
    struct TCase {
        const char* source;
        const char* message;
    };
    // The undeclared x and y do not matter, because names are looked up at execution. An unclosed
    // block is reported when the input ends, and an empty statement is refused inside a block as
    // well as at the start.
    static constexpr TCase cases[] = {
        {";", "';' is not allowed here."},
        {"}", "'}' is not allowed here."},
        {"", "'' is not allowed here."},
        {"{", "'}' is expected."},
        {"{ x = 1;", "'}' is expected."},
        {"{ { x = 1; }", "'}' is expected."},
        {"{ x = 1; ; }", "';' is not allowed here."},
        {"{ int a; Vector v; if (1) { while (1) { x = 1; } } y = }", "'}' is not allowed here."},
    };
    for (const TCase& c : cases) {
        TInterpreter interpreter;
        EXPECT_EQ(interpreter.ParseError(c.source), c.message) << c.source;
    }
}

// Every way one statement holds another, as prefix and suffix around it.
struct TWrapper {
    const char* name;
    const char* prefix;
    const char* suffix;
};

// Each wrapper runs its inner statement once, provided w starts at 0 and the innermost statement
// sets it to 1: that ends the while loop, the conditions of if and else are fixed, and the throw
// sends control into catch.
constexpr TWrapper kWrappers[] = {
    {"block", "{ ", " }"},
    {"if", "if (1) ", ""},
    {"else", "if (0) 0; else ", ""},
    {"while", "while (w < 1) ", ""},
    {"for", "for (int i = 0; i < 1; i = i + 1) ", ""},
    {"try", "try ", " catch 0;"},
    {"catch", "try throw 1; catch ", ""},
};

// inner inside count wrappers, taken from the list in turn, the first outermost.
std::string Nest(const std::vector<TWrapper>& wrappers, int count, const std::string& inner) {
    std::string prefix;
    std::string suffix;
    for (int n = 0; n < count; ++n) {
        // Wraps round when count exceeds the list, which therefore must not be empty.
        const TWrapper& wrapper = wrappers[static_cast<std::size_t>(n) % wrappers.size()];
        prefix += wrapper.prefix;
        // Suffixes go in at the front so that the innermost closes first. With block and try, a
        // count of 2 and "x;", the result is "{ try x; catch 0; }".
        suffix.insert(0, wrapper.suffix);
    }
    return prefix + inner + suffix;
}

// Each way of nesting reaches the limit: a statement MaxNesting levels deep
// parses and runs, one more level is refused.
TEST(TStatementParser, NestingLimit) {
    constexpr int kLimit = TStatementParser::MaxNesting;
    for (const TWrapper& wrapper : kWrappers) {
        TInterpreter interpreter;
        // Declared before Run, so that w outlives the statement and does not count as a variable
        // left behind by it.
        interpreter.symbols.DeclareByName("w", TValue(0));
        // The innermost assignment is a level itself, so kLimit - 1 wrappers make exactly kLimit
        // levels.
        const std::string deepest = Nest({wrapper}, kLimit - 1, "w = 1;");
        const std::string outcome = interpreter.Run(deepest);
        // The result differs from wrapper to wrapper, so the check here is for the absence of an
        // error; w being 1 then proves that the innermost statement was reached.
        EXPECT_EQ(outcome.find("error"), std::string::npos) << wrapper.name << ": " << outcome;
        EXPECT_EQ(interpreter.symbols.LookupVariable(interpreter.symbols.IdOf("w"))->GetInteger(),
                  1)
            << wrapper.name;
        EXPECT_EQ(interpreter.ParseError(Nest({wrapper}, kLimit, "w = 1;")),
                  "Statement is too deeply nested.")
            << wrapper.name;
        // The count starts afresh after an error.
        EXPECT_EQ(interpreter.ParseError(deepest), "parsed") << wrapper.name;
    }
}

// The deepest statements with the deepest expressions of each shape at their
// bottom are parsed, run and destroyed within an ordinary 8 MB stack.
TEST(TStatementParser, DeepestNestingFitsAnOrdinaryStack) {
    constexpr std::size_t kStack = std::size_t{8} << 20;
    struct TShape {
        const char* name;
        std::string (*make)(int depth);  // a statement that sets w to 1
    };
    static const TShape shapes[] = {
        {"prefix operators",
         [](int depth) {
             // Negating 0 any number of times leaves 0, so w becomes 1 for odd and even depths
             // alike.
             std::string text = "w = 1 + ";
             for (int n = 0; n < depth; ++n) {
                 text += "- ";
             }
             return text + "0;";
         }},
        {"calls",
         [](int depth) {
             // The calls nest as log(log(1)), and each returns its argument, so the 1 reaches w
             // unchanged.
             std::string text = "w = ";
             for (int n = 0; n < depth; ++n) {
                 text += "log(";
             }
             return text + "1" + std::string(static_cast<std::size_t>(depth), ')') + ";";
         }},
        {"parentheses",
         [](int depth) {
             return "w = " + std::string(static_cast<std::size_t>(depth), '(') + "1" +
                    std::string(static_cast<std::size_t>(depth), ')') + ";";
         }},
        {"assignments",
         [](int depth) {
             // A depth of 2 gives "w = w = 1;", where each assignment passes its value to the one
             // on its left.
             std::string text;
             for (int n = 0; n < depth; ++n) {
                 text += "w = ";
             }
             return text + "1;";
         }},
    };
    const std::vector<TWrapper> all(std::begin(kWrappers), std::end(kWrappers));
    for (const TShape& shape : shapes) {
        // The deepest expression of the shape the expression parser takes.
        int depth = 1000;
        // Counts down to the first depth that parses, so the shape's limit need not be written
        // here. Each probe only parses, in a new interpreter.
        while (depth > 0) {
            TInterpreter probe;
            if (probe.ParseError(shape.make(depth)) == "parsed") {
                break;
            }
            --depth;
        }
        // Fails if a shape stops parsing far below the starting depth, since the stack figure
        // would then say little about deep expressions.
        ASSERT_GT(depth, 900) << shape.name;
        // Root block (with w) + wrappers + the statement with the expression.
        const std::string source = "{ int w = 0; " +
                                   Nest(all, TStatementParser::MaxNesting - 2, shape.make(depth)) +
                                   " w; }";
        TInterpreter interpreter;
        std::string outcome;
        const std::size_t used =
            statement_test::MeasureStackUse(kStack, [&] { outcome = interpreter.Run(source); });
        // The result matters to the measurement too, as a run that ended early with an error would
        // use little stack.
        EXPECT_EQ(outcome, "Normal int 1") << shape.name;
        // Half of the 8 MiB is kept free for whatever the caller already has on the stack.
        EXPECT_LT(used, kStack / 2) << shape.name;
        RecordProperty(std::string("stack bytes, ") + shape.name, std::to_string(used));
    }
}

}  // namespace

}  // namespace pelmar
