#pragma once

#include <string>

// One script run: builds a fresh interpreter, registers the built-in objects
// and the texture object, parses the whole source, runs the script function
// main and destroys everything again. Only the texture table, the texture
// building state, the zoom factor and the interning table of names outlive
// the run.
//
// argv[0] is used in the usage text only, argv[1] names the script file; the
// same count and list are what the script's Argument object sees. Errors are
// reported on standard error and in a message box.

// How a run ended, for the command-line tools, which must tell apart what
// the viewer's result folds together.
enum class TRunEnd {
    Usage,       // fewer than two arguments: usage printed
    CannotOpen,  // the script file could not be opened: error printed
    ParseError,  // an error while parsing the source: reported
    RunError,    // an error while main ran, or a main value that is no integer: reported
    Completed,   // main returned; value holds its integer value
};

struct TRunOutcome {
    TRunEnd end = TRunEnd::Completed;
    int value = 0;  // RunScript's result: 0, 1 or main's value
};

// The run as the tools see it.
[[nodiscard]] TRunOutcome RunScriptOutcome(int argc, char** argv);

// The run as the viewer sees it: 0 after a usage error or a file that could
// not be opened, 1 after a reported error, otherwise main's value.
int RunScript(int argc, char** argv);
