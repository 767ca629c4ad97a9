#include "platform/TGuardedBuffer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

namespace pelmar {

namespace {

// Keeps what is written, and a mark at every flush, so that a test sees
// in which order two streams were written and flushed.
class TLoggingBuffer final : public std::streambuf {
public:
    TLoggingBuffer(std::string name, std::string& log) : name_(std::move(name)), log_(log) {}

protected:
    std::streamsize xsputn(const char* s, std::streamsize count) override {
        log_ += name_ + ":" + std::string(s, static_cast<std::size_t>(count)) + " ";
        return count;
    }
    int_type overflow(int_type c) override {
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }
    int sync() override {
        log_ += name_ + ":flush ";
        return 0;
    }

private:
    std::string name_;
    std::string& log_;  // not owned
};

class TThrowingBuffer final : public std::streambuf {
protected:
    int_type overflow(int_type) override { throw std::runtime_error("no room"); }
    std::streamsize xsputn(const char*, std::streamsize) override {
        throw std::runtime_error("no room");
    }
    int sync() override { throw std::logic_error("no flush"); }
};

// A stand-in takes the caller's state and gives it back with its failures,
// throwing nothing, whatever exceptions the caller has turned on; the
// reason of the first failure stays until the next Bind.
TEST(StandIn, GivesTheStateBackWithTheFailuresAndNeverThrows) {
    TThrowingBuffer throwing;
    std::ostream caller(&throwing);
    caller.exceptions(std::ios::badbit | std::ios::failbit);
    TOutputStandIn standIn;
    standIn.Bind(caller);
    EXPECT_TRUE(standIn.good());
    standIn << "a line\n";
    standIn.flush();
    EXPECT_TRUE(standIn.bad());
    EXPECT_EQ(CannotWriteMessage(standIn), "cannot write the output: no room");
    standIn.Release(caller);
    EXPECT_TRUE(caller.bad());
    EXPECT_EQ(standIn.Buffer().Reason(), "no room");

    // A caller's state comes along: a stream at its end stays there.
    std::istringstream ended("unread");
    ended.setstate(std::ios::eofbit | std::ios::failbit);
    TInputStandIn input;
    input.Bind(ended);
    EXPECT_EQ(input.get(), std::char_traits<char>::eof());
    input.Release(ended);
    EXPECT_EQ(ended.rdstate(), std::ios::eofbit | std::ios::failbit);
    EXPECT_FALSE(input.Buffer().Failed());
    EXPECT_EQ(CannotReadMessage(ended), "cannot read the input");
}

// A write that the system refuses is reported with the system's reason.
TEST(StandIn, NamesTheSystemsReason) {
    std::ofstream full("/dev/full");
    ASSERT_TRUE(full.is_open());
    TOutputStandIn standIn;
    standIn.Bind(full);
    standIn << "lost";
    standIn.flush();
    EXPECT_EQ(CannotWriteMessage(standIn), "cannot write the output: No space left on device");
}

// A quiet write flushes the stream it is tied to first, as the stream's
// own write would, and flushes itself after; on a stream that throws it
// only leaves the stream bad.
TEST(StandIn, QuietWritesKeepTheOrderOfTiedStreams) {
    std::string log;
    TLoggingBuffer outputBuffer("out", log);
    TLoggingBuffer errorBuffer("err", log);
    std::ostream output(&outputBuffer);
    std::ostream errors(&errorBuffer);
    errors.tie(&output);
    WriteQuietly(errors, "report\n");
    FlushQuietly(output);
    EXPECT_EQ(log, "out:flush err:report\n err:flush out:flush ");

    TThrowingBuffer throwing;
    std::ostream failing(&throwing);
    failing.exceptions(std::ios::badbit);
    WriteQuietly(failing, "lost\n");
    FlushQuietly(failing);
    EXPECT_TRUE(failing.bad());
}

}  // namespace

}  // namespace pelmar
