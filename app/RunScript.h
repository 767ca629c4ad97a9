#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

#include "app/TRunOutcome.h"
#include "script/core/TStepBudget.h"
#include "script/core/TValue.h"

// One script run: builds a fresh interpreter, registers the built-in objects
// and the texture object, parses the whole source, runs the script function
// main and destroys everything again. Only the texture table, the texture
// building state, the zoom factor and Math's random state outlive the run.
//
// argv[0] is used in the usage text only, argv[1] names the script file; the
// same count and list are what the script's Argument object sees. Errors are
// reported on standard error and in a message box; under the report's lines
// (and under the box's text) follow the error's details and where it
// happened: the calls it left, innermost first ("  at f (FILE:LINE)", FILE
// being argv[1]), or for a syntax error found on a later line the token it
// came after ("  after 'x' on line 3").

// Limits a caller puts on one run. The tools and the viewer keep the
// defaults; a harness that runs scripts in bulk bounds the steps (see
// TStepBudget) and may make strings shorter, so that every run ends fast.
struct TRunLimits {
    std::uint64_t evaluationSteps = TStepBudget::Unlimited;  // loop rounds, calls, objects
    std::size_t stringLength = kMaxStringLength;  // longest string, in bytes (see TValue.h)
    // The run's stack in bytes; 0 for the build's RunStackBytes. The depth
    // of calls and nesting a script reaches before "too deeply nested"
    // grows with it.
    std::size_t stackBytes = 0;
};

// The run as the tools see it.
[[nodiscard]] TRunOutcome RunScriptOutcome(int argc, char** argv);

// The run over a source that is already open, from step 3 on (so never
// Usage or CannotOpen), with the limits. argv[0] and argv[1] are what the
// script's Argument object sees first; argc must be at least 2. For
// harnesses that make their sources in memory.
[[nodiscard]] TRunOutcome RunScriptSource(std::istream& source, int argc, char** argv,
                                          const TRunLimits& limits);

// The run as the viewer sees it: 0 after a usage error or a file that could
// not be opened, 1 after a reported error, otherwise main's value.
int RunScript(int argc, char** argv);
