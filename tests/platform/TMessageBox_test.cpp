#include "platform/TMessageBox.h"

#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <vector>

namespace {

class TRecordingMessageBox final : public TMessageBoxHandler {
public:
    void Show(const std::string& caption, const std::string& text) override {
        shown.emplace_back(caption, text);
    }
    std::vector<std::pair<std::string, std::string>> shown;
};

// Captures std::cerr for the lifetime of the object.
class TCapturedStderr final {
public:
    TCapturedStderr() : previous_(std::cerr.rdbuf(buffer_.rdbuf())) {}
    ~TCapturedStderr() { std::cerr.rdbuf(previous_); }
    std::string Text() const { return buffer_.str(); }

private:
    std::ostringstream buffer_;
    std::streambuf* previous_;
};

TEST(MessageBox, DefaultWritesOneLinePerMessageCaptionFirst) {
    TCapturedStderr captured;
    ShowMessageBox("構文解析", "構文エラー:\nUndefined variable: x");
    ShowMessageBox("色の指定", "色が定義がおかしいです");
    EXPECT_EQ(captured.Text(),
              "構文解析: 構文エラー: Undefined variable: x\n"
              "色の指定: 色が定義がおかしいです\n");
}

TEST(MessageBox, InstalledHandlerReceivesTextsAndIsRestored) {
    TRecordingMessageBox recorder;
    {
        TScopedMessageBoxHandler scope(&recorder);
        ShowMessageBox("Typeの指定", "Typeがおかしいです．");
    }
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_EQ(recorder.shown[0].first, "Typeの指定");
    EXPECT_EQ(recorder.shown[0].second, "Typeがおかしいです．");

    TCapturedStderr captured;
    ShowMessageBox("a", "b");
    EXPECT_EQ(recorder.shown.size(), 1u);
    EXPECT_EQ(captured.Text(), "a: b\n");
}

// Names in reports stay on their line and cannot flood it: control bytes
// are escaped, and a long name is cut between two characters, never inside
// a UTF-8 sequence.
TEST(MessageBox, ReportNameEscapesControlBytesAndCutsLongNames) {
    EXPECT_EQ(ReportName("T_Sky"), "T_Sky");
    EXPECT_EQ(ReportName("a\nb\x7F"), "a\\x0Ab\\x7F");
    EXPECT_EQ(ReportName(std::string(80, 'x')), std::string(80, 'x'));
    EXPECT_EQ(ReportName(std::string(81, 'x')), std::string(80, 'x') + "...");
    // 79 bytes, then a three-byte character across the 80-byte mark.
    EXPECT_EQ(ReportName(std::string(79, 'x') + "色"), std::string(79, 'x') + "...");
}

}  // namespace
