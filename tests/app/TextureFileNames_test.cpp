#include "app/TextureFileNames.h"

#include <gtest/gtest.h>

#include <string>

namespace pelmar {

namespace {

TEST(TextureFileNames, NamesBecomeSafeStems) {
    const struct {
        std::string name;
        std::string stem;
    } cases[] = {
        {"T_Stone1", "T_Stone1"},
        {"oak.planks-2", "oak.planks-2"},
        {"a b", "a_b"},
        {"../../etc/passwd", "_._.._etc_passwd"},
        {"..", "_."},
        {".hidden", "_hidden"},
        {"-rf", "_rf"},
        {"", "_"},
        {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {std::string("tab\there\nnew\x7F", 13), "tab_here_new_"},
        {"\xE7\x9F\xB3", "\xE7\x9F\xB3"},  // a Japanese character stays
        {"\xFF\xC3", "__"},                // broken UTF-8 does not
        {"\xC0\xAF", "__"},                // an overlong '/' neither
        {"\xED\xA0\x80", "___"},           // nor a surrogate
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TTextureFileNames::SafeStem(c.name), c.stem) << c.name;
    }
}

TEST(TextureFileNames, LongNamesAreCutWithoutSplittingACharacter) {
    const std::string ascii(500, 'a');
    EXPECT_EQ(TTextureFileNames::SafeStem(ascii).size(), TTextureFileNames::MaxStemBytes);
    std::string wide;
    for (int i = 0; i < 100; ++i) {
        wide += "\xE7\x9F\xB3";  // three bytes each
    }
    const std::string stem = TTextureFileNames::SafeStem(wide);
    EXPECT_LE(stem.size(), TTextureFileNames::MaxStemBytes);
    EXPECT_EQ(stem.size() % 3, 0U);
}

TEST(TextureFileNames, RepeatedStemsGetNumbers) {
    TTextureFileNames names;
    EXPECT_EQ(names.Next("Rock"), "Rock.png");
    EXPECT_EQ(names.Next("Rock"), "Rock-2.png");
    EXPECT_EQ(names.Next("Rock"), "Rock-3.png");
    // Different names that are made the same stem, and a name that is a
    // number given before.
    EXPECT_EQ(names.Next("a/b"), "a_b.png");
    EXPECT_EQ(names.Next("a b"), "a_b-2.png");
    EXPECT_EQ(names.Next("Rock-2"), "Rock-2-2.png");
}

// With maps beside each image, a texture's name never meets another's map:
// "A" after "A-height" cannot have A-height.png as its height map, and
// "A-normal" after "A" cannot be the normal map of A.
TEST(TextureFileNames, MapsBesideTheImagesAreNewToo) {
    TTextureFileNames names({"-height", "-normal"});
    EXPECT_EQ(names.Next("A-height"), "A-height.png");
    EXPECT_EQ(names.Next("A"), "A-2.png");
    EXPECT_EQ(names.Next("B"), "B.png");
    EXPECT_EQ(names.Next("B-normal"), "B-normal-2.png");
    EXPECT_EQ(names.Next("B"), "B-2.png");
}

}  // namespace

}  // namespace pelmar
