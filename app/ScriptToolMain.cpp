// pelmar-script: runs the function main of a script, like the viewer's runs,
// without a window. The script sees its own arguments through Argument.

#include <cstring>
#include <iostream>

#include "app/RunScript.h"

namespace {

constexpr const char* Usage =
    "Usage: pelmar-script SCRIPT [ARG...]\n"
    "\n"
    "Runs the function main of a Pelmar script. The script sees the arguments\n"
    "as [pelmar-script, SCRIPT, ARG...] through numberOfArguments, getArgument,\n"
    "isOptionSpecified and getOptionValueOf; print and println write to standard\n"
    "output, readLine and getByte read standard input.\n"
    "\n"
    "Exit status:\n"
    "  main's value (the low 8 bits: -1 gives 255)\n"
    "  1  the script failed to parse, or an error ended main (an ERROR line\n"
    "     on standard error tells which)\n"
    "  2  usage error, or the script file cannot be opened\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << Usage;
        return 0;
    }
    if (argc < 2) {
        std::cerr << Usage;
        return 2;
    }
    const TRunOutcome outcome = RunScriptOutcome(argc, argv);
    switch (outcome.end) {
        case TRunEnd::Usage:
        case TRunEnd::CannotOpen:
            return 2;
        case TRunEnd::ParseError:
        case TRunEnd::RunError:
            return 1;
        case TRunEnd::Completed:
            break;
    }
    return outcome.value;
}
