// pelmar-script: runs the function main of a script, like the viewer's runs,
// without a window. The script sees its own arguments through Argument.

#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

#include "app/MemoryBudgetSetting.h"
#include "app/ScriptFile.h"
#include "app/ToolOutput.h"
#include "pelmar/Version.h"
#include "workspace/TWorkspace.h"

namespace pelmar {

namespace {

// Exit statuses of the tool's own problems. main's value may take any
// status, these included: a script that must be told apart returns others.
constexpr int ExitScriptFailed = 1;  // a parse error or an error that ended main
constexpr int ExitUsage = 2;         // no script named, a bad PELMAR_MEMORY_BUDGET
constexpr int ExitCannotRead = 3;    // the script file cannot be read as a script
constexpr int ExitCannotWrite = 4;   // standard output cannot be written

constexpr const char* Usage =
    "Usage: pelmar-script SCRIPT [ARG...]\n"
    "\n"
    "Runs the function main of a Pelmar script. The script sees the arguments\n"
    "as [pelmar-script, SCRIPT, ARG...] through numberOfArguments, getArgument,\n"
    "isOptionSpecified and getOptionValueOf; print and println write to standard\n"
    "output, readLine and getByte read standard input.\n"
    "\n"
    "A SCRIPT of - is read from standard input (the reports name it -), which\n"
    "the script's readLine and getByte then find at its end; ./- is a file\n"
    "called -.\n"
    "\n"
    "Options, given instead of SCRIPT:\n"
    "  -h, --help  print this help and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Environment:\n"
    "  PELMAR_MEMORY_BUDGET  the memory the run may take: bytes, or with K, M or\n"
    "                        G after the number (512M, 2G); 1G by default. A\n"
    "                        run that would take more ends with an error; a\n"
    "                        bad value is a usage error.\n"
    "\n"
    "Exit status:\n"
    "  main's value (the low 8 bits: -1 gives 255)\n"
    "  1  the script failed to parse, or an error ended main (an ERROR line\n"
    "     on standard error tells which)\n"
    "  2  usage error: no script named, or an unknown option\n"
    "  3  the script file cannot be read: missing, unreadable, a folder or a\n"
    "     binary file\n"
    "  4  standard output cannot be written (a full disk, a closed pipe); a\n"
    "     line on standard error says why\n";

// The status of a run that ended as outcome.
int StatusOf(const TRunOutcome& outcome) {
    switch (outcome.end) {
        case TRunEnd::Usage:
            return ExitUsage;
        case TRunEnd::CannotOpen:
            return ExitCannotRead;
        case TRunEnd::ParseError:
        case TRunEnd::RunError:
        case TRunEnd::Cancelled:  // nothing cancels this tool's runs
            return ExitScriptFailed;
        case TRunEnd::Completed:
            break;
    }
    return outcome.value;
}

int ToolMain(int argc, char** argv) {
    TToolOutput output("pelmar-script");
    // What standard output could not take decides the status over the rest.
    const auto finish = [&output](int status) { return output.Flush() ? status : ExitCannotWrite; };
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << Usage;
        return finish(0);
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "pelmar-script " << VersionText << '\n';
        return finish(0);
    }
    if (argc < 2) {
        std::cerr << Usage;
        return ExitUsage;
    }
    // A first word that looks like an option and names no file is one.
    const std::string scriptName = argv[1];
    std::error_code error;
    if (scriptName != StandardInputName && scriptName[0] == '-' &&
        !std::filesystem::exists(scriptName, error)) {
        std::cerr << "pelmar-script: unknown option '" << scriptName << "' (see --help)\n";
        return ExitUsage;
    }
    const TMemoryBudgetSetting memory = MemoryBudgetFromEnvironment();
    if (!memory.error.empty()) {
        std::cerr << "pelmar-script: " << memory.error << '\n';
        return ExitUsage;
    }
    // Read once, so that standard input, a named pipe or a process
    // substitution works; the runs' reports name the script as given.
    std::string text;
    if (const std::string problem = ReadScript(scriptName, text); !problem.empty()) {
        std::cerr << "pelmar-script: " << problem << '\n';
        return ExitCannotRead;
    }
    std::istringstream source(std::move(text));
    TWorkspace workspace;
    if (memory.bytes) {
        TRunLimits limits = workspace.Limits();
        limits.memoryBytes = *memory.bytes;
        workspace.SetLimits(limits);
    }
    const TRunOutcome outcome = workspace.RunSource(source, argc, argv);
    return finish(StatusOf(outcome));
}

}  // namespace

}  // namespace pelmar

int main(int argc, char** argv) {
    return pelmar::ToolMain(argc, argv);
}
