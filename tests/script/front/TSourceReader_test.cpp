#include "script/front/TSourceReader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace pelmar {

namespace {

std::string ReadAll(TSourceReader& reader) {
    std::string text;
    char c = 0;
    while (reader.GetChar(c)) {
        text += c;
    }
    return text;
}

TEST(SourceReader, DeliversEveryCharacterAndCountsLinesToTheEnd) {
    struct TCase {
        std::string source;
        int lines;
    };
    // The count is 1 plus the number of line feeds, so a trailing line feed opens one more line:
    // three ended lines give 4. A carriage return adds nothing. The last row passes its length,
    // since the zero byte would otherwise end the string after "x".
    const TCase cases[] = {
        {"", 1},
        {"a b", 1},
        {"one\ntwo\nthree", 3},
        {"one\ntwo\nthree\n", 4},
        {"\n\n", 3},
        {"a\r\nb", 2},
        {std::string("x\0\ny", 4), 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.source);
        std::istringstream input(c.source);
        TSourceReader reader(input);
        EXPECT_EQ(reader.GetLineNumber(), 1);
        EXPECT_EQ(ReadAll(reader), c.source);
        EXPECT_EQ(reader.GetLineNumber(), c.lines);

        // The end stays the end, and a failed read stores 0.
        char c2 = 'z';
        EXPECT_FALSE(reader.GetChar(c2));
        EXPECT_EQ(c2, 0);
    }
}

TEST(SourceReader, GivenBackCharactersComeBackLastFirstAndLineFeedsCountOnce) {
    std::istringstream input("a\nb");
    TSourceReader reader(input);
    char c = 0;
    ASSERT_TRUE(reader.GetChar(c));
    ASSERT_TRUE(reader.GetChar(c));
    EXPECT_EQ(c, '\n');
    EXPECT_EQ(reader.GetLineNumber(), 2);

    // Given-back characters form a stack: the line feed goes in first and comes out after the x.
    reader.UngetChar('\n');
    reader.UngetChar('x');
    ASSERT_TRUE(reader.GetChar(c));
    EXPECT_EQ(c, 'x');
    ASSERT_TRUE(reader.GetChar(c));
    EXPECT_EQ(c, '\n');
    EXPECT_EQ(reader.GetLineNumber(), 2);

    // Giving back after the end delivers again.
    EXPECT_EQ(ReadAll(reader), "b");
    reader.UngetChar('\n');
    reader.UngetChar('\n');
    EXPECT_EQ(ReadAll(reader), "\n\n");
    EXPECT_EQ(reader.GetLineNumber(), 2);
}

TEST(SourceReader, TurnsWhiteSpaceSkippingOffAndTreatsAFailedStreamAsTheEnd) {
    std::istringstream input(" x");
    TSourceReader reader(input);
    EXPECT_FALSE(input.flags() & std::ios_base::skipws);

    std::istringstream broken("abc");
    // The stream holds text but is already marked as failed, so not even its first character is
    // delivered.
    broken.setstate(std::ios_base::badbit);
    TSourceReader brokenReader(broken);
    char c = 'z';
    EXPECT_FALSE(brokenReader.GetChar(c));
    EXPECT_EQ(c, 0);
    EXPECT_EQ(brokenReader.GetLineNumber(), 1);
}

}  // namespace

}  // namespace pelmar
