#include "fuzz/FuzzHarness.h"

#include <algorithm>
#include <cstddef>
#include <istream>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string_view>
#include <vector>

#include "platform/TMessageBox.h"
#include "script/core/TScriptException.h"
#include "script/core/TSymbolTable.h"
#include "script/front/TToken.h"
#include "script/front/TTokenTable.h"
#include "script/front/TTokenizer.h"
#include "script/statements/TExecutionForm.h"
#include "texture/RenderTexture.h"
#include "texture/TTextureModel.h"
#include "texture/TTextureTable.h"
#include "workspace/TWorkspace.h"

namespace pelmar {

namespace fuzz {
namespace {

// The fuzzer's bytes as the text a script source or a tokenizer reads; the
// bytes are taken as they are, NULs and all. Copied element by element: an
// empty input may come with no data pointer at all.
std::string TextOf(std::span<const std::uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// What a run wrote to one stream: so many bytes, with this digest (64-bit
// FNV-1a), and the first of them as they were. A fuzzed run may write
// gigabytes: only the digest covers them all.
struct TWritten {
    static constexpr std::size_t kKept = 4096;

    std::uint64_t digest = 14695981039346656037ull;
    std::uint64_t count = 0;
    std::string first;  // the first kKept bytes

    void Add(const char* bytes, std::size_t size) {
        for (std::size_t n = 0; n < size; ++n) {
            digest = (digest ^ static_cast<unsigned char>(bytes[n])) * 1099511628211ull;
        }
        count += size;
        if (first.size() < kKept) {
            first.append(bytes, std::min(size, kKept - first.size()));
        }
    }
    friend bool operator==(const TWritten&, const TWritten&) = default;
};

// A stream buffer that keeps what is written as a TWritten.
class TDigestBuffer final : public std::streambuf {
public:
    TWritten written;

protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            const char byte = traits_type::to_char_type(c);
            written.Add(&byte, 1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        written.Add(bytes, static_cast<std::size_t>(count));
        return count;
    }
};

// Message boxes that nobody sees, kept as a TWritten.
class TDigestMessageBox final : public TMessageBoxHandler {
public:
    TWritten written;

    void Show(const std::string& caption, const std::string& text) override {
        written.Add(caption.data(), caption.size());
        written.Add("\n", 1);
        written.Add(text.data(), text.size());
        written.Add("\n", 1);
    }
};

// A workspace whose output, reports and message boxes nobody sees (each
// kept as a TWritten), whose input is empty, whose runs are bounded by the
// harness's limits. One for every input gives every run the same start
// (zoom, building state), so that an input does the same whatever ran
// before it.
class TQuietWorkspace final {
public:
    TQuietWorkspace() : output(&printed), errors(&reported), input(&empty) {
        workspace.SetOutput(output);
        workspace.SetInput(input);
        workspace.SetReports(TReportSink(boxes, errors));
        workspace.SetLimits(TRunLimits{kStepBudget, kStringLength, kStackBytes});
    }
    TQuietWorkspace(const TQuietWorkspace&) = delete;
    TQuietWorkspace& operator=(const TQuietWorkspace&) = delete;

    TDigestBuffer printed;    // what the runs write
    TDigestBuffer reported;   // their report lines
    TDigestMessageBox boxes;  // their message boxes

private:
    std::stringbuf empty;  // what the runs read
    std::ostream output;   // over printed
    std::ostream errors;   // over reported
    std::istream input;    // over empty

public:
    TWorkspace workspace;  // made after and destroyed before the sinks above
};

// The evaluator chosen while the scope lives (see GetEvaluator); the one
// found before after it. The fuzz targets run one input at a time.
class TEvaluatorScope final {
public:
    explicit TEvaluatorScope(TEvaluator evaluator) : saved(GetEvaluator()) {
        SetEvaluator(evaluator);
    }
    ~TEvaluatorScope() { SetEvaluator(saved); }
    TEvaluatorScope(const TEvaluatorScope&) = delete;
    TEvaluatorScope& operator=(const TEvaluatorScope&) = delete;

private:
    TEvaluator saved;
};

// The kind of a token as a number, for comparisons.
int KindOf(const TToken& token) {
    if (token.IsKeyword()) {
        return 0;
    }
    if (token.IsIdentifier()) {
        return 1;
    }
    if (token.IsInteger()) {
        return 2;
    }
    if (token.IsFloating()) {
        return 3;
    }
    if (token.IsSeparator()) {
        return 4;
    }
    if (token.IsOperator()) {
        return 5;
    }
    if (token.IsQuote()) {
        return 6;
    }
    return 7;
}

// The token's value conversions, as the parsers use them; their errors are
// part of the language.
void ConvertToken(const TToken& token) {
    try {
        if (token.IsInteger()) {
            (void)token.AsInteger();
        } else if (token.IsFloating()) {
            (void)token.AsFloating();
        } else if (token.IsQuote()) {
            (void)token.AsString();
        }
    } catch (const TScriptException&) {
    }
}

// One run of the script in the bytes, quiet and with the step budget.
TRunOutcome RunQuietly(TWorkspace& workspace, std::span<const std::uint8_t> bytes) {
    std::istringstream source(TextOf(bytes));
    std::string program = "pelmar-fuzz";
    std::string script = "fuzz.inc";
    char* arguments[] = {program.data(), script.data(), nullptr};
    return workspace.RunSource(source, 2, arguments);
}

// The noise evaluations per pixel the renderer makes for the entry.
std::int64_t NoisePerPixel(const TTextureEntry& entry) {
    constexpr std::int64_t kGraniteNoise = 6;
    // The 27 cells cost about as much as a few noise evaluations.
    constexpr std::int64_t kCellsNoise = 4;
    std::int64_t total = 0;
    for (const TTextureLayer& layer : entry.layers) {
        if (layer.pigments.empty()) {
            continue;
        }
        const TPatternState& pattern = layer.pigments.front().pattern;
        switch (pattern.kind) {
            case TPatternKind::PatternGranite:
                total += kGraniteNoise;
                break;
            case TPatternKind::PatternMarble:
            case TPatternKind::PatternFbm:
            case TPatternKind::PatternRidged:
            case TPatternKind::PatternBillow:
            case TPatternKind::PatternWood:
            case TPatternKind::PatternWaves:
                total += std::max<std::int64_t>(pattern.octaves, 1);
                break;
            case TPatternKind::PatternCells:
                total += kCellsNoise;
                break;
            default:
                break;
        }
        if (total > kMaxNoisePerPixel) {
            break;
        }
    }
    return total;
}

// The first pixel where the two frames differ, as a text.
std::string Difference(const std::vector<std::uint32_t>& fast,
                       const std::vector<std::uint32_t>& reference, const std::string& name,
                       int frame) {
    for (std::size_t i = 0; i < fast.size(); ++i) {
        if (fast[i] != reference[i]) {
            std::ostringstream text;
            text << "texture '" << name << "', frame " << frame << ", pixel " << i
                 << ": fast renderer " << std::hex << fast[i] << ", reference " << reference[i];
            return text.str();
        }
    }
    return {};
}

}  // namespace

std::string ParseBytesInLinearTime(std::span<const std::uint8_t> bytes) {
    TQuietWorkspace quiet;
    quiet.workspace.SetLimits(TRunLimits{kParseStepBudget, kStringLength, kStackBytes});
    const TEvaluatorScope form(TEvaluator::ExecutionForm);
    // The run executes on a thread of its own: the process's time counts it.
    const std::clock_t begin = std::clock();
    (void)RunQuietly(quiet.workspace, bytes);
    const double seconds = static_cast<double>(std::clock() - begin) / CLOCKS_PER_SEC;
    const double budget = kParseSeconds + kParseSecondsPerByte * static_cast<double>(bytes.size());
    if (seconds > budget) {
        std::ostringstream text;
        text << "parsing " << bytes.size() << " bytes took " << seconds << " s of processor time, "
             << "more than the " << budget << " s that linear parsing takes at the most";
        return text.str();
    }
    return {};
}

std::string TokenizeBytes(std::span<const std::uint8_t> bytes) {
    const std::string text = TextOf(bytes);
    const TScriptTokenTable table;

    // 1. Every token once, straight through.
    std::vector<TToken> tokens;
    {
        std::istringstream source(text);
        TTokenizer tokenizer(source, &table);
        int line = tokenizer.GetLineNumber();
        for (;;) {
            TToken token = tokenizer.GetToken();
            if (tokenizer.GetLineNumber() < line) {
                return "the line number went back";
            }
            line = tokenizer.GetLineNumber();
            if (token.IsEnd()) {
                break;
            }
            if (tokens.size() > text.size()) {
                return "more tokens than bytes";
            }
            ConvertToken(token);
            tokens.push_back(std::move(token));
        }
        if (!tokenizer.GetToken().IsEnd()) {
            return "a token after the end";
        }
    }

    // 2. Again, looking ahead and giving tokens back on the way, as the
    //    parsers do: the same tokens must come in the same order.
    std::istringstream source(text);
    TTokenizer tokenizer(source, &table);
    for (std::size_t i = 0; i <= tokens.size(); ++i) {
        const int ahead = static_cast<int>(i % 3) + 1;
        const TToken peeked = tokenizer.PeekToken(ahead);
        const std::size_t peekedIndex = i + static_cast<std::size_t>(ahead) - 1;
        const bool peekedEnd = peekedIndex >= tokens.size();
        if (peeked.IsEnd() != peekedEnd ||
            (!peekedEnd && (peeked.GetText() != tokens[peekedIndex].GetText() ||
                            KindOf(peeked) != KindOf(tokens[peekedIndex])))) {
            return "a token looked ahead at differs from the token read";
        }
        TToken token = tokenizer.GetToken();
        if (i % 2 == 1) {
            tokenizer.UngetToken(token);
            token = tokenizer.GetToken();
        }
        if (i == tokens.size()) {
            if (!token.IsEnd()) {
                return "a token after the end";
            }
        } else if (token.GetText() != tokens[i].GetText() || KindOf(token) != KindOf(tokens[i])) {
            return "a token read after a look-ahead differs from the token read";
        }
    }
    return {};
}

namespace {

// RunScriptBytes with one evaluator, on a workspace of the caller's.
std::string RunScriptBytesOn(TWorkspace& workspace, std::span<const std::uint8_t> bytes,
                             TRunOutcome& outcome) {
    outcome = RunQuietly(workspace, bytes);
    switch (outcome.end) {
        case TRunEnd::ParseError:
        case TRunEnd::RunError:
            return outcome.value == 1 ? std::string() : "a failed run whose result is not 1";
        case TRunEnd::Completed:
            return {};
        case TRunEnd::Usage:
        case TRunEnd::CannotOpen:
        case TRunEnd::Cancelled:  // nothing cancels these runs
            break;
    }
    return "a run from memory ended as if it had no source";
}

// What a run did, as far as it shows.
struct TRunTrace {
    TRunOutcome outcome;
    TWritten printed;
    TWritten reported;
    TWritten boxes;
    // Whether a call met the depth limit, which the parse tree's evaluator
    // meets earlier on a small stack: its recursion takes the machine's
    // stack, the execution form's does not.
    bool tooDeep = false;
};

TRunTrace RunWith(TEvaluator evaluator, std::span<const std::uint8_t> bytes, std::string& failure) {
    const TEvaluatorScope scope(evaluator);
    TQuietWorkspace quiet;
    TRunTrace run;
    const std::uint64_t reached = TCallDepth::TimesReached();
    failure = RunScriptBytesOn(quiet.workspace, bytes, run.outcome);
    run.tooDeep = TCallDepth::TimesReached() != reached;
    run.printed = quiet.printed.written;
    run.reported = quiet.reported.written;
    run.boxes = quiet.boxes.written;
    return run;
}

}  // namespace

std::string RunScriptBytes(std::span<const std::uint8_t> bytes) {
    std::string failure;
    const TRunTrace form = RunWith(TEvaluator::ExecutionForm, bytes, failure);
    if (!failure.empty()) {
        return failure;
    }
    const TRunTrace tree = RunWith(TEvaluator::Tree, bytes, failure);
    if (!failure.empty()) {
        return failure + " (with the parse tree's evaluator)";
    }
    if (form.tooDeep || tree.tooDeep) {
        return {};
    }
    if (form.outcome.end != tree.outcome.end || form.outcome.value != tree.outcome.value) {
        return "the evaluators end the run differently";
    }
    if (form.printed != tree.printed) {
        return "the evaluators print differently";
    }
    if (form.reported != tree.reported || form.boxes != tree.boxes) {
        return "the evaluators report differently:\n" + form.reported.first + "\n--- tree:\n" +
               tree.reported.first;
    }
    return {};
}

std::string RenderScriptBytes(std::span<const std::uint8_t> bytes) {
    TQuietWorkspace quiet;
    TRunOutcome outcome;
    if (std::string failure = RunScriptBytesOn(quiet.workspace, bytes, outcome); !failure.empty()) {
        return failure;
    }
    TTextureModel& textures = quiet.workspace.Textures();
    const TTextureTable& table = textures.Table();
    const double z = textures.Zoom();
    const auto pixels = static_cast<std::size_t>(kFrameSide) * static_cast<std::size_t>(kFrameSide);
    std::string failure;
    std::size_t rendered = 0;
    for (std::size_t index = 0; index < table.Count() && rendered < kMaxTexturesRendered; ++index) {
        const TTextureEntry& entry = table.Entry(index);
        if (NoisePerPixel(entry) > kMaxNoisePerPixel) {
            continue;
        }
        ++rendered;
        // As the render tool draws frames: centred, each one zoom step deeper.
        double depth = 0.0;
        for (int frame = 0; frame < kFramesPerTexture && failure.empty(); ++frame) {
            const TVector3 start{-(kFrameSide / 2) * z, -(kFrameSide / 2) * z, depth};
            depth += z;
            // A bad pattern kind leaves a frame untouched: both start alike.
            std::vector<std::uint32_t> fast(pixels, 0xA5A5A5u);
            std::vector<std::uint32_t> reference(pixels, 0xA5A5A5u);
            RenderTexture(start, TVector3{z, 0.0, 0.0}, TVector3{0.0, z, 0.0}, entry, fast,
                          kFrameSide, kFrameSide, textures.Warnings());
            RenderTextureReference(start, TVector3{z, 0.0, 0.0}, TVector3{0.0, z, 0.0}, entry,
                                   reference, kFrameSide, kFrameSide, textures.Warnings());
            failure = Difference(fast, reference, entry.name, frame);
        }
        if (!failure.empty()) {
            break;
        }
    }
    return failure;
}

}  // namespace fuzz

}  // namespace pelmar
