#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "script/core/TScriptObject.h"

namespace pelmar {

// Console input and output for scripts: print, printLine (println), readLine
// (readln) and getByte.
//
// Output goes to the output stream and input comes from the input stream the
// object was given (the tools give the process's standard streams). A clone
// (a script's System variable) works on the same two streams; the object
// holds no other state.
//
// Output is buffered, not flushed after each print: a program printing a
// million lines makes a few hundred writes, not two million. It is flushed
// before every read, so a prompt printed without a newline is visible before
// the script waits for its answer; the runner flushes it before every
// report and message box and when the run ends. The
// end of input is remembered by the input stream's state: once a read has
// failed, every later readLine gives "" and every later getByte -1, for as
// long as the stream lives (later script runs on it included), even if more
// input would arrive.
//
// Methods, compared in this order (names are case-sensitive):
// - print(...): writes ToString of each argument, nothing between them; the
//   value is the integer 0.
// - printLine(...) / println(...): print, then one '\n'.
// - readLine(...) / readln(...): the next line of input as a string, without
//   its line feed; arguments are ignored. A line may be of any length; a last
//   line without a line feed is still a line; a carriage return before the
//   line feed is an ordinary byte and stays part of the line. At the end of
//   input (no character left) the value is "" and the input has failed.
// - getByte(...): the next byte of input as an integer 0 to 255, or -1 once
//   the input has failed; arguments are ignored.
// Output that cannot be written raises "cannot write the output", and a read
// that fails (a stream that is bad, which the end of the input is not)
// "cannot read the input", each followed by ": " and the reason when the
// stream is a stand-in that knows it (TGuardedBuffer.h); the workspace gives
// System such stand-ins. A print raises whenever the output has failed; the
// flush before a read only when that flush fails.
class System final : public TScriptObject {
public:
    // Both streams must outlive the object and its clones.
    System(std::ostream& output, std::istream& input);

    ~System() override;
    // A System on the same two streams.
    [[nodiscard]] std::unique_ptr<TScriptObject> Clone() const override;
    int InvokeMethod(const std::string& name, std::vector<TValue>& args, TValue* result) override;

private:
    std::ostream* output;  // where print writes, not owned
    std::istream* input;   // where readLine and getByte read, not owned
};

}  // namespace pelmar
