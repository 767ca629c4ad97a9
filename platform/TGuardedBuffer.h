#pragma once

#include <ios>
#include <istream>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <type_traits>

namespace pelmar {

// Runs and reports write to streams and read from streams that their caller
// hands in, and a caller's stream may throw: its exceptions turned on, or a
// stream buffer that throws. An exception leaving a flush in a destructor,
// or a write in the middle of a report, would end the program. So runs and
// reports never use the caller's stream object itself: they use a stand-in
// of their own over the caller's stream buffer, which never throws, and
// which remembers why it failed, so that a failure becomes the run's error
// with a message that says what could not be done and why.

// A stream buffer that passes every operation on to another one, its
// target, unbuffered, so that everything written reaches the target at
// once and a flush is the target's. It never throws: an exception of the
// target, a write the target refuses and a failed flush are failures, of
// which the first is remembered with its reason; the end of the input is
// none. A failure also sets the owner's badbit (a read that fails otherwise
// looks like the end of the input).
class TGuardedBuffer final : public std::streambuf {
public:
    // target and owner are not owned; either may be null.
    explicit TGuardedBuffer(std::streambuf* target = nullptr, std::ios* owner = nullptr) noexcept
        : target_(target), owner_(owner) {}

    // Passes on to target from now on, the failures before forgotten.
    void Reset(std::streambuf* target) noexcept;
    [[nodiscard]] std::streambuf* Target() const noexcept { return target_; }

    // Whether an operation failed since the last Reset.
    [[nodiscard]] bool Failed() const noexcept;
    // Why the first failure happened: the message of the target's exception
    // or the system's text for the error the target met; empty when neither
    // told.
    [[nodiscard]] std::string Reason() const;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;
    int_type underflow() override;
    int_type uflow() override;
    std::streamsize xsgetn(char* text, std::streamsize count) override;
    std::streamsize showmanyc() override;
    int_type pbackfail(int_type c) override;

private:
    // Remembers the first failure and marks the owner.
    void Fail(std::string_view reason) noexcept;
    // Runs the target's operation; failed(result) tells a refusal, for
    // which the system's error is the reason. An exception gives
    // failure, a refusal the operation's own result.
    template <typename TOperation, typename TRefused, typename TResult>
    TResult Pass(TOperation operation, TRefused refused, TResult failure) noexcept;

    std::streambuf* target_;  // not owned; null: every operation fails
    std::ios* owner_;         // not owned; null for none
    // The tools' standard output may be written by more than one thread;
    // the lock keeps the record of a failure whole. Only failures take it.
    mutable std::mutex lock_;
    bool failed_ = false;
    std::string reason_;  // of the first failure
};

// A stream of our own that stands in for a caller's stream while a run or a
// report uses it: it reads or writes the caller's stream buffer through a
// TGuardedBuffer, so it never throws. Bind takes the caller's buffer, state
// and flags (unitbuf included, which is safe here, since the buffer never
// throws), but neither its exceptions nor its tie: flushing a tied stream
// could throw. Release gives the state back to the caller, with the
// failures since added, and lets go of the caller's buffer.
//
// An output stream whose buffer is guarded already (a tool's standard
// output, see TToolOutput) is written as it is, without a second guard,
// whose cost every print would pay; that buffer's record of failures is the
// one the messages read. (A read through another's guard would mark that
// guard's owner, not the stand-in, so input always gets a guard of its own.)
template <typename TStream>
class TStandIn final : public TStream {
public:
    TStandIn() : TStream(nullptr), buffer_(nullptr, this) {}

    void Bind(TStream& caller) noexcept {
        std::streambuf* target = caller.rdbuf();
        if (std::is_base_of_v<std::ostream, TStream> &&
            dynamic_cast<const TGuardedBuffer*>(target) != nullptr) {
            buffer_.Reset(nullptr);
            this->rdbuf(target);
        } else {
            buffer_.Reset(target);
            this->rdbuf(&buffer_);
        }
        this->flags(caller.flags());
        this->clear(caller.rdstate());
    }
    // The failures are remembered until the next Bind.
    void Release(TStream& caller) noexcept;

    // The stand-in's own guarded buffer, which tells why the stream failed
    // when it was used.
    [[nodiscard]] const TGuardedBuffer& Buffer() const noexcept { return buffer_; }

private:
    TGuardedBuffer buffer_;
};

using TOutputStandIn = TStandIn<std::ostream>;
using TInputStandIn = TStandIn<std::istream>;

// Adds state to the stream's state, as setstate does; a stream whose
// exceptions would throw for it keeps the state and throws nothing.
void AddStateQuietly(std::ios& stream, std::ios::iostate state) noexcept;

template <typename TStream>
void TStandIn<TStream>::Release(TStream& caller) noexcept {
    const std::ios::iostate state = this->rdstate();
    this->rdbuf(nullptr);
    AddStateQuietly(caller, state);
}

// The errors of a stream that failed: "cannot write the output" and "cannot
// read the input", followed by ": " and the reason when the stream's buffer
// is a TGuardedBuffer that knows it.
[[nodiscard]] std::string CannotWriteMessage(const std::ios& stream);
[[nodiscard]] std::string CannotReadMessage(const std::ios& stream);

// What `stream << text << std::flush` does, the stream it is tied to
// flushed first, but through a stand-in: a failure only sets the stream's
// state, and nothing throws.
void WriteQuietly(std::ostream& stream, std::string_view text) noexcept;
// What stream.flush() does, through a stand-in.
void FlushQuietly(std::ostream& stream) noexcept;

}  // namespace pelmar
