#include "app/ScriptFile.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace pelmar {

namespace {

namespace fs = std::filesystem;

// A scratch file of the test's own, removed again at the end.
class TScratchFile final {
public:
    explicit TScratchFile(const std::string& text)
        : path_(fs::temp_directory_path() /
                ("pelmar-scriptfile-" + std::to_string(getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~TScratchFile() {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    TScratchFile(const TScratchFile&) = delete;
    TScratchFile& operator=(const TScratchFile&) = delete;

    [[nodiscard]] std::string Path() const { return path_.string(); }

private:
    fs::path path_;
};

// The whole file comes back as it is, over many reads; a NUL byte makes a
// binary file only within the first 64 KiB; a file larger than the limit is
// refused, and nothing is kept of a file that is refused.
TEST(ScriptFile, ReadsTheWholeFileAndChecksItOnTheWay) {
    constexpr std::size_t kProbe = std::size_t{64} << 10;
    const std::string lines = [] {
        std::string text;
        for (int n = 0; text.size() < 300'000; ++n) {
            text += "// line " + std::to_string(n) + "\r\n";
        }
        return text;
    }();
    const struct {
        const char* what;
        std::string text;
        std::size_t maxBytes;
        std::string problem;  // after "PATH: "; empty when the file is read
    } cases[] = {
        {"many blocks", lines, MaxScriptBytes, ""},
        {"empty", "", MaxScriptBytes, ""},
        {"NUL past the probe", std::string(kProbe, ' ') + '\0', MaxScriptBytes, ""},
        {"NUL at the probe's end", std::string(kProbe - 1, ' ') + '\0', MaxScriptBytes,
         "is a binary file, not a script"},
        {"exactly the limit", std::string(100, 'x'), 100, ""},
        {"a byte over the limit", std::string(101, 'x'), 100,
         "is too large for a script (more than 100 bytes)"},
        {"over a limit in MiB", std::string((std::size_t{1} << 20) + 1, 'x'), std::size_t{1} << 20,
         "is too large for a script (more than 1 MiB)"},
    };
    for (const auto& c : cases) {
        const TScratchFile file(c.text);
        std::string text = "left over";
        const std::string problem = ReadScript(file.Path(), text, c.maxBytes);
        if (c.problem.empty()) {
            EXPECT_EQ(problem, "") << c.what;
            EXPECT_TRUE(text == c.text) << c.what << ": " << text.size() << " bytes read";
        } else {
            EXPECT_EQ(problem, file.Path() + ": " + c.problem) << c.what;
            EXPECT_EQ(text, "") << c.what;
        }
    }
}

}  // namespace

}  // namespace pelmar
