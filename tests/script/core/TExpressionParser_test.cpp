/*
 * Checks the trees the expression parser builds, the token at which it stops, the errors it throws
 * and its nesting limits. Sources go through the interpreter of the test harness; trees come back
 * either as prefix text from Sexp, as printed by Dump, or as the value of a run. Table tests make
 * a new interpreter for every case, so variables and names from one source cannot affect the next.
 * Two tests build a TTokenizer over the interpreter's token table and call the parser's entries
 * directly, to control the starting token or the priority. The long-chain test runs on a stack of
 * fixed size, with a stream buffer that counts lines in place of storing the output.
 */
#include "script/core/TExpressionParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/Stack.h"
#include "tests/script/core/TExpressionHarness.h"

namespace pelmar {

namespace {

using expression_test::Sexp;
using expression_test::TInterpreter;

// The parse error of the source, or "" when it parses.
std::string ParseError(TInterpreter& interpreter, const std::string& source) {
    // Only TScriptException is turned into text; another exception type escapes and fails the
    // running test.
    try {
        (void)interpreter.Parse(source);
    } catch (const TScriptException& e) {
        return e.message;
    }
    return "";
}

// A count of zero or less gives an empty string.
std::string Repeat(const std::string& text, int count) {
    std::string out;
    for (int n = 0; n < count; ++n) {
        out += text;
    }
    return out;
}

// Sexp writes the operator before its operands, so the parentheses show the grouping: "a & b == c"
// must give (& a (== b c)), because == binds tighter than &. A pointer call appears as a method
// call on a dereference, (.count (* p) 1), the same tree that "(*p).count(1)" gives.
TEST(ExpressionParser, GroupsByPriorityAndAssociativity) {
    struct TCase {
        const char* source;
        const char* tree;
    };
    const TCase cases[] = {
        {"1 + 2 * 3", "(+ 1 (* 2 3))"},
        {"1 - 2 - 3", "(- (- 1 2) 3)"},
        {"a = b += 2", "(= a (+= b 2))"},
        {"a = b = c", "(= a (= b c))"},
        {"a < b == c < d", "(== (< a b) (< c d))"},
        {"a & b == c", "(& a (== b c))"},
        {"a || b && c", "(|| a (&& b c))"},
        {"-x * y", "(* (- x) y)"},
        {"!a && b", "(&& (! a) b)"},
        {"1 + 2 - 3 * 4 / 5 % 6", "(- (+ 1 2) (% (/ (* 3 4) 5) 6))"},
        {"a << 1 + 2 >> 3", "(>> (<< a (+ 1 2)) 3)"},
        {"a | b ^ c & d", "(| a (^ b (& c d)))"},
        {"a >= b != c <= d > 1", "(!= (>= a b) (> (<= c d) 1))"},
        {"a = b || c && d | 1", "(= a (|| b (&& c (| d 1))))"},
        {"a -= b *= c /= 2 + 1", "(-= a (*= b (/= c (+ 2 1))))"},
        {"(1 + 2) * 3", "(* (+ 1 2) 3)"},
        {"((a))", "a"},
        {"- - x", "(- (- x))"},
        {"!*p", "(! (* p))"},
        {"*p + 1", "(+ (* p) 1)"},
        {"&a - -1", "(- (& a) (- 1))"},
        {"++a * --b", "(* (++ a) (-- b))"},
        {"~+a", "(~ (+ a))"},
        {"delete p", "(delete p)"},
        {"new int", "(new <int>)"},
        {"new Vector(1, a + 2)", "(new <Vector> 1 (+ a 2))"},
        {"new string('s') + 1", "(+ (new <string> 's') 1)"},
        {"Vector", "<Vector>"},
        {"f()", "(call f)"},
        {"f(1, a = 2, g(3))", "(call f 1 (= a 2) (call g 3))"},
        {"o.count(1).sum()", "(.sum (.count o 1))"},
        {"p->count(1)", "(.count (* p) 1)"},
        {"(*p).count(1)", "(.count (* p) 1)"},
        {"-o.count()", "(- (.count o))"},
        {"f(1).m()", "(.m (call f 1))"},
        {"'text' + 2.5", "(+ 'text' 2.5)"},
        {"\"double\"", "'double'"},
        {"0x1F", "31"},
    };
    for (const TCase& c : cases) {
        TInterpreter interpreter;
        EXPECT_EQ(Sexp(*interpreter.Parse(c.source)), c.tree) << c.source;
    }
}

// Sexp shows "-x" as (- x) without a left operand, so the tables above cannot tell whether the
// zero is there. This test reads the node itself.
TEST(ExpressionParser, PrefixOperatorsGetTheLiteralZeroAsLeftOperand) {
    TInterpreter interpreter;
    const std::unique_ptr<TExpression> tree = interpreter.Parse("-x");
    const auto* zero = dynamic_cast<const TLiteralNode*>(tree->GetLeft());
    // ASSERT ends the test here on a null pointer, which the next lines would dereference.
    ASSERT_NE(zero, nullptr);
    EXPECT_TRUE(zero->GetValue().IsInteger());
    EXPECT_EQ(zero->GetValue().GetInteger(), 0);
}

// An expression ends without an error at a token it has no use for, and that token stays available
// to the caller. Compound operators outside the grammar are read whole: "x %= 2" stops at "%=" and
// is not taken as x % followed by a stray "=". An empty next token means the input was used up.
TEST(ExpressionParser, StopsAtTheFirstTokenThatCannotContinue) {
    struct TCase {
        const char* source;
        const char* tree;
        const char* next;
    };
    const TCase cases[] = {
        {"x++", "x", "++"},
        {"x %= 2", "x", "%="},
        {"x <<= 1", "x", "<<="},
        {"x >>= 1", "x", ">>="},
        {"x &= 1", "x", "&="},
        {"x |= 1", "x", "|="},
        {"x ^= 1", "x", "^="},
        {"a ? b : c", "a", "?"},
        {"a[1]", "a", "["},
        {"a, b", "a", ","},
        {"1 + 2; 3", "(+ 1 2)", ";"},
        {"f(1) ) x", "(call f 1)", ")"},
        {"a :: b", "a", "::"},
        {"a b", "a", "b"},
        {"a", "a", ""},
    };
    for (const TCase& c : cases) {
        TInterpreter interpreter;
        std::string next;
        EXPECT_EQ(Sexp(*interpreter.Parse(c.source, &next)), c.tree) << c.source;
        EXPECT_EQ(next, c.next) << c.source;
    }
}

// The end of the input counts as a token with empty text, which is why "1 +" reports ''. An
// unfinished argument list asks for a comma, not a closing parenthesis, so "f(1" and "f(1 2)" give
// the same message.
TEST(ExpressionParser, ReportsWhatCannotBeParsed) {
    struct TCase {
        const char* source;
        const char* message;
    };
    const TCase cases[] = {
        {"sizeof(x)", "'sizeof' is not allowed here."},
        {"1 +", "'' is not allowed here."},
        {"", "'' is not allowed here."},
        {";", "';' is not allowed here."},
        {"if (a)", "'if' is not allowed here."},
        {"1 + / 2", "'/' is not allowed here."},
        {"a = ]", "']' is not allowed here."},
        {"f(1,)", "')' is not allowed here."},
        {"new", "'' is not allowed here."},
        {"(1 + 2", "\")\" is expected."},
        {"(1 + 2;", "\")\" is expected."},
        {"f(1 2)", "\",\" is expected."},
        {"f(1", "\",\" is expected."},
        {"o.count", "\"(\" is expected."},
        {"o.count;", "\"(\" is expected."},
        {"o.(1)", "Method name is expected."},
        {"p->5()", "Method name is expected."},
        {"o.int()", "Method name is expected."},
        {"2147483648", "Integer is expected."},
        {"1e999", "Floating number is expected."},
    };
    for (const TCase& c : cases) {
        TInterpreter interpreter;
        EXPECT_EQ(ParseError(interpreter, c.source), c.message) << c.source;
    }
}

TEST(ExpressionParser, CallAndArgumentListEntriesCheckTheirFirstToken) {
    TInterpreter interpreter;
    std::istringstream call("5(1)");
    TTokenizer callTokens(call, &interpreter.tokenTable);
    try {
        (void)interpreter.parser.ParseFunctionCall(callTokens, interpreter.symbols);
        // Reached only if the parser did not throw; without it a missing error would let the test
        // pass.
        ADD_FAILURE() << "no error";
    } catch (const TScriptException& e) {
        EXPECT_EQ(e.message, "Function name is expected.");
    }

    std::istringstream list("1, 2)");
    TTokenizer listTokens(list, &interpreter.tokenTable);
    try {
        (void)interpreter.parser.ParseArgumentList(listTokens, interpreter.symbols);
        ADD_FAILURE() << "no error";
    } catch (const TScriptException& e) {
        EXPECT_EQ(e.message, "\"(\" is expected.");
    }

    std::istringstream empty("() x");
    TTokenizer emptyTokens(empty, &interpreter.tokenTable);
    // An empty list must use up both parentheses, so the next token is x.
    EXPECT_TRUE(interpreter.parser.ParseArgumentList(emptyTokens, interpreter.symbols).empty());
    EXPECT_EQ(emptyTokens.GetToken().GetText(), "x");
}

TEST(ExpressionParser, PriorityArgumentLimitsTheOperatorsTaken) {
    TInterpreter interpreter;
    std::istringstream input("a + b * c");
    TTokenizer tokens(input, &interpreter.tokenTable);
    // Priority 2 takes * / % only: the + is left for the caller.
    EXPECT_EQ(Sexp(*interpreter.parser.ParseExpression(tokens, interpreter.symbols, 2)), "a");
    // Taking the + here moves the shared tokenizer past it, so the second ParseExpression starts
    // at b.
    EXPECT_EQ(tokens.GetToken().GetText(), "+");
    // Below every priority: a prefix expression only.
    EXPECT_EQ(Sexp(*interpreter.parser.ParseExpression(tokens, interpreter.symbols, 0)), "b");
    EXPECT_EQ(tokens.GetToken().GetText(), "*");
}

TEST(ExpressionParser, RefusesExpressionsNestedTooDeeply) {
    struct TCase {
        const char* what;
        std::string source;
    };
    // Several constructs add two levels per repetition: 600 of "!(" make 1,200, and each
    // "->self()" is a dereference plus a call. The unclosed parentheses must be refused for their
    // depth before the missing ")" is noticed. Unspaced minus signs are read in pairs as --, which
    // still leaves 50,000 nested prefix operators.
    const TCase tooDeep[] = {
        {"parentheses", Repeat("(", 1001) + "1" + Repeat(")", 1001)},
        {"many parentheses", Repeat("(", 100000)},
        {"prefix operators", Repeat("-", 100000) + "1"},
        {"prefix and parentheses", Repeat("!(", 600) + "1" + Repeat(")", 600)},
        {"right-associative chain", Repeat("a = ", 5000) + "1"},
        {"nested calls", Repeat("f(", 5000) + Repeat(")", 5000)},
        {"nested new", Repeat("new int(", 5000) + Repeat(")", 5000)},
        {"method chain", "o" + Repeat(".self()", 1000)},
        {"pointer method chain", "p" + Repeat("->self()", 600)},
    };
    for (const TCase& c : tooDeep) {
        TInterpreter interpreter;
        // The short label is printed on failure because the sources run to many thousands of
        // characters.
        EXPECT_EQ(ParseError(interpreter, c.source), "Expression is too deeply nested.") << c.what;
    }

    // Just within the limits: parsed, evaluated and destroyed.
    TInterpreter interpreter;
    EXPECT_EQ(interpreter.Run(Repeat("(", 999) + "7" + Repeat(")", 999)), "int 7");
    // The spaces keep the signs from joining into --. Their number is even, so they cancel out and
    // 7 remains.
    EXPECT_EQ(interpreter.Run(Repeat("- ", 998) + "7"), "int 7");
    EXPECT_EQ(interpreter.Run("1" + Repeat(" + 1", 999)), "int 1000");
    EXPECT_EQ(interpreter.Run(Repeat("i = ", 998) + "3; i"), "int 3");
    // 998 self calls and the final count make 999 method calls on top of o; the chain of 1,000
    // calls above is refused.
    EXPECT_EQ(interpreter.Run("o" + Repeat(".self()", 998) + ".count(1, 2)"), "int 2");
    EXPECT_EQ(interpreter.Run(Repeat("id(", 998) + "5" + Repeat(")", 998)), "int 5");
}

// Counts the lines written to it, keeping the first and the last.
class TLineCounter final : public std::streambuf {
public:
    // Counts finished lines only: text after the last newline stays in line_ and reaches neither
    // the count nor last.
    int lines = 0;
    std::string first;
    std::string last;

protected:
    // The buffer has no put area, so single characters arrive here one at a time. The result must
    // differ from eof even when c is eof, since eof would tell the stream that the write failed.
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            Put(traits_type::to_char_type(c));
        }
        return traits_type::not_eof(c);
    }
    // One write may hold several lines or just part of one. Writing "ab\ncd" and then "\n" gives
    // two lines, "ab" and "cd", as the tail waits in line_ for the next write. Returning the full
    // count tells the stream that everything was accepted.
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        std::string_view rest(text, static_cast<std::size_t>(count));
        for (auto end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
            line_.append(rest.substr(0, end));
            EndLine();
            rest.remove_prefix(end + 1);
        }
        line_.append(rest);
        return count;
    }

private:
    void Put(char c) {
        if (c == '\n') {
            EndLine();
        } else {
            line_ += c;
        }
    }
    void EndLine() {
        // The first line has to be copied, because line_ is moved into last right after. The clear
        // that follows is needed since a moved-from string has unspecified content.
        if (lines++ == 0) {
            first = line_;
        }
        last = std::move(line_);
        line_.clear();
    }

    std::string line_;  // the line being written
};

// A chain of a left-associative operator is not nesting: 100,000 terms parse,
// evaluate and are destroyed, and 10,000 print, on a stack of 384 KB, which
// a recursion once per term would overrun many times over. Right operands
// that the terms below may disturb (a call below them) are kept as the
// recursion keeps them: copies of results, values made by new looked up
// again, and one deleted meanwhile reported.
TEST(ExpressionParser, LongLeftChainsNeedNoRecursionPerTerm) {
    constexpr int kTerms = 100000;
    // The values depend on the number of terms, so a lost or repeated one shows: 99,999 additions
    // of 2 * 3 to 0 give 599,994. In the delete case the leftmost call frees, through q, the value
    // that each later *p refers to, and this must end in an error instead of a read.
    const struct {
        std::string source;
        std::string value;
    } cases[] = {
        {"1" + Repeat(" + 1", kTerms - 1), "int 100000"},
        {"7" + Repeat(" * 1", kTerms - 1), "int 7"},
        {"id(0)" + Repeat(" + id(1)", kTerms - 1), "int 99999"},
        {"id(0)" + Repeat(" + 2 * 3", kTerms - 1), "int 599994"},
        {"p = new int(2); id(0)" + Repeat(" + *p", kTerms - 1), "int 199998"},
        {"p = new int(2); q = p; id(delete q)" + Repeat(" + *p", kTerms - 1),
         "error: invalid pointer reference"},
        {"i = 5; i" + Repeat(" - 1", kTerms - 1) + " < 0", "int 1"},
    };
    // Interpreters and trees are created inside the lambda, so their destruction happens on the
    // small stack too.
    RunOnLargeStack(std::size_t{384} << 10, [&] {
        for (const auto& c : cases) {
            TInterpreter interpreter;
            EXPECT_EQ(interpreter.Run(c.source), c.value) << c.source.substr(0, 40);
        }
        // Printed, a chain is a staircase: its foot is indented by twice its
        // length, so the text grows with the square of the terms; 10,000
        // of them are counted instead of kept.
        constexpr int kPrinted = 10000;
        TInterpreter interpreter;
        const std::unique_ptr<TExpression> tree =
            interpreter.Parse("a" + Repeat(" - b", kPrinted - 1));
        TLineCounter counter;
        std::ostream out(&counter);
        tree->Dump(out, 0);
        // 10,000 variables and the 9,999 operators between them take one line each, 19,999 in all.
        EXPECT_EQ(counter.lines, 2 * kPrinted - 1);
        // The right operand is printed before its operator and the left one after it. "a - b - b"
        // would start with a b indented by 2 and end with a indented by 4, which is 2 * (3 - 1).
        EXPECT_TRUE(counter.first.starts_with("  b{")) << counter.first;
        EXPECT_EQ(counter.last, std::string(2 * (kPrinted - 1), ' ') + "a{" +
                                    std::to_string(interpreter.symbols.IdOf("a")) + "}");
    });
}

// Right operands stand above their operator and left ones below, two spaces further in per level.
// Every operator prints as $, so the text shows the shape but not which operator it is; calls
// print without their arguments, and the zero to the left of the prefix minus is visible.
TEST(ExpressionParser, DumpPrintsTheTreeOnItsSide) {
    TInterpreter interpreter;
    const std::unique_ptr<TExpression> tree = interpreter.Parse("a = -b + f(2) * 'x'");
    std::ostringstream out;
    tree->Dump(out, 0);
    // Variables print with their ids, which depend on the names asked before.
    std::string expected =
        "      x\n"
        "    $\n"
        "      f(...)\n"
        "  $\n"
        "      b{B}\n"
        "    $\n"
        "      0\n"
        "$\n"
        "  a{A}\n";
    expected.replace(expected.find("{B}"), 3,
                     "{" + std::to_string(interpreter.symbols.IdOf("b")) + "}");
    // Searched for only after {B} was replaced, since an id of another length may shift the
    // positions behind it.
    expected.replace(expected.find("{A}"), 3,
                     "{" + std::to_string(interpreter.symbols.IdOf("a")) + "}");
    EXPECT_EQ(out.str(), expected);
}

}  // namespace

}  // namespace pelmar
