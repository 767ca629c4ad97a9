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
#include "script/front/TToken.h"
#include "script/front/TTokenTable.h"
#include "script/front/TTokenizer.h"
#include "texture/RenderTexture.h"
#include "texture/TTextureModel.h"
#include "texture/TTextureTable.h"
#include "workspace/TWorkspace.h"

namespace fuzz {
namespace {

// The fuzzer's bytes as the text a script source or a tokenizer reads; the
// bytes are taken as they are, NULs and all. Copied element by element: an
// empty input may come with no data pointer at all.
std::string TextOf(std::span<const std::uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A stream buffer that takes every character and keeps none.
class TDiscardBuffer final : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

// Message boxes that nobody sees.
class TDiscardMessageBox final : public TMessageBoxHandler {
public:
    void Show(const std::string&, const std::string&) override {}
};

// A workspace that keeps nothing a run writes: its output and reports
// discarded, its input empty, its message boxes discarded; its runs bounded
// by the harness's limits. One for every input gives every run the same
// start (zoom, building state), so that an input does the same whatever ran
// before it.
class TQuietWorkspace final {
public:
    TQuietWorkspace() : discarding(&discard), input(&empty) {
        workspace.SetOutput(discarding);
        workspace.SetInput(input);
        workspace.SetReports(TReportSink(discardBoxes, discarding));
        workspace.SetLimits(TRunLimits{kStepBudget, kStringLength, kStackBytes});
    }
    TQuietWorkspace(const TQuietWorkspace&) = delete;
    TQuietWorkspace& operator=(const TQuietWorkspace&) = delete;

private:
    TDiscardBuffer discard;           // what the run writes
    std::stringbuf empty;             // what the run reads
    std::ostream discarding;          // over discard
    std::istream input;               // over empty
    TDiscardMessageBox discardBoxes;  // the run's message boxes

public:
    TWorkspace workspace;  // made after and destroyed before the sinks above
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

// RunScriptBytes on a workspace of the caller's.
std::string RunScriptBytesOn(TWorkspace& workspace, std::span<const std::uint8_t> bytes) {
    const TRunOutcome outcome = RunQuietly(workspace, bytes);
    switch (outcome.end) {
        case TRunEnd::ParseError:
        case TRunEnd::RunError:
            return outcome.value == 1 ? std::string() : "a failed run whose result is not 1";
        case TRunEnd::Completed:
            return {};
        case TRunEnd::Usage:
        case TRunEnd::CannotOpen:
            break;
    }
    return "a run from memory ended as if it had no source";
}

}  // namespace

std::string RunScriptBytes(std::span<const std::uint8_t> bytes) {
    TQuietWorkspace quiet;
    return RunScriptBytesOn(quiet.workspace, bytes);
}

std::string RenderScriptBytes(std::span<const std::uint8_t> bytes) {
    TQuietWorkspace quiet;
    if (std::string failure = RunScriptBytesOn(quiet.workspace, bytes); !failure.empty()) {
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
