#include "app/RunScript.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "app/RunStackBytes.h"
#include "platform/Stack.h"
#include "platform/TMessageBox.h"
#include "script/core/TCallTrace.h"
#include "script/core/TClassRegistry.h"
#include "script/core/TExpressionParser.h"
#include "script/core/TGlobalFunctionList.h"
#include "script/core/TNameTable.h"
#include "script/core/TOperatorTable.h"
#include "script/core/TRunLimitsScope.h"
#include "script/core/TScriptException.h"
#include "script/core/TSymbolTable.h"
#include "script/core/TValue.h"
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
#include "texture/TMyMathObject.h"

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

// The report's lines below: the message, then the box, then the details
// the box shows under its text.
void ReportParseError(int lineNumber, const std::string& message, const std::string& detail) {
    std::cerr << "ERROR: " << lineNumber << ": " << message << '\n' << std::flush;
    ShowMessageBox(kMessageBoxCaption, kParseErrorText + message, detail);
}

void ReportRunError(const std::string& message, const std::string& detail) {
    std::cerr << "ERROR: " << message << '\n' << std::flush;
    ShowMessageBox(kMessageBoxCaption, kRunErrorText + message, detail);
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
// hint of ParseHint instead. Whatever cannot be made for lack of memory is
// left out: the report itself must still be given.
std::string DetailOf(const std::string& errorDetail, const TCallTrace& trace, const char* file,
                     const TTokenizer* parsing) {
    try {
        std::string detail = errorDetail;
        if (trace.Depth() != 0) {
            detail += trace.Format(file);
        } else if (parsing != nullptr) {
            detail += ParseHint(*parsing);
        }
        return detail;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// A folder opens like a file on this platform but reads as nothing; it is
// refused like a file that cannot be opened.
bool IsFolder(const char* path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// The state of Math's generator, kept for as long as the process runs, so
// that each run's rand() continues the sequence the previous run left.
// FIXME: runs on two threads at once draw from this one state.
TRandomState& ProcessRandomState() {
    static TRandomState state;
    return state;
}

// The run from step 3 on, over an open source, on the thread it is called on.
TRunOutcome RunSource(TTextureModel& textures, std::istream& source, int argc, char** argv,
                      const TRunLimits& limits) {
    // The limits hold for this run only, on this thread only; whatever runs
    // next has the defaults unless it sets its own.
    const TRunLimitsScope limitsScope(limits.evaluationSteps, limits.stringLength);
    // 3. The interpreter, in this order; destroyed in the reverse order when
    //    the run returns, except that the registry first deletes the objects
    //    the script made.
    TNameTable names;
    TClassRegistry registry;
    TGlobalFunctionList globals;
    TScriptTokenTable tokenTable;
    TScriptOperatorTable operators;
    TStandardStatementFactory statementFactory;
    TTokenizer tokenizer(source, &tokenTable);
    TSymbolTable symbols(names, &registry, &globals);
    TExpressionParser expressions(&operators);
    TStatementParser statements(statementFactory, expressions);
    TScriptParser parser(symbols, statements);
    struct TInstanceGuard {
        TClassRegistry& registry;
        ~TInstanceGuard() { registry.DeleteInstances(); }
    } instances{registry};

    // 4. Classes scripts declare variables of.
    registry.SetPrototype("System", std::make_unique<System>(std::cout, std::cin));
    registry.SetPrototype("Formatter", std::make_unique<Formatter>());
    registry.SetPrototype("Vector", std::make_unique<Vector>());

    // 5. Objects answering plain calls, the last added asked first. Making
    //    the texture object empties the texture table for this run.
    globals.Add(std::make_unique<System>(std::cout, std::cin));
    globals.Add(std::make_unique<Argument>(argc, argv));
    globals.Add(std::make_unique<Math>(ProcessRandomState()));
    globals.Add(std::make_unique<TMyMathObject>(textures));

    // 6. Parse: the globals are declared and the functions bound.
    // Reports name the script as the runner got it.
    const char* file = argv[1];
    try {
        parser.Parse(tokenizer);
    } catch (const TScriptException& error) {
        ReportParseError(tokenizer.GetLineNumber(), error.message,
                         DetailOf(error.detail, symbols.GetTrace(), file, &tokenizer));
        return {TRunEnd::ParseError, 1};
    } catch (const std::exception& error) {
        ReportParseError(tokenizer.GetLineNumber(), MessageOf(error),
                         DetailOf({}, symbols.GetTrace(), file, &tokenizer));
        return {TRunEnd::ParseError, 1};
    }

    // 7. and 8. Run main; its value must be an integer.
    try {
        TValue result(0);
        result = parser.Call("main");
        return {TRunEnd::Completed, result.GetInteger()};
    } catch (const TScriptException& error) {
        ReportRunError(error.message, DetailOf(error.detail, symbols.GetTrace(), file, nullptr));
    } catch (const std::exception& error) {
        ReportRunError(MessageOf(error), DetailOf({}, symbols.GetTrace(), file, nullptr));
    }
    return {TRunEnd::RunError, 1};
}

// The whole run, on the thread it is called on.
TRunOutcome Run(TTextureModel& textures, int argc, char** argv) {
    // 1. Usage.
    if (argc < 2 || argv == nullptr || argv[1] == nullptr) {
        const char* program = argc >= 1 && argv != nullptr && argv[0] != nullptr ? argv[0] : "";
        std::cerr << "Usage: " << program << " SourceFileName" << '\n' << std::flush;
        return {TRunEnd::Usage, 0};
    }
    // 2. The source. Nothing else exists yet if it cannot be read, and the
    //    texture table stays as it was.
    const char* fileName = argv[1];
    std::ifstream source;
    if (!IsFolder(fileName)) {
        source.open(fileName);
    }
    if (!source.is_open() || !source.good()) {
        std::cerr << "ERROR: unable to open " << fileName << '\n' << std::flush;
        return {TRunEnd::CannotOpen, 0};
    }

    return RunSource(textures, source, argc, argv, TRunLimits{});
}

}  // namespace

TRunOutcome RunScriptOutcome(TTextureModel& textures, int argc, char** argv) {
    TRunOutcome outcome;
    RunOnLargeStack(RunStackBytes, [&] { outcome = Run(textures, argc, argv); });
    return outcome;
}

TRunOutcome RunScriptSource(TTextureModel& textures, std::istream& source, int argc, char** argv,
                            const TRunLimits& limits) {
    TRunOutcome outcome;
    const std::size_t stackBytes = limits.stackBytes != 0 ? limits.stackBytes : RunStackBytes;
    RunOnLargeStack(stackBytes, [&] { outcome = RunSource(textures, source, argc, argv, limits); });
    return outcome;
}

int RunScript(TTextureModel& textures, int argc, char** argv) {
    return RunScriptOutcome(textures, argc, argv).value;
}
