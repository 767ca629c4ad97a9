/*
 * Checks how textures are found by name in a table that keeps them in the order they were
 * appended, and what a model's Reset clears before the next run. Reset empties the table and drops
 * the transform and the half-built textures, while the colour registers, the pattern's numbers and
 * the version stay. The reset tests fill the builder with telling values, reset the model and then
 * look at the same builder again.
 */
#include "texture/TTextureBuilder.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "fixtures/TextureScenes.h"
#include "texture/TTextureModel.h"
#include "texture/TTextureTable.h"

namespace pelmar {

namespace {

using namespace scenes;

TEST(TTextureTable, FindsTheFirstEntryOfANameExactly) {
    TTextureTable table;
    EXPECT_EQ(table.Find("T_Stone1"), nullptr);
    EXPECT_FALSE(table.FindIndex("T_Stone1").has_value());

    table.Append(Entry("T_Marble", {}));
    table.Append(Entry("T_Stone1", {Layer(StonePigment())}));
    // A repeated name is accepted and kept, but lookup stops at the first. This entry has no
    // layers and the one before it has one, so the layer count below tells which was found.
    table.Append(Entry("T_Stone1", {}));
    table.Append(Entry("", {}));

    ASSERT_EQ(table.Count(), 4U);
    EXPECT_EQ(table.FindIndex("T_Stone1"), 1U);
    ASSERT_NE(table.Find("T_Stone1"), nullptr);
    EXPECT_EQ(table.Find("T_Stone1")->layers.size(), 1U);
    EXPECT_EQ(table.FindIndex(""), 3U);
    // Case counts, and a prefix is not enough. An unknown name gives an empty result, whereas an
    // index past the end throws.
    EXPECT_FALSE(table.FindIndex("t_stone1").has_value());
    EXPECT_FALSE(table.FindIndex("T_Stone").has_value());
    EXPECT_EQ(table.EntryName(0), "T_Marble");
    EXPECT_THROW((void)table.Entry(4), std::out_of_range);
    EXPECT_THROW((void)table.EntryName(4), std::out_of_range);

    table.Clear();
    EXPECT_TRUE(table.IsEmpty());
}

// The model's reset at the start of a run: the table emptied, the building
// state reset but for what carries over.
TEST(TTextureBuilder, ResetKeepsRegistersTurbulenceNumbersAndVersion) {
    TTextureModel model;
    // This reference is used again after Reset, which therefore has to work on the builder in
    // place and not put another object there.
    TTextureBuilder& builder = model.Builder();

    model.Table().Append(GraniteScene());
    MatrixScale(builder.transform, 0.5, 0.5, 0.5);
    // Filled by position: kind, turbulence, octaves, lambda, omega. A field added ahead of these
    // would shift the values.
    builder.pattern =
        TPatternState{TPatternKind::PatternMarble, TVector3{0.5, 0.25, 0.125}, 6, 2.0F, 0.5F};
    builder.registers = {Rgb(1, 0, 0), Rgb(0, 0, 1, 0.5F)};
    builder.registerIndex = 2;
    builder.group = Group({{0.0F, 0.5F, Rgb(1, 0, 0), Rgb(0, 0, 1)}});
    builder.colorMap = {builder.group};
    builder.pigments = {StonePigment()};
    builder.layers = {Layer(StonePigment())};
    builder.namedColors = {TNamedColor{"Red", Rgb(1, 0, 0)}};
    builder.colorTableMode = true;
    builder.version = 3.5;
    // A copy, not a reference, so it still holds the old values after Reset has changed the
    // builder.
    const TTextureBuilder before = builder;

    model.Reset();

    EXPECT_TRUE(model.Table().IsEmpty());
    EXPECT_EQ(builder.transform, IdentityMatrix());
    // The kind goes while the numbers beside it in the same struct stay, so Reset cannot simply
    // assign a fresh TPatternState.
    EXPECT_EQ(builder.pattern.kind, TPatternKind::PatternNone);
    EXPECT_TRUE(builder.group.entries.empty());
    EXPECT_TRUE(builder.colorMap.empty());
    EXPECT_TRUE(builder.pigments.empty());
    EXPECT_TRUE(builder.layers.empty());
    EXPECT_TRUE(builder.namedColors.empty());
    EXPECT_FALSE(builder.colorTableMode);

    EXPECT_EQ(builder.registers, before.registers);
    EXPECT_EQ(builder.registerIndex, 2);
    EXPECT_EQ(builder.pattern.turbulence, before.pattern.turbulence);
    EXPECT_EQ(builder.pattern.octaves, 6);
    EXPECT_EQ(builder.pattern.lambda, 2.0F);
    EXPECT_EQ(builder.pattern.omega, 0.5F);
    EXPECT_EQ(builder.version, 3.5);
}

// A run starts without translation and without seed, whatever the run
// before left, so that every run of a script makes the same pictures; the
// settings of the pattern being chosen carry over with its numbers.
TEST(TTextureBuilder, ResetClearsTheTranslationAndTheSeed) {
    TTextureModel model;
    TTextureBuilder& builder = model.Builder();
    builder.translation = TVector3{1.0, -2.0, 0.5};
    builder.pattern.kind = TPatternKind::PatternBricks;
    // No component is zero, so one that Reset left alone would fail the check below.
    builder.pattern.seedOffset = TVector3{-303.0, -262.0, 212.0};
    builder.pattern.mortar = 0.1;

    model.Reset();

    EXPECT_EQ(builder.translation, TVector3{});
    EXPECT_EQ(builder.pattern.seedOffset, TVector3{});
    EXPECT_EQ(builder.pattern.kind, TPatternKind::PatternNone);
    EXPECT_EQ(builder.pattern.mortar, 0.1);
}

}  // namespace

}  // namespace pelmar
