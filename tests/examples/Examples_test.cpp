// The example scripts run as their comments say, and the gallery pictures
// are still what tools/gallery.sh makes of them.
//
// A language example (examples/language/*.inc) runs through pelmar-script
// from the top of the source tree, as its comment shows, with
//   // args: A B C       the words after the script's path
//   // stdin: TEXT       a line of standard input (TEXT and a line feed)
//   // expect: TEXT      the next line of standard output
// and must print exactly the expected lines, nothing on standard error, and
// exit with 0.
//
// A texture example (examples/textures/*.inc) renders through pelmar-render
// at 32 x 32 pixels, with
//   // frame: INDEX NAME  the next frame that pelmar-render lists
// and must list exactly those frames, write each of them, say nothing on
// standard error (a rejected texture or a colour problem shows there) and
// exit with 0.
//
// Every example runs twice: in the execution form, the default, and with the
// parse tree's own evaluator, the reference; the two print the same and
// write the same images, byte for byte.


#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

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
using examples_test::TreeEvaluator;
using examples_test::TScratchFolder;

// What an example's comments ask for.
struct TMarkers {
    std::vector<std::string> arguments;  // after the script's path
    std::string input;                   // standard input
    std::vector<std::string> expected;   // standard output, line by line
    std::vector<std::string> frames;     // "INDEX NAME", one per frame
};

// The text after the marker when the line starts with it; one blank after
// the colon belongs to the marker.
bool TextAfter(const std::string& line, const std::string& marker, std::string& text) {
    if (line.rfind(marker, 0) != 0) {
        return false;
    }
    text = line.substr(marker.size());
    if (!text.empty() && text.front() == ' ') {
        text.erase(0, 1);
    }
    return true;
}

TMarkers ReadMarkers(const fs::path& script) {
    TMarkers markers;
    for (const std::string& line : SplitLines(ReadText(script))) {
        std::string text;
        if (TextAfter(line, "// args:", text)) {
            std::istringstream words(text);
            std::string word;
            while (words >> word) {
                markers.arguments.push_back(word);
            }
        } else if (TextAfter(line, "// stdin:", text)) {
            markers.input += text + "\n";
        } else if (TextAfter(line, "// expect:", text)) {
            markers.expected.push_back(text);
        } else if (TextAfter(line, "// frame:", text)) {
            markers.frames.push_back(text);
        }
    }
    return markers;
}

// The example scripts of one kind, as paths relative to the source tree
// ("examples/language/vector.inc"), sorted.
std::vector<std::string> FindExamples(const std::string& kind) {
    std::vector<std::string> scripts;
    std::error_code error;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(SourceFolder() / "examples" / kind, error)) {
        if (entry.is_regular_file() && entry.path().extension() == ".inc") {
            scripts.push_back(entry.path().lexically_relative(SourceFolder()).generic_string());
        }
    }
    std::sort(scripts.begin(), scripts.end());
    return scripts;
}

std::string TestNameOf(const testing::TestParamInfo<std::string>& info) {
    std::string name = fs::path(info.param).stem().string();
    for (char& c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
            c = '_';
        }
    }
    return name;
}

std::string Numbered(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        text += "  " + std::to_string(n + 1) + ": " + lines[n] + "\n";
    }
    return text.empty() ? "  (nothing)\n" : text;
}

// Every example opens with a comment that says what it shows.
void ExpectOpeningComment(const std::string& script) {
    const std::vector<std::string> lines = SplitLines(ReadText(SourceFolder() / script));
    ASSERT_FALSE(lines.empty()) << script << " is empty";
    EXPECT_EQ(lines.front().rfind("// ", 0), 0U)
        << script << " should open with a comment saying what it shows";
}

class LanguageExample : public testing::TestWithParam<std::string> {};

TEST_P(LanguageExample, PrintsWhatItsCommentsSay) {
    const std::string& script = GetParam();
    ExpectOpeningComment(script);
    const TMarkers markers = ReadMarkers(SourceFolder() / script);
    ASSERT_FALSE(markers.expected.empty()) << script << " has no // expect: lines";

    std::vector<std::string> arguments = {script};
    arguments.insert(arguments.end(), markers.arguments.begin(), markers.arguments.end());
    for (const bool tree : {false, true}) {
        SCOPED_TRACE(tree ? "parse tree" : "execution form");
        const TProgramRun run =
            RunProgram(ScriptTool(), arguments, markers.input, SourceFolder(),
                       tree ? TreeEvaluator() : std::vector<std::pair<std::string, std::string>>{});
        EXPECT_EQ(run.out, markers.expected) << "standard output:\n"
                                             << Numbered(run.out) << "expected:\n"
                                             << Numbered(markers.expected);
        EXPECT_TRUE(run.err.empty()) << "standard error:\n" << Numbered(run.err);
        EXPECT_EQ(run.status, 0) << "exit status";
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, LanguageExample, testing::ValuesIn(FindExamples("language")),
                         TestNameOf);

class TextureExample : public testing::TestWithParam<std::string> {};

TEST_P(TextureExample, RendersTheFramesItsCommentsList) {
    const std::string& script = GetParam();
    ExpectOpeningComment(script);
    const TMarkers markers = ReadMarkers(SourceFolder() / script);
    ASSERT_FALSE(markers.frames.empty()) << script << " has no // frame: lines";

    const TScratchFolder out;
    const TProgramRun run = RunProgram(
        RenderTool(), {"--out", out.Path().string(), "--size", "32x32", script}, "", SourceFolder());
    EXPECT_EQ(run.status, 0) << "exit status";
    EXPECT_TRUE(run.err.empty()) << "standard error:\n" << Numbered(run.err);

    // Each listed line is "FILE INDEX NAME"; the file must exist.
    std::vector<std::string> frames;
    for (const std::string& line : run.out) {
        const std::size_t blank = line.find(' ');
        ASSERT_NE(blank, std::string::npos) << "unexpected line: " << line;
        EXPECT_TRUE(fs::is_regular_file(line.substr(0, blank))) << line;
        frames.push_back(line.substr(blank + 1));
    }
    EXPECT_EQ(frames, markers.frames) << "frames listed:\n"
                                      << Numbered(frames) << "expected:\n"
                                      << Numbered(markers.frames);

    // The reference evaluator builds the same textures.
    const TScratchFolder treeOut;
    const TProgramRun tree = RunProgram(
        RenderTool(), {"--out", treeOut.Path().string(), "--size", "32x32", script}, "",
        SourceFolder(), TreeEvaluator());
    EXPECT_EQ(tree.status, run.status) << "exit status with the tree's evaluator";
    EXPECT_EQ(tree.err, run.err) << "standard error with the tree's evaluator";
    ASSERT_EQ(tree.out.size(), run.out.size()) << "frames listed with the tree's evaluator";
    for (std::size_t n = 0; n < run.out.size(); ++n) {
        const std::string file = run.out[n].substr(0, run.out[n].find(' '));
        const fs::path treeFile = treeOut.Path() / fs::path(file).filename();
        EXPECT_EQ(tree.out[n], treeFile.string() + run.out[n].substr(file.size()));
        EXPECT_EQ(ReadText(treeFile), ReadText(file)) << file << " differs with the tree's evaluator";
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, TextureExample, testing::ValuesIn(FindExamples("textures")),
                         TestNameOf);

TEST(ExamplesFolder, HoldsBothKindsOfExample) {
    // The guide and the README point at these; an empty folder would make
    // the data-driven tests above pass vacuously.
    EXPECT_GE(FindExamples("language").size(), 4U);
    EXPECT_GE(FindExamples("textures").size(), 4U);
}

std::vector<std::string> PicturesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".png") {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

constexpr const char* StaleGallery =
    "docs/gallery is out of step with examples/textures: run tools/gallery.sh "
    "(with a built pelmar-render) and commit the pictures.";

TEST(Gallery, MatchesTheExamplesPixelForPixel) {
    const TScratchFolder fresh;
    const TProgramRun run = RunProgram("/bin/bash",
                                       {(SourceFolder() / "tools" / "gallery.sh").string(),
                                        fresh.Path().string()},
                                       "", SourceFolder(), {{"PELMAR_RENDER", RenderTool().string()}});
    ASSERT_EQ(run.status, 0) << "tools/gallery.sh failed:\n" << Numbered(run.err);

    const fs::path committed = SourceFolder() / "docs" / "gallery";
    const std::vector<std::string> names = PicturesIn(fresh.Path());
    ASSERT_FALSE(names.empty());
    ASSERT_EQ(PicturesIn(committed), names) << StaleGallery;
    for (const std::string& name : names) {
        const test_support::TPngPicture want = test_support::ReadPng(fresh.Path() / name);
        const test_support::TPngPicture have = test_support::ReadPng(committed / name);
        ASSERT_TRUE(want.read) << name;
        ASSERT_TRUE(have.read) << name << " cannot be read. " << StaleGallery;
        EXPECT_EQ(have.width, 128U) << name;
        EXPECT_EQ(have.height, 128U) << name;
        EXPECT_TRUE(have.width == want.width && have.height == want.height && have.rgb == want.rgb)
            << name << " differs. " << StaleGallery;
    }
}

TEST(Gallery, EveryPictureAndExampleAppearsInTheReadme) {
    const std::string readme = ReadText(SourceFolder() / "README.md");
    ASSERT_FALSE(readme.empty());
    for (const std::string& name : PicturesIn(SourceFolder() / "docs" / "gallery")) {
        EXPECT_NE(readme.find("docs/gallery/" + name), std::string::npos)
            << "README.md does not show docs/gallery/" << name;
    }
    for (const char* kind : {"language", "textures"}) {
        for (const std::string& script : FindExamples(kind)) {
            EXPECT_NE(readme.find(script), std::string::npos) << "README.md does not name " << script;
        }
    }
}

}  // namespace

}  // namespace pelmar
