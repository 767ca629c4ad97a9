#include "platform/TGuardedBuffer.h"

#include <cerrno>
#include <exception>
#include <system_error>

namespace pelmar {

// The owner's state bits stay as they are; Bind sets them itself after calling this.
void TGuardedBuffer::Reset(std::streambuf* target) noexcept {
    const std::lock_guard<std::mutex> hold(lock_);
    target_ = target;
    failed_ = false;
    reason_.clear();
}

bool TGuardedBuffer::Failed() const noexcept {
    const std::lock_guard<std::mutex> hold(lock_);
    return failed_;
}

// Returns a copy made under the lock, so a failure recorded later cannot change the text the
// caller holds.
std::string TGuardedBuffer::Reason() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return reason_;
}

void TGuardedBuffer::Fail(std::string_view reason) noexcept {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        // The first failure wins: if a write fails for a full disk and the flush after it for
        // another cause, the full disk stays the reason.
        if (!failed_) {
            failed_ = true;
            try {
                reason_ = reason;
            } catch (const std::bad_alloc&) {
                reason_.clear();  // the failure itself is what must not be lost
            }
        }
    }
    // Done for every failure, not just the first, so an owner whose state was cleared in between
    // is marked again.
    if (owner_ != nullptr) {
        AddStateQuietly(*owner_, std::ios::badbit);
    }
}

// A missing target or an exception returns failure; a refusal returns the target's own result, so
// a write of 10 bytes that took 4 still returns 4.
template <typename TOperation, typename TRefused, typename TResult>
TResult TGuardedBuffer::Pass(TOperation operation, TRefused refused, TResult failure) noexcept {
    if (target_ == nullptr) {
        Fail("the stream has no buffer");
        return failure;
    }
    try {
        // A refusal says nothing of its cause; the system's error does, for
        // the buffers of files and of the standard streams.
        errno = 0;
        // errno was zeroed first because a successful call need not reset it, and an old error
        // would pass for this one's cause.
        const TResult result = operation(*target_);
        if (refused(result)) {
            // Copied at once, since building the message may change errno.
            const int error = errno;
            Fail(error != 0 ? std::system_category().message(error) : std::string());
        }
        return result;
    } catch (const std::exception& error) {
        Fail(error.what());
    } catch (...) {
        Fail("the stream threw an exception of an unknown type");
    }
    return failure;
}

namespace {

using TTraits = std::streambuf::traits_type;

[[nodiscard]] bool IsEnd(std::streambuf::int_type c) noexcept {
    return TTraits::eq_int_type(c, TTraits::eof());
}

// Reads are never refused: the end of the input is no failure.
constexpr auto kNeverRefused = [](auto) { return false; };

}  // namespace

TGuardedBuffer::int_type TGuardedBuffer::overflow(int_type c) {
    // With eof there is no character to write; not_eof turns it into a value that means success.
    if (IsEnd(c)) {
        return TTraits::not_eof(c);
    }
    return Pass([c](std::streambuf& target) { return target.sputc(TTraits::to_char_type(c)); },
                [](int_type result) { return IsEnd(result); }, TTraits::eof());
}

// A count of 0 is no refusal, since 0 < 0 is false. After an exception 0 is returned, even if the
// target had taken some of the text.
std::streamsize TGuardedBuffer::xsputn(const char* text, std::streamsize count) {
    return Pass([=](std::streambuf& target) { return target.sputn(text, count); },
                [count](std::streamsize written) { return written < count; }, std::streamsize{0});
}

int TGuardedBuffer::sync() {
    return Pass([](std::streambuf& target) { return target.pubsync(); },
                [](int result) { return result == -1; }, -1);
}

TGuardedBuffer::int_type TGuardedBuffer::underflow() {
    return Pass([](std::streambuf& target) { return target.sgetc(); }, kNeverRefused,
                TTraits::eof());
}

// Needed beside underflow: the inherited version takes the character from a get area, and this
// buffer has none.
TGuardedBuffer::int_type TGuardedBuffer::uflow() {
    return Pass([](std::streambuf& target) { return target.sbumpc(); }, kNeverRefused,
                TTraits::eof());
}

std::streamsize TGuardedBuffer::xsgetn(char* text, std::streamsize count) {
    return Pass([=](std::streambuf& target) { return target.sgetn(text, count); }, kNeverRefused,
                std::streamsize{0});
}

std::streamsize TGuardedBuffer::showmanyc() {
    return Pass([](std::streambuf& target) { return target.in_avail(); }, kNeverRefused,
                std::streamsize{-1});
}

TGuardedBuffer::int_type TGuardedBuffer::pbackfail(int_type c) {
    return Pass(
        [c](std::streambuf& target) {
            // eof asks to step back without naming a character; otherwise c itself is put back.
            return IsEnd(c) ? target.sungetc() : target.sputbackc(TTraits::to_char_type(c));
        },
        kNeverRefused, TTraits::eof());
}

void AddStateQuietly(std::ios& stream, std::ios::iostate state) noexcept {
    try {
        stream.setstate(state);
    } catch (...) {
        // setstate sets the state before it throws: nothing is lost.
    }
}

namespace {

std::string WithReason(std::string message, const std::ios& stream) {
    const auto* guarded = dynamic_cast<const TGuardedBuffer*>(stream.rdbuf());
    if (guarded != nullptr) {
        if (const std::string reason = guarded->Reason(); !reason.empty()) {
            message += ": ";
            message += reason;
        }
    }
    return message;
}

}  // namespace

std::string CannotWriteMessage(const std::ios& stream) {
    return WithReason("cannot write the output", stream);
}

std::string CannotReadMessage(const std::ios& stream) {
    return WithReason("cannot read the input", stream);
}

void FlushQuietly(std::ostream& stream) noexcept {
    try {
        TOutputStandIn standIn;
        standIn.Bind(stream);
        standIn.flush();
        standIn.Release(stream);
    } catch (...) {
        // Making a stream of our own throws nothing in practice; if it did,
        // a flush is not worth ending the program for.
    }
}

void WriteQuietly(std::ostream& stream, std::string_view text) noexcept {
    try {
        // As the stream's own sentry would.
        if (std::ostream* tied = stream.tie(); tied != nullptr && stream.good()) {
            FlushQuietly(*tied);
        }
        TOutputStandIn standIn;
        standIn.Bind(stream);
        standIn.write(text.data(), static_cast<std::streamsize>(text.size()));
        standIn.flush();
        standIn.Release(stream);
    } catch (...) {
        // See FlushQuietly.
    }
}

}  // namespace pelmar
