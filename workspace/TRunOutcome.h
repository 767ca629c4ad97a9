#pragma once

namespace pelmar {

// How a run ended, for the command-line tools, which must tell apart what
// the viewer's result folds together.
enum class TRunEnd {
    Usage,       // fewer than two arguments: usage printed
    CannotOpen,  // the script file could not be opened: error printed
    ParseError,  // an error while parsing the source: reported
    RunError,    // an error while main ran, or a main value that is no integer: reported
    Completed,   // main returned; value holds its integer value
    Cancelled,   // the workspace's cancel token stopped the run: not reported, value 1
};

struct TRunOutcome {
    TRunEnd end = TRunEnd::Completed;
    int value = 0;  // RunScript's result: 0, 1 or main's value
};

}  // namespace pelmar
