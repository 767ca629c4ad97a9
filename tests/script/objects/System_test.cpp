#include "script/objects/System.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/TGuardedBuffer.h"
#include "script/core/TClassRegistry.h"
#include "tests/script/objects/MethodCalls.h"
#include "tests/script/objects/TStandardStreams.h"

namespace pelmar {

namespace {

// Print writes each argument as it stands and leaves the output buffered:
// the runner and the reads flush it (a flush per line made printing a
// million lines take two million writes).
TEST(System, PrintWritesEachArgumentWithoutFlushing) {
    struct TCase {
        std::string method;
        std::vector<TValue> args;
        std::string output;  // everything written
    };
    // Arguments are joined without a separator: 1e20, 1.0 and 1.0 / 3.0 come out as 1e+20, 1 and
    // 0.333333. The string built with an explicit length carries a zero byte, which must not cut
    // the output short.
    const std::vector<TCase> cases = {
        {"print", {TValue(1), TValue("a"), TValue(2.5)}, "1a2.5"},
        {"print", {}, ""},
        {"print", {TValue(""), TValue(-7)}, "-7"},
        {"print", {TValue(1e20), TValue(1.0), TValue(1.0 / 3.0)}, "1e+2010.333333"},
        {"print", {TValue::NullPointer()}, "0"},
        {"println", {}, "\n"},
        {"println", {TValue(5)}, "5\n"},
        {"printLine", {TValue("x"), TValue(2)}, "x2\n"},
        {"println", {TValue(std::string("a\0b", 3))}, std::string("a\0b\n", 4)},
    };
    for (const TCase& c : cases) {
        const TStandardStreams streams;
        System system(std::cout, std::cin);
        const TValue value = Call(system, c.method, c.args);
        EXPECT_TRUE(value.IsInteger()) << c.output;
        EXPECT_EQ(value.GetInteger(), 0) << c.output;
        EXPECT_EQ(streams.Output(), c.output);
        // This holds for println and printLine too: a line feed alone must not cause a flush.
        EXPECT_TRUE(streams.Flushes().empty()) << c.output;
    }
}

// The serial number a run's registry gave the object; 0 for one that no run
// made, as the global System object.
TEST(System, PrintWritesObjectsAsClassNameAndSerialNumber) {
    const TStandardStreams streams;
    System system(std::cout, std::cin);
    TClassRegistry registry;
    registry.Register(std::make_unique<System>(std::cout, std::cin));
    TScriptObject* first = registry.CreateInstance("System");
    TScriptObject* second = registry.CreateInstance("System");
    Call(system, "print", {TValue(&system), TValue(" "), TValue(second), TValue(first)});
    EXPECT_EQ(streams.Output(), "System[0] System[2]System[1]");
}

TEST(System, GetByteGivesUnsignedBytesThenMinusOneForever) {
    // The length 6 keeps the zero byte at the end as data; without it the string would stop before
    // that byte.
    const TStandardStreams streams(std::string("ab\n\xff\x80\0", 6));
    System system(std::cout, std::cin);
    // 0xff must come back as 255: taken as a signed char it would be -1 and look like the end of
    // input. The argument 5 is ignored.
    for (const int expected : {97, 98, 10, 255, 128, 0, -1, -1, -1}) {
        const TValue value = Call(system, "getByte", {TValue(5)});
        EXPECT_TRUE(value.IsInteger());
        EXPECT_EQ(value.GetInteger(), expected);
    }
}

// Each input is read line by line; after the lines listed the input is used
// up, so getByte must then answer -1.
TEST(System, ReadLineGivesWholeLinesWithoutTheLineFeed) {
    const std::string longLine(1500, 'x');
    struct TCase {
        std::string input;
        std::vector<std::string> lines;
    };
    // Carriage returns and blanks belong to the line, and a last line without a line feed still
    // counts: two line feeds followed by last give two empty lines and then last.
    const std::vector<TCase> cases = {
        {"hello\nworld\n", {"hello", "world"}},
        {"\n\nlast", {"", "", "last"}},
        {"a\r\nb\r\n", {"a\r", "b\r"}},
        {" spaced  \t\n", {" spaced  \t"}},
        {std::string("nul\0inside\n", 11), {std::string("nul\0inside", 10)}},
        {longLine + "\nnext\n", {longLine, "next"}},
        {longLine, {longLine}},
        {"", {}},
    };
    for (const TCase& c : cases) {
        const TStandardStreams streams(c.input);
        System system(std::cout, std::cin);
        for (const std::string& line : c.lines) {
            const TValue value = Call(system, "readLine");
            EXPECT_TRUE(value.IsString());
            EXPECT_EQ(value.ToString(), line) << c.input.substr(0, 20);
        }
        // Shows that the final line feed went with its line; one left behind would be answered
        // here as 10.
        EXPECT_EQ(Call(system, "getByte").GetInteger(), -1) << c.input.substr(0, 20);
    }
}

TEST(System, ReadLineAndGetByteShareTheInput) {
    const TStandardStreams streams("ab\ncd\nef\n");
    System system(std::cout, std::cin);
    EXPECT_EQ(Call(system, "getByte").GetInteger(), 'a');
    // getByte took the a, so the line read next is what remains of the first one, without a gap or
    // a skipped line.
    EXPECT_EQ(Call(system, "readln", {TValue(5)}).ToString(), "b");
    EXPECT_EQ(Call(system, "readLine").ToString(), "cd");
    EXPECT_EQ(Call(system, "getByte").GetInteger(), 'e');
}

TEST(System, EndOfInputStaysForEveryLaterRead) {
    // The text has no line feed, so reading its one line already runs into the end of the input.
    TStandardStreams streams("only");
    System system(std::cout, std::cin);
    EXPECT_EQ(Call(system, "readLine").ToString(), "only");
    EXPECT_EQ(Call(system, "readLine").ToString(), "");
    // More input arriving later does not undo the end, not even for another
    // System object.
    streams.ReplaceInput("more\nlines\n");
    // Built after the new text is in place, so a fresh object that kept its own record of the end
    // would read "more" here.
    System other(std::cout, std::cin);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Call(system, "readLine").ToString(), "");
        EXPECT_EQ(Call(other, "getByte").GetInteger(), -1);
        EXPECT_EQ(Call(other, "readln").ToString(), "");
    }
}

TEST(System, ReadsFlushThePendingOutputFirst) {
    const TStandardStreams streams("42\n7");
    System system(std::cout, std::cin);
    for (const std::string method : {"readLine", "getByte"}) {
        std::cout << "prompt " << method;  // not flushed by the writer
        Call(system, method);
        // back() on an empty vector is undefined, so the test must stop here if nothing was
        // flushed.
        ASSERT_FALSE(streams.Flushes().empty());
        // The newest snapshot must hold the whole output. In the second round the snapshot from
        // the first lacks the second prompt, so an old flush cannot pass for a new one.
        EXPECT_EQ(streams.Flushes().back(), streams.Output()) << method;
    }
}

// An output buffer that takes what is written and refuses to flush it, as a
// full disk does once the writes reach it, or that throws at the flush.
class TUnflushableOutput final : public std::streambuf {
public:
    explicit TUnflushableOutput(bool throws) : throws_(throws) {}
    std::string text;

protected:
    std::streamsize xsputn(const char* s, std::streamsize count) override {
        text.append(s, static_cast<std::size_t>(count));
        return count;
    }
    int sync() override {
        if (throws_) {
            throw std::runtime_error("the disk is full");
        }
        return -1;
    }

private:
    bool throws_;
};

// Output that cannot be written raises at the print, and at the flush
// before a read, with the reason when the stream is a stand-in that knows
// it; the read itself then does not happen.
TEST(System, OutputThatCannotBeWrittenRaises) {
    std::ostringstream full;
    full.setstate(std::ios::badbit);  // a stream whose writes have failed
    TUnflushableOutput refusing(false);
    std::ostream unflushed(&refusing);
    TUnflushableOutput throwing(true);
    TOutputStandIn standIn;
    std::ostream throwingCaller(&throwing);
    standIn.Bind(throwingCaller);
    const struct {
        std::ostream* output;
        const char* method;
        std::vector<TValue> args;
        std::string error;
    } cases[] = {
        {&full, "print", {TValue("x")}, "cannot write the output"},
        {&full, "println", {}, "cannot write the output"},
        {&full, "printLine", {TValue(1), TValue(2)}, "cannot write the output"},
        {&unflushed, "readLine", {}, "cannot write the output"},
        {&unflushed, "getByte", {}, "cannot write the output"},
        {&standIn, "readln", {}, "cannot write the output: the disk is full"},
    };
    for (const auto& c : cases) {
        std::istringstream input("unread\n");
        System system(*c.output, input);
        c.output->clear(c.output == &full ? std::ios::badbit : std::ios::goodbit);
        EXPECT_EQ(ErrorOf(system, c.method, c.args), c.error) << c.method;
        EXPECT_EQ(input.tellg(), 0) << c.method;
    }
}

// Once a print has raised (and a script caught it), reads go on: the flush
// before them raises only when it fails itself, while every later print
// raises again.
TEST(System, ReadsGoOnAfterTheOutputFailed) {
    std::ostringstream full;
    full.setstate(std::ios::badbit);
    std::istringstream input("first\nx");
    System system(full, input);
    EXPECT_EQ(ErrorOf(system, "print", {TValue("lost")}), "cannot write the output");
    EXPECT_EQ(Call(system, "readLine").ToString(), "first");
    EXPECT_EQ(Call(system, "getByte").GetInteger(), 'x');
    EXPECT_EQ(ErrorOf(system, "println", {TValue("lost")}), "cannot write the output");
}

// A read that fails, rather than meeting the end of the input, raises; the
// stand-in's buffer names the reason.
TEST(System, InputThatCannotBeReadRaises) {
    class TThrowingInput final : public std::streambuf {
    protected:
        int_type underflow() override { throw std::runtime_error("the tape snapped"); }
    } throwing;
    std::istream caller(&throwing);
    for (const char* method : {"readLine", "getByte"}) {
        TInputStandIn input;
        input.Bind(caller);
        std::ostringstream output;
        System system(output, input);
        EXPECT_EQ(ErrorOf(system, method), "cannot read the input: the tape snapped") << method;
    }
    std::istringstream broken("never read\n");
    broken.setstate(std::ios::badbit);
    std::ostringstream output;
    System system(output, broken);
    EXPECT_EQ(ErrorOf(system, "readLine"), "cannot read the input");
}

TEST(System, UnknownNamesAreLeftToTheCaller) {
    const TStandardStreams streams("input\n");
    System system(std::cout, std::cin);
    for (const std::string name : {"Print", "PRINTLN", "readline", "getbyte", "print ", ""}) {
        ExpectUnknown(system, name);
    }
    // Names are matched exactly, by case and length. Had PRINTLN been accepted, its argument 1
    // would show here; had readline been, the next read would miss its line.
    EXPECT_EQ(streams.Output(), "");
    EXPECT_EQ(Call(system, "readLine").ToString(), "input");
}

// A System given streams of its own, and its clone, write and read there
// and leave the standard streams alone; the end of its input is its own.
TEST(System, WorksOnTheStreamsItIsGivenAndSoDoItsClones) {
    const TStandardStreams streams("standard\n");
    std::ostringstream output;
    std::istringstream input("first\nsecond\n");
    const System system(output, input);
    // The clone refers to the same two streams as its source, so the local output and input must
    // outlive it.
    const std::unique_ptr<TScriptObject> clone = system.Clone();
    EXPECT_EQ(clone->GetClassName(), "System");
    EXPECT_EQ(clone->GetName(), "NoName");
    Call(*clone, "print", {TValue("a"), TValue(1)});
    EXPECT_EQ(Call(*clone, "readLine").ToString(), "first");
    Call(*clone, "println", {TValue("b")});
    EXPECT_EQ(Call(*clone, "getByte").GetInteger(), 's');
    EXPECT_EQ(Call(*clone, "readln").ToString(), "econd");
    // Nothing is left after econd, so this read fails and sets the fail state of input, which is
    // checked below while std::cin stays good.
    EXPECT_EQ(Call(*clone, "readLine").ToString(), "");
    EXPECT_EQ(output.str(), "a1b\n");
    EXPECT_TRUE(input.fail());
    EXPECT_EQ(streams.Output(), "");
    EXPECT_TRUE(streams.Flushes().empty());
    EXPECT_TRUE(std::cin.good());
    // The standard input was not read.
    System standard(std::cout, std::cin);
    EXPECT_EQ(Call(standard, "readLine").ToString(), "standard");
}

}  // namespace

}  // namespace pelmar
