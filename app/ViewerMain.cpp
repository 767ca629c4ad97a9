// pelmar: the viewer. Runs the script named on the command line (main.inc by
// default) and shows its textures in a window, one per frame, running the
// script again whenever its file is saved.

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

#include "app/MemoryBudgetSetting.h"
#include "app/ScriptFile.h"
#include "app/TViewer.h"
#include "app/ToolOutput.h"
#include "pelmar/Version.h"
#include "platform/TFileWatch.h"
#include "platform/TSdlWindow.h"
#include "texture/TTextureModel.h"
#include "texture/TTextureRenderer.h"
#include "workspace/TWorkspace.h"

namespace pelmar {

namespace {

constexpr const char* Usage =
    "Usage: pelmar [SCRIPT]\n"
    "\n"
    "Runs the Pelmar script SCRIPT (main.inc in the current folder when none is\n"
    "given) and shows the textures it declares in a window, one per frame,\n"
    "drifting through the noise field. All the words after the program name\n"
    "together name the script, joined by single spaces. The script cannot be\n"
    "read from standard input (-), since it runs again whenever its file is\n"
    "saved; ./- is a file called -.\n"
    "\n"
    "Options, given instead of SCRIPT:\n"
    "  -h, --help  print this help and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "The script runs again whenever its file is saved, and on F5. A run that\n"
    "fails is reported and the window keeps the textures it had (none after a\n"
    "failed first run); the title says so until a run succeeds. The window\n"
    "opens at 256 x 256 pixels; resized, it shows more of the plane at the\n"
    "same zoom, up to 8192 x 8192 pixels.\n"
    "\n"
    "Keys:\n"
    "  Space      hold the texture on screen; again to cycle on\n"
    "  Right      show the next texture and hold it\n"
    "  Left       show the previous texture and hold it\n"
    "  keypad +   magnify (zoom x 2/3)\n"
    "  keypad -   shrink (zoom x 1.5)\n"
    "  keypad *   zoom back to 0.015\n"
    "  F5         run the script again\n"
    "\n"
    "Other tools: pelmar-render renders textures to PNG files without a window;\n"
    "pelmar-script runs a script's main function from the command line.\n"
    "\n"
    "Environment:\n"
    "  PELMAR_MEMORY_BUDGET  the memory each run may take, with the drawing of\n"
    "                        its textures: bytes, or with K, M or G after the\n"
    "                        number (512M, 2G); 1G by default. A run or a\n"
    "                        pattern function that would take more fails; a\n"
    "                        bad value is a usage error.\n"
    "\n"
    "Exit status:\n"
    "  0    the window was closed\n"
    "  1    no window could be opened\n"
    "  2    usage error: an unknown option, or - for standard input\n"
    "  3    the script file cannot be read: missing, unreadable, a folder or a\n"
    "       binary file\n"
    "  4    standard output, where the scripts print, cannot be written; a\n"
    "       line on standard error says why\n"
    "  255  the first run's main returned 1, or a later run's main returned -1\n";

// Exit statuses of problems found before the window opens, and of lost
// output.
constexpr int ExitNoWindow = 1;
constexpr int ExitUsage = 2;
constexpr int ExitCannotRead = 3;
constexpr int ExitCannotWrite = 4;

// The script file name: the command-line tail, the words joined by single
// spaces, or main.inc when there is none.
std::string ScriptFileName(int argc, char** argv) {
    if (argc < 2) {
        return "main.inc";
    }
    std::string name = argv[1];
    for (int i = 2; i < argc; ++i) {
        name += ' ';
        name += argv[i];
    }
    return name;
}

// The viewer's work on its worker thread, stopped through the workspace's
// cancel token; abandoned, its message boxes are closed too.
class TViewerWorkOfWorkspace final : public TViewerWork {
public:
    TViewerWorkOfWorkspace(TWorkspace& workspace, TSdlMessageBox& dialogs)
        : workspace_(workspace), dialogs_(dialogs) {}
    void Arm() noexcept override { workspace_.CancelToken().Arm(); }
    void Cancel() noexcept override { (void)workspace_.CancelToken().Cancel(); }
    void Abandon() noexcept override {
        Cancel();
        dialogs_.Abandon();
    }

private:
    TWorkspace& workspace_;   // not owned
    TSdlMessageBox& dialogs_;  // not owned
};

int ToolMain(int argc, char** argv) {
    // Started again to show one message box (see TSdlMessageBox).
    if (std::getenv(MessageBoxHelperVariable) != nullptr) {
        return RunMessageBoxHelper();
    }
    TToolOutput output("pelmar");
    // What standard output could not take decides the status over the rest.
    const auto finish = [&output](int status) { return output.Flush() ? status : ExitCannotWrite; };
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << Usage;
        return finish(0);
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "pelmar " << VersionText << '\n';
        return finish(0);
    }
    const TMemoryBudgetSetting memory = MemoryBudgetFromEnvironment();
    if (!memory.error.empty()) {
        std::cerr << "pelmar: " << memory.error << '\n';
        return ExitUsage;
    }
    const std::string scriptFileName = ScriptFileName(argc, argv);
    // The viewer follows its script's file; standard input has none.
    if (scriptFileName == StandardInputName) {
        std::cerr << "pelmar: cannot follow a script on standard input (-); name its file "
                     "(./- for a file called -)\n";
        return ExitUsage;
    }
    // A tail that looks like an option and names no file is one. Checked
    // before the window opens, so that the problem is told on the terminal
    // it was typed on; later runs read the file again whatever became of it.
    std::error_code existsError;
    if (scriptFileName[0] == '-' && !std::filesystem::exists(scriptFileName, existsError)) {
        std::cerr << "pelmar: unknown option '" << scriptFileName << "' (see --help)\n";
        return ExitUsage;
    }
    // A script that is no plain file (a pipe, a process substitution) can
    // be read only once: its first run is of the text read here. Later runs
    // open it again: a pipe that has ended then reads as an empty script, a
    // failed run that keeps the textures; a named pipe waits for its next
    // writer. A plain file is read again by its first run, as by every run,
    // so that a save while the window opens is not missed.
    std::optional<std::string> firstText(std::in_place);
    if (const std::string problem = ReadScript(scriptFileName, *firstText); !problem.empty()) {
        std::cerr << "pelmar: " << problem << '\n';
        return ExitCannotRead;
    }
    if (std::filesystem::is_regular_file(scriptFileName, existsError)) {
        firstText.reset();
    }

    std::string error;
    const auto window = TSdlWindow::Open(TViewer::ParsingTitle, error);
    if (!window) {
        std::cerr << "pelmar: cannot open a window (" << error
                  << "); use pelmar-render to render textures without a display\n";
        return ExitNoWindow;
    }
    // The runs, their textures and the zoom, kept from run to run; errors
    // and warnings come up in dialogs where a person can answer them.
    TSdlMessageBox dialogs;
    TWorkspace workspace;
    if (memory.bytes) {
        TRunLimits limits = workspace.Limits();
        limits.memoryBytes = *memory.bytes;
        workspace.SetLimits(limits);
    }
    if (CanShowDialogs()) {
        workspace.SetReports(TReportSink(dialogs, std::cerr));
    }
    TSdlClock clock;
    TStatFileProbe scriptFile(scriptFileName);
    TViewer viewer(
        *window, clock, scriptFile,
        [&workspace, &firstText](int runArgc, char** runArgv) {
            if (firstText.has_value()) {
                std::istringstream source(std::move(*firstText));
                firstText.reset();
                return workspace.RunSource(source, runArgc, runArgv);
            }
            return workspace.Run(runArgc, runArgv);
        },
        scriptFileName, workspace.Textures(), workspace.Renderer());
    // Runs and frames go on off the event thread, which keeps taking the
    // window's events (SIGINT and SIGTERM among them, as Quit).
    TViewerWorkOfWorkspace work(workspace, dialogs);
    viewer.RunInBackground(work);
    const int status = viewer.Start() ? viewer.Run() : -1;
    if (viewer.WorkStuck()) {
        // The work did not stop (a script waiting for its input): end now,
        // without waiting for it or taking apart what it uses.
        const int code = finish(status);
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return finish(status);
}

}  // namespace

}  // namespace pelmar

int main(int argc, char** argv) {
    return pelmar::ToolMain(argc, argv);
}
