#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "platform/TCancelToken.h"
#include "platform/TGuardedBuffer.h"
#include "platform/TMessageBox.h"
#include "script/core/TMemoryBudget.h"
#include "script/core/TStepBudget.h"
#include "script/core/TValue.h"
#include "script/objects/Math.h"
#include "texture/TTextureModel.h"
#include "texture/TTextureRenderer.h"
#include "workspace/TRunOutcome.h"

namespace pelmar {

// Limits a caller puts on the runs of a workspace. The tools and the viewer
// keep the defaults; a harness that runs scripts in bulk bounds the steps
// (see TStepBudget) and may make strings shorter, so that every run ends fast.
struct TRunLimits {
    std::uint64_t evaluationSteps = TStepBudget::Unlimited;  // loop rounds, calls, objects
    std::size_t stringLength = kMaxStringLength;  // longest string, in bytes (see TValue.h)
    // The run's stack in bytes; 0 for the build's RunStackBytes. The depth
    // of calls and nesting a script reaches before "too deeply nested"
    // grows with it.
    std::size_t stackBytes = 0;
    // The memory a run and the renders of its textures may take together,
    // in bytes (see TMemoryBudget).
    std::uint64_t memoryBytes = TMemoryBudget::kDefaultBytes;
};

// What the report of a failed run said, for callers that show it their own
// way: empty after a run that completed.
struct TRunReport {
    std::string message;  // as after "ERROR: "
    int line = 0;         // the line of the token in error, or the innermost script line of the
                          // trace; 0 unknown (the report line of a parse error may name a later
                          // one: the tokenizer's, past its look-ahead)
    std::string detail;   // the lines under the report, each ending with a line feed
};

// One line of script runs and the textures they leave: what the viewer keeps
// from its first run to its last (F5 and saves run the script again), and
// what a tool or an embedding program keeps while it renders.
//
// A workspace owns everything of it: the texture model (table, building
// state, zoom, warnings), the renderer and its threads, the state of the
// script's random generator, the interpreter of the last run (its globals and
// functions stay until the next run begins) and where output, input and
// reports go. Two workspaces share nothing and may be used on two threads at
// once; one workspace is used by one thread at a time.
//
// A run takes the runner's steps in order: usage, the source, the
// interpreter's parts, the classes, the global objects (making the texture
// object resets the texture model), the parse, main. Errors are reported on
// the error stream ("ERROR: message", the details and the call trace under
// it) and in a message box, exactly as the tools have always reported them.
//
// The caller's streams are never used as they are: a run prints and reads
// through stand-ins over their stream buffers, and reports through the
// report sink's, so that a stream that throws, however its exceptions are
// set, never ends the program. Output that cannot be written, at a print or
// at the flush when main has returned, is an error of main ("cannot write
// the output: REASON"), and so is input that cannot be read; a report that
// cannot be written is lost, and the run's result stands. Each stream's
// state is taken when the run begins and given back, with its failures,
// when it ends.
class TWorkspace final {
public:
    TWorkspace();
    ~TWorkspace();
    TWorkspace(const TWorkspace&) = delete;
    TWorkspace& operator=(const TWorkspace&) = delete;

    // Where the script's print writes and readLine reads (not owned);
    // standard output and input until set. Their exceptions are not used.
    void SetOutput(std::ostream& output);
    void SetInput(std::istream& input) noexcept { input_ = &input; }
    // Where reports and message boxes go; standard error until set. The
    // output is flushed before each of them, so that what a script printed
    // is seen before what is reported after it.
    void SetReports(const TReportSink& reports);
    [[nodiscard]] const TReportSink& Reports() const noexcept { return textures_.Reports(); }

    // The limits of every later run.
    void SetLimits(const TRunLimits& limits) noexcept { limits_ = limits; }
    [[nodiscard]] const TRunLimits& Limits() const noexcept { return limits_; }

    // A run of the script file argv[1]: argv[0] is used in the usage text
    // only; the same count and list are what the script's Argument object
    // sees. Reports name the script as argv[1].
    [[nodiscard]] TRunOutcome Run(int argc, char** argv);
    // A run over a source that is already open, from the interpreter's parts
    // on (so never Usage or CannotOpen); argc must be at least 2.
    [[nodiscard]] TRunOutcome RunSource(std::istream& source, int argc, char** argv);

    // Back to the state of a new workspace: the last run's interpreter and
    // report gone, the texture model restarted (TTextureModel::Restart), the
    // random generator at its start. Where output, input and reports go, the
    // limits and the renderer's threads stay.
    void Reset();

    // What the last run reported (empty when it completed).
    [[nodiscard]] const TRunReport& LastReport() const noexcept { return report_; }
    // The memory budget of the last run, which its renders share; null
    // before the first run and after Reset.
    [[nodiscard]] const TMemoryBudget* LastRunMemory() const noexcept;

    // The token that stops the workspace's work from another thread: a run
    // at its next evaluation step, a frame of the renderer between its rows
    // and inside its pattern functions. Whoever starts a run or a frame
    // arms it first and disarms it after (see TCancelToken). A run it stops
    // ends as Cancelled, with "The run was cancelled." as its last report
    // and nothing written to the error stream or shown in a box; the
    // textures it declared so far stay in the table, as after a failed run.
    [[nodiscard]] TCancelToken& CancelToken() noexcept { return cancel_; }

    [[nodiscard]] TTextureModel& Textures() noexcept { return textures_; }
    [[nodiscard]] const TTextureModel& Textures() const noexcept { return textures_; }
    [[nodiscard]] TTextureRenderer& Renderer() noexcept { return renderer_; }

private:
    struct TInterpreter;

    // The run's steps, on the thread they are called on.
    TRunOutcome RunFile(int argc, char** argv);
    TRunOutcome RunOpenSource(std::istream& source, int argc, char** argv);
    // Destroys the last run's interpreter, with its identities in force.
    void DiscardInterpreter() noexcept;
    // The end of a run whose main returned value: what it printed goes out,
    // and if that fails, the failure is the run's error.
    TRunOutcome Complete(int value);
    [[nodiscard]] std::size_t StackBytes() const noexcept;
    // "ERROR: " lead message on the error stream, then the box (boxText and
    // the message) with the detail under it; remembered as the last report.
    void Report(const std::string& lead, const std::string& boxText, const std::string& message,
                int line, const std::string& detail);

    // The end of a run the cancel token stopped.
    TRunOutcome Cancelled();

    TCancelToken cancel_;  // stops the runs and the renderer's frames
    TTextureModel textures_;
    TTextureRenderer renderer_;
    TRandomState randomState_;  // the script's rand(), kept from run to run
    std::ostream* output_;      // not owned
    std::istream* input_;       // not owned
    // What a run prints to and reads from: stand-ins over the buffers of
    // output_ and input_, bound while a run goes on.
    TOutputStandIn runOutput_;
    TInputStandIn runInput_;
    TRunLimits limits_;
    TRunReport report_;
    // The last run's interpreter, kept until the next run begins; shared
    // with the textures that draw with its functions.
    std::shared_ptr<TInterpreter> interpreter_;
};

}  // namespace pelmar
