#include "texture/TTextureModel.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/TMessageBox.h"
#include "tests/RecordingMessageBox.h"
#include "fixtures/TextureScenes.h"

namespace pelmar {

namespace {

using test_support::TRecordingMessageBox;

// The zoom is kept from run to run, as the viewer's keys and the script's
// zoom() expect; each model has its own.
TEST(TTextureModel, ZoomStartsAtTheDefaultAndOutlivesAReset) {
    TTextureModel model;
    TTextureModel other;
    EXPECT_EQ(model.Zoom(), 0.015);
    model.SetZoom(0.5);
    model.Table().Append(scenes::GraniteScene());
    model.Reset();
    EXPECT_EQ(model.Zoom(), 0.5);
    EXPECT_TRUE(model.Table().IsEmpty());
    EXPECT_EQ(other.Zoom(), 0.015);
}

// Warnings reach the sink the model was given and are counted per model; a plain message through the model's
// sink is not counted. A new sink takes over and the count goes on.
TEST(TTextureModel, WarningsAreCountedAndShownThroughTheModelsOwnSink) {
    TRecordingMessageBox first;
    std::ostringstream firstDetails;
    TTextureModel model{TReportSink(first, firstDetails)};
    TTextureModel other;

    model.ShowWarning("caption", "text", "  detail\n");
    EXPECT_EQ(model.WarningCount(), 1U);
    EXPECT_EQ(other.WarningCount(), 0U);
    EXPECT_EQ(first.shown, (std::vector<std::pair<std::string, std::string>>{{"caption", "text"}}));
    EXPECT_EQ(first.details, std::vector<std::string>{"  detail\n"});
    EXPECT_EQ(firstDetails.str(), "  detail\n");

    TRecordingMessageBox second;
    std::ostringstream secondDetails;
    model.SetReports(TReportSink(second, secondDetails));
    model.ShowWarning("again", "text", "  more\n");
    model.Reports().ShowMessageBox("plain", "not counted");
    model.Reset();
    EXPECT_EQ(model.WarningCount(), 2U);
    EXPECT_EQ(first.shown.size(), 1U);
    EXPECT_EQ(second.shown, (std::vector<std::pair<std::string, std::string>>{
                                {"again", "text"}, {"plain", "not counted"}}));
    EXPECT_EQ(secondDetails.str(), "  more\n");
}

}  // namespace

}  // namespace pelmar
