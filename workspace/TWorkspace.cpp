#include "workspace/TWorkspace.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>

#include "platform/Stack.h"
#include "platform/TMessageBox.h"
#include "script/core/TCallTrace.h"
#include "script/core/TClassRegistry.h"
#include "script/core/TExpressionParser.h"
#include "script/core/TFrameStack.h"
#include "script/core/TGlobalFunctionList.h"
#include "script/core/TNameTable.h"
#include "script/core/TOperatorTable.h"
#include "script/core/TPureEvaluation.h"
#include "script/core/TRunLimitsScope.h"
#include "script/core/TScriptException.h"
#include "script/core/TSymbolTable.h"
#include "script/core/TValue.h"
#include "script/front/TScriptFunction.h"
#include "script/front/TScriptParser.h"
#include "script/front/TTokenTable.h"
#include "script/front/TTokenizer.h"
#include "script/objects/Argument.h"
#include "script/objects/Formatter.h"
#include "script/objects/Math.h"
#include "script/objects/System.h"
#include "script/objects/Vector.h"
#include "script/statements/TStandardStatementFactory.h"
#include "script/statements/TStatementParser.h"
#include "workspace/RunStackBytes.h"
#include "workspace/TMyMathObject.h"
#include "workspace/TScriptPattern.h"

namespace pelmar {

namespace {

constexpr const char* kMessageBoxCaption = "構文解析";
constexpr const char* kParseErrorText = "構文エラー:\n";
constexpr const char* kRunErrorText = "関数エラー:\n";

// The message of a failure that is no script error but must not end the
// process either: a script that asks for more memory than there is.
std::string MessageOf(const std::exception& error) {
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
        return "Out of memory.";
    }
    return error.what();
}

// Where a parse error lies when the tokenizer had read on past the line of
// the token before the last one it read: a ";" missing at the end of line 3
// is found on line 4, so "  after 'x' on line 3". Empty when the lines agree.
std::string ParseHint(const TTokenizer& tokens) {
    const TToken& before = tokens.TokenBeforeLastRead();
    if (before.IsEnd() || before.GetLine() == 0 || before.GetLine() == tokens.GetLineNumber()) {
        return {};
    }
    return "  after '" + ReportName(before.GetText()) + "' on line " +
           std::to_string(before.GetLine()) + "\n";
}

// The details under a report: the error's own, then the calls it left
// (see TCallTrace) with the script's name; for a parse error that left no
// call (one the parsers found rather than a global's initial value), the
// hint of ParseHint instead. A comment that was never closed took the rest
// of the file, which is likely why the run failed: a last line says where
// it opened. Whatever cannot be made for lack of memory is left out: the
// report itself must still be given.
std::string DetailOf(const std::string& errorDetail, const TCallTrace& trace, const char* file,
                     const TTokenizer& tokens, bool parsing) {
    try {
        std::string detail = errorDetail;
        if (trace.Depth() != 0) {
            detail += trace.Format(file);
        } else if (parsing) {
            detail += ParseHint(tokens);
        }
        if (const int opened = tokens.UnclosedCommentLine(); opened > 0) {
            detail += "  the comment opened on line " + std::to_string(opened) +
                      " is never closed: the rest of the file is part of it\n";
        }
        return detail;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// The line a parse error is about: the one its raiser named, else the line
// of the initial value that failed (a call left in the trace), else that of
// the token the parser took last; the tokenizer's own line, which may lie
// past a look-ahead, only when none is known.
int ParseErrorLine(int raised, const TCallTrace& trace, const TTokenizer& tokens) {
    if (raised > 0) {
        return raised;
    }
    if (trace.Depth() != 0 && trace.InnermostLine() > 0) {
        return trace.InnermostLine();
    }
    return tokens.LineOfLastTaken() > 0 ? tokens.LineOfLastTaken() : tokens.GetLineNumber();
}

// A folder opens like a file on this platform but reads as nothing; it is
// refused like a file that cannot be opened.
bool IsFolder(const char* path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

}  // namespace

// The parts a run assembles, in the order it makes them; destroyed in the
// reverse order, except that the registry first deletes the objects the
// script made. The identities of the values and the memory budget go last,
// since every value gives its identity and its memory back when it dies.
//
// The textures that chose a script pattern share the interpreter with the
// workspace (TScriptPattern), so it lives until the last of them is gone;
// so does the run's memory budget, which the renders of its textures share.
struct TWorkspace::TInterpreter final : TScriptPatternMaker {
    TMemoryBudget memory;
    TMemoryBudget::TAccount account{memory};  // the run's thread's
    TValueIdentities identities;
    TNameTable names;
    TClassRegistry registry;
    TGlobalFunctionList globals;
    TScriptTokenTable tokenTable;
    TScriptOperatorTable operators;
    TStandardStatementFactory statementFactory;
    TSymbolTable symbols{names, &registry, &globals};
    TExpressionParser expressions{&operators};
    TStatementParser statements{statementFactory, expressions};
    TScriptParser parser{symbols, statements};
    // What the run's script patterns need: the built-ins they may call, the
    // lock of the functions that run their parse tree, the script's name.
    TPureFunctionTable pureFunctions;
    std::recursive_mutex treeLock;
    std::string file;
    std::weak_ptr<TInterpreter> self;

    explicit TInterpreter(std::uint64_t memoryBytes) : memory(memoryBytes) {
        AddPureMathFunctions(pureFunctions);
        AddPurePatternFunctions(pureFunctions);
    }
    ~TInterpreter() override { registry.DeleteInstances(); }

    std::shared_ptr<const TPatternFunction> MakePattern(const std::string& name) override {
        TFunction* function = symbols.GetFunction(symbols.IdOf(name));
        if (function == nullptr) {
            RaiseScriptError("pattern(): no script function is called " + QuotedText(name));
        }
        const auto* script = dynamic_cast<const TScriptFunction*>(function);
        const std::size_t parameters = script != nullptr ? script->ParameterCount() : 0;
        if (parameters != 3) {
            RaiseScriptError("pattern(): " + QuotedText(name) + " takes " +
                             std::to_string(parameters) +
                             (parameters == 1 ? " parameter" : " parameters") +
                             "; a pattern function takes three: x, y and z");
        }
        return std::make_shared<TScriptPattern>(
            self.lock(), TScriptPattern::TRun{&symbols, &pureFunctions, &treeLock, file, &memory},
            *function);
    }

    // Destroys an interpreter with its identities and its account in force.
    static void Destroy(TInterpreter* interpreter) noexcept {
        const TValueIdentities::TScope scope(interpreter->identities);
        const TMemoryBudget::TScope memory(interpreter->account);
        delete interpreter;
    }
};

TWorkspace::TWorkspace() : output_(&std::cout), input_(&std::cin) {
    SetReports(Reports());
    renderer_.SetCancelToken(&cancel_);
}

TWorkspace::~TWorkspace() {
    // Destroying what a script made may recurse as deep as the script
    // nested it: on the run's stack, as the runs themselves. The textures
    // go first, since they may keep the interpreter alive.
    if (interpreter_ != nullptr) {
        RunOnLargeStack(StackBytes(), [this] {
            textures_.Reset();
            DiscardInterpreter();
        });
    }
}

void TWorkspace::SetOutput(std::ostream& output) {
    output_ = &output;
    SetReports(Reports());
}

void TWorkspace::SetReports(const TReportSink& reports) {
    TReportSink sink = reports;
    sink.SetOutput(output_);
    textures_.SetReports(sink);
}

std::size_t TWorkspace::StackBytes() const noexcept {
    return limits_.stackBytes != 0 ? limits_.stackBytes : RunStackBytes;
}

void TWorkspace::DiscardInterpreter() noexcept {
    interpreter_.reset();
}

const TMemoryBudget* TWorkspace::LastRunMemory() const noexcept {
    return interpreter_ != nullptr ? &interpreter_->memory : nullptr;
}

void TWorkspace::Report(const std::string& lead, const std::string& boxText,
                        const std::string& message, int line, const std::string& detail) {
    report_ = TRunReport{message, line, detail};
    runOutput_.flush();
    const TReportSink& reports = Reports();
    reports.WriteLine("ERROR: " + lead + message);
    reports.ShowMessageBox(kMessageBoxCaption, boxText + message, detail);
}

TRunOutcome TWorkspace::Cancelled() {
    report_ = TRunReport{"The run was cancelled.", 0, {}};
    return {TRunEnd::Cancelled, 1};
}

TRunOutcome TWorkspace::Complete(int value) {
    if (!runOutput_.fail()) {
        runOutput_.flush();
        if (runOutput_.fail()) {
            Report({}, kRunErrorText, CannotWriteMessage(runOutput_), 0, {});
            return {TRunEnd::RunError, 1};
        }
    }
    return {TRunEnd::Completed, value};
}

TRunOutcome TWorkspace::RunOpenSource(std::istream& source, int argc, char** argv) {
    report_ = TRunReport{};
    // The run prints and reads through its stand-ins; what it printed is
    // out when the run ends, however it ends, and the caller's streams get
    // their state back with the run's failures.
    struct TStreamsOfTheRun {
        TWorkspace& workspace;
        explicit TStreamsOfTheRun(TWorkspace& owner) : workspace(owner) {
            workspace.runOutput_.Bind(*workspace.output_);
            workspace.runInput_.Bind(*workspace.input_);
        }
        ~TStreamsOfTheRun() {
            workspace.runOutput_.flush();
            workspace.runOutput_.Release(*workspace.output_);
            workspace.runInput_.Release(*workspace.input_);
        }
        TStreamsOfTheRun(const TStreamsOfTheRun&) = delete;
        TStreamsOfTheRun& operator=(const TStreamsOfTheRun&) = delete;
    } const streams(*this);
    // The last run's interpreter goes before this run makes its own.
    DiscardInterpreter();
    // The limits hold for this run only, on this thread only; so does the
    // token that may stop it.
    const TRunLimitsScope limitsScope(limits_.evaluationSteps, limits_.stringLength);
    const TCancelToken::TScope cancelScope(&cancel_);

    // 3. The interpreter; kept until the next run begins, and as long as
    //    a texture draws with one of its functions.
    interpreter_ = std::shared_ptr<TInterpreter>(new TInterpreter(limits_.memoryBytes),
                                                 &TInterpreter::Destroy);
    TInterpreter& run = *interpreter_;
    const TValueIdentities::TScope identities(run.identities);
    const TMemoryBudget::TScope memory(run.account);
    run.self = interpreter_;
    run.file = argv[1];
    TTokenizer tokenizer(source, &run.tokenTable);

    // 4. Classes scripts declare variables of.
    run.registry.SetPrototype("System", std::make_unique<System>(runOutput_, runInput_));
    run.registry.SetPrototype("Formatter", std::make_unique<Formatter>());
    run.registry.SetPrototype("Vector", std::make_unique<Vector>());

    // 5. Objects answering plain calls, the last added asked first. Making
    //    the texture object empties the texture table for this run.
    run.globals.Add(std::make_unique<System>(runOutput_, runInput_));
    run.globals.Add(std::make_unique<Argument>(argc, argv));
    run.globals.Add(std::make_unique<Math>(randomState_));
    run.globals.Add(std::make_unique<TMyMathObject>(textures_, &run));

    // 6. Parse: the globals are declared and the functions bound.
    // Reports name the script as the runner got it.
    const char* file = argv[1];
    const TCallTrace& trace = run.symbols.GetTrace();
    // A run the token stopped is not reported: whoever stopped it knows.
    // It counts as stopped however it ended, since a try may have caught
    // the error of the step that saw the request.
    try {
        run.parser.Parse(tokenizer);
    } catch (const TScriptException& error) {
        if (cancel_.Requested()) {
            return Cancelled();
        }
        // The report line keeps the tokenizer's line, as it always has.
        Report(std::to_string(tokenizer.GetLineNumber()) + ": ", kParseErrorText, error.message,
               ParseErrorLine(error.line, trace, tokenizer),
               DetailOf(error.detail, trace, file, tokenizer, true));
        return {TRunEnd::ParseError, 1};
    } catch (const std::exception& error) {
        if (cancel_.Requested()) {
            return Cancelled();
        }
        Report(std::to_string(tokenizer.GetLineNumber()) + ": ", kParseErrorText, MessageOf(error),
               ParseErrorLine(0, trace, tokenizer), DetailOf({}, trace, file, tokenizer, true));
        return {TRunEnd::ParseError, 1};
    }
    if (cancel_.Requested()) {
        return Cancelled();
    }

    // 7. and 8. Run main; its value must be an integer. Whatever texts its
    //    frames still hold afterwards go, so that the renders of its
    //    textures have the memory budget without them.
    struct TFramesLetGo {
        TFrameStack& frames;
        ~TFramesLetGo() { frames.ReleaseTexts(); }
    } const framesLetGo{run.symbols.GetFrames()};
    try {
        TValue result(0);
        result = run.parser.Call("main");
        if (cancel_.Requested()) {
            return Cancelled();
        }
        return Complete(result.GetInteger());
    } catch (const TScriptException& error) {
        if (cancel_.Requested()) {
            return Cancelled();
        }
        Report({}, kRunErrorText, error.message, trace.InnermostLine(),
               DetailOf(error.detail, trace, file, tokenizer, false));
    } catch (const std::exception& error) {
        if (cancel_.Requested()) {
            return Cancelled();
        }
        Report({}, kRunErrorText, MessageOf(error), trace.InnermostLine(),
               DetailOf({}, trace, file, tokenizer, false));
    }
    return {TRunEnd::RunError, 1};
}

TRunOutcome TWorkspace::RunFile(int argc, char** argv) {
    const TReportSink& reports = Reports();
    // 1. Usage.
    if (argc < 2 || argv == nullptr || argv[1] == nullptr) {
        const char* program = argc >= 1 && argv != nullptr && argv[0] != nullptr ? argv[0] : "";
        reports.WriteLine(std::string("Usage: ") + program + " SourceFileName");
        report_ = TRunReport{};
        return {TRunEnd::Usage, 0};
    }
    // 2. The source. Nothing else is made if it cannot be read: the texture
    //    table and the last run's interpreter stay as they were.
    const char* fileName = argv[1];
    std::ifstream source;
    if (!IsFolder(fileName)) {
        source.open(fileName);
    }
    if (!source.is_open() || !source.good()) {
        reports.WriteLine(std::string("ERROR: unable to open ") + fileName);
        report_ = TRunReport{std::string("unable to open ") + fileName, 0, {}};
        return {TRunEnd::CannotOpen, 0};
    }
    return RunOpenSource(source, argc, argv);
}

void TWorkspace::Reset() {
    // As in the destructor: what a script made may be nested deep.
    RunOnLargeStack(StackBytes(), [this] {
        textures_.Restart();
        DiscardInterpreter();
    });
    randomState_ = TRandomState{};
    report_ = TRunReport{};
}

TRunOutcome TWorkspace::Run(int argc, char** argv) {
    TRunOutcome outcome;
    RunOnLargeStack(StackBytes(), [&] { outcome = RunFile(argc, argv); });
    return outcome;
}

TRunOutcome TWorkspace::RunSource(std::istream& source, int argc, char** argv) {
    TRunOutcome outcome;
    RunOnLargeStack(StackBytes(), [&] { outcome = RunOpenSource(source, argc, argv); });
    return outcome;
}

}  // namespace pelmar
