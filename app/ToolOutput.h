#pragma once

#include <streambuf>

#include "platform/TGuardedBuffer.h"

namespace pelmar {

// Standard output of a command-line tool, watched, so that output that
// cannot be written (a full disk, a closed pipe when SIGPIPE is ignored, a
// closed descriptor) ends the tool with a status of its own and a line that
// says why, instead of vanishing behind a status of success.
//
// While the object lives, std::cout writes through a TGuardedBuffer over
// its own buffer, which remembers the first write that failed and why, even
// when the failure happened long before the end (the C library forgets the
// reason once it has dropped what it could not write).
class TToolOutput final {
public:
    // tool: the program's name for the message (not owned; a literal).
    explicit TToolOutput(const char* tool);
    ~TToolOutput();
    TToolOutput(const TToolOutput&) = delete;
    TToolOutput& operator=(const TToolOutput&) = delete;

    // Flushes standard output. False when anything written to it since the
    // object was made was lost; then "TOOL: cannot write the output: REASON"
    // has been written on standard error (once, however often this is
    // called).
    [[nodiscard]] bool Flush();

private:
    const char* tool_;      // not owned
    std::streambuf* own_;   // std::cout's own buffer, given back at the end; not owned
    TGuardedBuffer guard_;  // std::cout's buffer while the object lives
    bool told_ = false;     // the message was written
};

}  // namespace pelmar
