// pelmar-script: runs the function main of a script, like the viewer's runs,
// without a window. The script sees its own arguments through Argument.

#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "app/ScriptFile.h"
#include "workspace/TWorkspace.h"

namespace pelmar {

namespace {

// Exit statuses of the tool's own problems. main's value may take any
// status, these included: a script that must be told apart returns others.
constexpr int ExitScriptFailed = 1;  // a parse error or an error that ended main
constexpr int ExitUsage = 2;         // no script named
constexpr int ExitCannotRead = 3;    // the script file cannot be read as a script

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
    "  2  usage error: no script named, or an unknown option\n"
    "  3  the script file cannot be read: missing, unreadable, a folder or a\n"
    "     binary file\n";

int ToolMain(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << Usage;
        return 0;
    }
    if (argc < 2) {
        std::cerr << Usage;
        return ExitUsage;
    }
    // A first word that looks like an option and names no file is one.
    std::error_code error;
    if (argv[1][0] == '-' && !std::filesystem::exists(argv[1], error)) {
        std::cerr << "pelmar-script: unknown option '" << argv[1] << "' (see --help)\n";
        return ExitUsage;
    }
    if (const std::string problem = ScriptFileProblem(argv[1]); !problem.empty()) {
        std::cerr << "pelmar-script: " << problem << '\n';
        return ExitCannotRead;
    }
    TWorkspace workspace;
    const TRunOutcome outcome = workspace.Run(argc, argv);
    switch (outcome.end) {
        case TRunEnd::Usage:
            return ExitUsage;
        case TRunEnd::CannotOpen:
            return ExitCannotRead;
        case TRunEnd::ParseError:
        case TRunEnd::RunError:
            return ExitScriptFailed;
        case TRunEnd::Completed:
            break;
    }
    return outcome.value;
}

}  // namespace

}  // namespace pelmar

int main(int argc, char** argv) {
    return pelmar::ToolMain(argc, argv);
}
