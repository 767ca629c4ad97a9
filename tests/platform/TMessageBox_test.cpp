#include "platform/TMessageBox.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace pelmar {

namespace {

class TRecordingMessageBox final : public TMessageBoxHandler {
public:
    void Show(const std::string& caption, const std::string& text) override {
        shown.push_back({caption, text, {}});
    }
    void ShowWithDetail(const std::string& caption, const std::string& text,
                        const std::string& detail) override {
        shown.push_back({caption, text, detail});
    }
    std::vector<std::vector<std::string>> shown;  // caption, text, detail
};

// Without a handler a sink writes each box as one line on its error stream,
// caption first, line feeds of the text as spaces, the details under it;
// nothing reaches standard error.
TEST(ReportSink, WithoutAHandlerBoxesAreLinesOnTheErrorStream) {
    std::ostringstream errors;
    const TReportSink sink(errors);
    sink.ShowMessageBox("構文解析", "構文エラー:\nUndefined variable: x");
    sink.ShowMessageBox("色の指定", "色が定義がおかしいです", "  texture \"T\" is not defined");
    EXPECT_EQ(errors.str(),
              "構文解析: 構文エラー: Undefined variable: x\n"
              "色の指定: 色が定義がおかしいです\n"
              "  texture \"T\" is not defined\n");
}

// With a handler the box goes to it, the details with it when there are
// any, and the details also reach the error stream; two sinks share nothing.
TEST(ReportSink, AHandlerReceivesTheBoxAndTheDetailsReachTheErrorStream) {
    TRecordingMessageBox first;
    TRecordingMessageBox second;
    std::ostringstream firstErrors;
    std::ostringstream secondErrors;
    const TReportSink one(first, firstErrors);
    const TReportSink two(second, secondErrors);
    one.ShowMessageBox("Typeの指定", "Typeがおかしいです．");
    one.ShowMessageBox("構文解析", "関数エラー:\ndivide by zero.", "  at main (a.inc:1)\n");
    two.ShowMessageBox("a", "b");
    EXPECT_EQ(first.shown, (std::vector<std::vector<std::string>>{
                               {"Typeの指定", "Typeがおかしいです．", ""},
                               {"構文解析", "関数エラー:\ndivide by zero.", "  at main (a.inc:1)\n"}}));
    EXPECT_EQ(firstErrors.str(), "  at main (a.inc:1)\n");
    EXPECT_EQ(second.shown, (std::vector<std::vector<std::string>>{{"a", "b", ""}}));
    EXPECT_EQ(secondErrors.str(), "");
    EXPECT_EQ(&one.Errors(), &firstErrors);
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

}  // namespace pelmar
