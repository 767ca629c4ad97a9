#pragma once

#include <memory>
#include <string>
#include <vector>

#include "script/core/TScriptObject.h"

// Console input and output for scripts: print, printLine (println), readLine
// (readln) and getByte.
//
// Output goes to std::cout, input comes from std::cin, the process's standard
// streams (tests swap their stream buffers). The object holds no state: every
// System, whether a global function object or a script variable, works on
// the same two streams.
//
// Input: std::cout is flushed before every read, so a prompt printed without
// a newline is visible before the script waits for its answer. The end of
// input is remembered by std::cin's state: once a read has failed, every
// later readLine gives "" and every later getByte -1, for the rest of the
// process (later script runs included), even if more input would arrive.
//
// Methods, compared in this order (names are case-sensitive):
// - print(...): writes ToString of each argument, nothing between them,
//   flushing after each one; the value is the integer 0.
// - printLine(...) / println(...): print, then one '\n' and a flush.
// - readLine(...) / readln(...): the next line of input as a string, without
//   its line feed; arguments are ignored. A line may be of any length; a last
//   line without a line feed is still a line; a carriage return before the
//   line feed is an ordinary byte and stays part of the line. At the end of
//   input (no character left) the value is "" and the input has failed.
// - getByte(...): the next byte of input as an integer 0 to 255, or -1 once
//   the input has failed; arguments are ignored.
// Nothing raises: write failures only set std::cout's error state.
class System final : public TScriptObject {
public:
    System();

    ~System() override;
    [[nodiscard]] std::unique_ptr<TScriptObject> Clone() const override;
    int InvokeMethod(const std::string& name, std::vector<TValue>& args, TValue* result) override;
};
