// README.md and docs/language.md say only what the programs do.
//
// Every block fenced as ```pelmar in them (indented too, as in a list
// item) is a whole script: it runs through pelmar-script as script.inc, and
// what it prints (standard output, then standard error) must equal the
// ```text block that follows it, less the details of an error report when
// the block shows none; a script block with no text block after it must
// print nothing and exit with 0. The tools'
// exit statuses in README.md are those of their --help, and the README's
// first texture is the example file of that name.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/TextLines.h"
#include "tests/examples/ProgramRun.h"

namespace pelmar {

namespace {

namespace fs = std::filesystem;
using examples_test::ReadText;
using examples_test::RenderTool;
using examples_test::RunProgram;
using examples_test::ScriptTool;
using examples_test::SourceFolder;
using examples_test::SplitLines;
using examples_test::TProgramRun;
using examples_test::TScratchFolder;
using examples_test::Viewer;

// One script block of a document and the output shown after it.
struct TScriptBlock {
    std::string document;             // relative to the source tree
    int line = 0;                     // of the opening fence, counted from 1
    std::string script;               // the block's text
    bool hasOutput = false;           // whether a text block follows
    std::vector<std::string> output;  // its lines
};

// Lets gtest name a failing block by its place.
void PrintTo(const TScriptBlock& block, std::ostream* out) {
    *out << block.document << ":" << block.line;
}

// The indentation of a fence line when the line, less its leading blanks,
// is the fence; npos otherwise. Fences inside list items are indented.
std::size_t FenceIndent(const std::string& line, const std::string& fence) {
    const std::size_t indent = line.find_first_not_of(' ');
    return indent != std::string::npos && line.compare(indent, std::string::npos, fence) == 0
               ? indent
               : std::string::npos;
}

std::vector<TScriptBlock> FindScriptBlocks() {
    std::vector<TScriptBlock> blocks;
    for (const char* document : {"README.md", "docs/language.md"}) {
        const std::vector<std::string> lines = SplitLines(ReadText(SourceFolder() / document));
        std::size_t n = 0;
        // Reads the fenced block whose opening fence, indented by indent, is
        // line n; n ends after the closing fence. The indent is taken off
        // every line of the block.
        const auto readBlock = [&lines, &n](std::size_t indent) {
            const std::string close = std::string(indent, ' ') + "```";
            std::vector<std::string> body;
            for (++n; n < lines.size() && lines[n] != close; ++n) {
                body.push_back(lines[n].substr(std::min(indent, lines[n].size())));
            }
            ++n;
            return body;
        };
        while (n < lines.size()) {
            const std::size_t indent = FenceIndent(lines[n], "```pelmar");
            if (indent == std::string::npos) {
                ++n;
                continue;
            }
            TScriptBlock block;
            block.document = document;
            block.line = static_cast<int>(n) + 1;
            for (const std::string& line : readBlock(indent)) {
                block.script += line + "\n";
            }
            std::size_t next = n;
            while (next < lines.size() && lines[next].empty()) {
                ++next;
            }
            if (next < lines.size() && FenceIndent(lines[next], "```text") == indent) {
                n = next;
                block.hasOutput = true;
                block.output = readBlock(indent);
            }
            blocks.push_back(block);
        }
    }
    return blocks;
}

std::string BlockName(const testing::TestParamInfo<TScriptBlock>& info) {
    std::string name = fs::path(info.param.document).stem().string();
    return name + "_line_" + std::to_string(info.param.line);
}

std::string Numbered(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        text += "  " + std::to_string(n + 1) + ": " + lines[n] + "\n";
    }
    return text.empty() ? "  (nothing)\n" : text;
}

class DocumentScript : public testing::TestWithParam<TScriptBlock> {};

TEST_P(DocumentScript, PrintsWhatTheDocumentShows) {
    const TScriptBlock& block = GetParam();
    const TScratchFolder folder;
    {
        std::ofstream(folder.Path() / "script.inc", std::ios::binary) << block.script;
    }
    const TProgramRun run = RunProgram(ScriptTool(), {"script.inc"}, "", folder.Path());
    // The reference evaluator prints the same.
    const TProgramRun tree =
        RunProgram(ScriptTool(), {"script.inc"}, "", folder.Path(), examples_test::TreeEvaluator());
    EXPECT_EQ(tree.outText, run.outText) << "standard output differs with the tree's evaluator";
    EXPECT_EQ(tree.err, run.err) << "standard error differs with the tree's evaluator";
    EXPECT_EQ(tree.status, run.status) << "exit status differs with the tree's evaluator";
    std::vector<std::string> printed = run.out;
    // A block that shows none of a report's details (a call trace, a hint)
    // is compared without them.
    const std::vector<std::string> err =
        test_support::WithoutUnlistedDetails(run.err, block.output);
    printed.insert(printed.end(), err.begin(), err.end());
    if (block.hasOutput) {
        EXPECT_EQ(printed, block.output) << "printed (standard output, then standard error):\n"
                                         << Numbered(printed) << "the document shows:\n"
                                         << Numbered(block.output);
    } else {
        EXPECT_TRUE(printed.empty()) << "a block without a text block after it must print nothing:\n"
                                     << Numbered(printed);
        EXPECT_EQ(run.status, 0) << "exit status";
    }
}

INSTANTIATE_TEST_SUITE_P(Docs, DocumentScript, testing::ValuesIn(FindScriptBlocks()), BlockName);

TEST(Docs, GuideAndReadmeHaveScriptBlocks) {
    // Guards the data-driven test above against a renamed fence.
    const std::vector<TScriptBlock> blocks = FindScriptBlocks();
    const auto in = [&blocks](const std::string& document) {
        return std::count_if(blocks.begin(), blocks.end(),
                             [&document](const TScriptBlock& b) { return b.document == document; });
    };
    EXPECT_GE(in("README.md"), 1);
    EXPECT_GE(in("docs/language.md"), 20);
}

TEST(Docs, ReadmeFirstTextureIsTheExampleFile) {
    // The README walks through examples/textures/first.inc; its copy must be
    // the file as it stands, up to the frame list at the end.
    std::string example = ReadText(SourceFolder() / "examples" / "textures" / "first.inc");
    const std::size_t trailer = example.find("\n// pelmar-render lists");
    ASSERT_NE(trailer, std::string::npos);
    example.erase(trailer + 1);
    while (example.size() > 1 && example[example.size() - 2] == '\n') {
        example.pop_back();
    }
    const std::string readme = ReadText(SourceFolder() / "README.md");
    EXPECT_NE(readme.find("```pelmar\n" + example + "```\n"), std::string::npos)
        << "README.md should show examples/textures/first.inc as it stands:\n"
        << example;
}

// The tools whose --help the README repeats; the viewer only when built.
std::vector<fs::path> Tools() {
    std::vector<fs::path> tools = {ScriptTool(), RenderTool()};
    if (!Viewer().empty()) {
        tools.push_back(Viewer());
    }
    return tools;
}

// The long options a line of help names: "--" and a lower-case letter,
// then lower-case letters and dashes ("--out", "--help").
std::vector<std::string> LongOptionsIn(const std::string& line) {
    const auto isLower = [](char c) { return c >= 'a' && c <= 'z'; };
    std::vector<std::string> options;
    std::size_t at = 0;
    while ((at = line.find("--", at)) != std::string::npos) {
        std::size_t end = at + 2;
        if (end < line.size() && isLower(line[end])) {
            while (end < line.size() && (isLower(line[end]) || line[end] == '-')) {
                ++end;
            }
            options.push_back(line.substr(at, end - at));
        }
        at = end;
    }
    return options;
}

TEST(Docs, ReadmeRepeatsEachToolsOptionsAndExitStatuses) {
    const std::string readme = ReadText(SourceFolder() / "README.md");
    ASSERT_FALSE(readme.empty());
    const TScratchFolder folder;
    for (const fs::path& tool : Tools()) {
        const std::string name = tool.filename().string();
        const TProgramRun run = RunProgram(tool, {"--help"}, "", folder.Path());
        ASSERT_EQ(run.status, 0) << name << " --help";

        // The exit statuses: from "Exit status:" to the end of the help,
        // quoted in the README exactly as the tool prints them.
        const auto start = std::find(run.out.begin(), run.out.end(), "Exit status:");
        ASSERT_NE(start, run.out.end()) << name << " --help lists no exit statuses";
        std::string statuses;
        for (auto line = start; line != run.out.end() && !line->empty(); ++line) {
            statuses += *line + "\n";
        }
        EXPECT_NE(readme.find(statuses), std::string::npos)
            << "README.md should quote the exit statuses of " << name
            << " exactly as --help prints them:\n"
            << statuses;

        // Every long option the help names.
        for (const std::string& line : run.out) {
            for (const std::string& option : LongOptionsIn(line)) {
                EXPECT_NE(readme.find(option), std::string::npos)
                    << "README.md does not mention " << name << " " << option;
            }
        }
    }
}

}  // namespace

}  // namespace pelmar
