#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "script/core/TSymbolTable.h"

namespace pelmar {

class TFunctionCallNode;
class TScriptObject;

// Where a script error happened: the calls in progress when it was raised,
// innermost first, each with the source line that was running in it.
//
// Nothing is recorded while a script runs normally. When an error leaves
// the interpreter, the guards below note on its way out what they leave:
// blocks the line of their running statement, call nodes their own line,
// script functions, global initial values and built-in methods the call
// itself. Within one call the innermost line noted wins; the call takes it
// when it is left. A try that catches the error empties the trace, so a
// trace always belongs to the error that is on its way; the runner formats
// what reaches it. The run owns one trace (TSymbolTable::GetTrace).
//
// A runaway recursion leaves half a million calls, so recording is cheap
// and bounded: the innermost InnermostKept calls are kept, and of the others
// only the outermost OutermostKept and their number. Recording never
// raises: it runs while an error unwinds, where an exception of its own
// would end the process. A name that cannot be copied is left empty.
class TCallTrace final {
public:
    static constexpr std::size_t InnermostKept = 20;
    static constexpr std::size_t OutermostKept = 5;

    enum class TFrameKind : std::uint8_t {
        Function,  // a script function: "at NAME (FILE:LINE)"
        Global,    // the initial value of a global: "at <global NAME> (FILE:LINE)",
                   // "at <global> (...)" for a top-level statement that declares nothing
        BuiltIn,   // a built-in method or function: "at NAME (built-in)"
    };

    // One call left by the error.
    struct TFrame {
        TFrameKind kind = TFrameKind::Function;
        // The script function's or global's name; "Class.method" for a
        // method of a built-in object, the plain name for a built-in function.
        std::string name;
        int line = 0;  // the line running in the call; 0 for a built-in, or when unknown
    };

    // The line of the statement or call that was running in the call being
    // left, unless a line inside it was noted already.
    void NoteLine(int line) noexcept;
    // A script function's call is left: recorded with the line noted, or
    // with definitionLine when no statement of it was running (an error in a
    // parameter's default value).
    void LeaveFunction(const std::string& name, int definitionLine) noexcept;
    // The initial value of the global name (empty when the top-level
    // statement declares nothing), declared on line, is left.
    void LeaveGlobal(const std::string& name, int line) noexcept;
    // A built-in method of object, or a built-in function when object is
    // null, raised the error.
    void LeaveBuiltIn(const TScriptObject* object, const std::string& name) noexcept;
    // Forgets everything: the error was caught.
    void Clear() noexcept;

    // Calls recorded, those only counted included.
    [[nodiscard]] std::size_t Depth() const noexcept { return depth; }

    // The script line running in the innermost call that has one (a
    // built-in has none: the line is its caller's); 0 for an empty trace.
    [[nodiscard]] int InnermostLine() const noexcept;

    // The report's lines, each "  at ..." and a line feed, innermost first;
    // file stands for the script in every line. With more calls than are
    // kept, one line "  ... N more calls ..." stands for those between the
    // innermost and the outermost ones. Empty for an empty trace.
    [[nodiscard]] std::string Format(std::string_view file) const;

private:
    // The next frame, outward; name is name and then suffix.
    void Push(TFrameKind kind, std::string_view name, std::string_view suffix, int line) noexcept;
    // Where the frame at the position (0 innermost) is kept; only for kept ones.
    [[nodiscard]] const TFrame& FrameAt(std::size_t position) const noexcept;

    std::array<TFrame, InnermostKept> innermost;  // the first InnermostKept frames recorded
    // Every later frame, position p at (p - InnermostKept) % OutermostKept,
    // so that the newest OutermostKept (the outermost so far) are kept.
    std::array<TFrame, OutermostKept> outermost;
    std::size_t depth = 0;  // frames recorded
    int pendingLine = 0;    // the line noted in the call being left; 0 for none
};

// The guards. Each notes its part in the trace of the run of symbols when
// an error leaves the scope it lives in, and does nothing once disarmed on a
// normal way out. A guard's destructor is always inlined and calls out of
// line only when armed: the compiler then sees the flag on both ways out and
// keeps the guard in registers, so on the normal way a guard costs nothing.
// The trace is looked up only while an error unwinds.

// Out of line, for the guards' destructors.
[[gnu::cold]] void NoteLineOnError(TSymbolTable& symbols, const TFunctionCallNode& call) noexcept;
[[gnu::cold]] void LeaveBuiltInOnError(TSymbolTable& symbols, const TScriptObject* object,
                                       const TFunctionCallNode& call) noexcept;

// Calls note() when an error leaves the scope the guard lives in, and
// nothing once disarmed on the normal way out. note is a small lambda that
// calls one of the out-of-line functions above:
//
//   TErrorNote site([&symbols, this] { NoteLineOnError(symbols, *this); });
template <typename TNote>
class TErrorNote final {
public:
    explicit TErrorNote(TNote note) noexcept : note(note) {}
    [[gnu::always_inline]] ~TErrorNote() {
        if (armed) {
            note();
        }
    }
    TErrorNote(const TErrorNote&) = delete;
    TErrorNote& operator=(const TErrorNote&) = delete;

    void Disarm() noexcept { armed = false; }

private:
    TNote note;         // what an error leaving the scope records
    bool armed = true;  // an error that leaves now is noted
};

}  // namespace pelmar
