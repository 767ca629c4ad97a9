#include "script/front/TTokenTable.h"

#include <gtest/gtest.h>

namespace pelmar {

namespace {

TEST(ScriptTokenTable, AnswersExactlyAndCaseSensitively) {
    const TScriptTokenTable table;
    EXPECT_TRUE(table.IsKeyword("while"));
    EXPECT_FALSE(table.IsKeyword("While"));
    EXPECT_FALSE(table.IsKeyword("whiles"));
    // The script language spells this keyword "templete"; correcting the spelling in the table
    // would change which scripts are accepted.
    EXPECT_TRUE(table.IsKeyword("templete"));
    EXPECT_FALSE(table.IsKeyword("template"));
    EXPECT_FALSE(table.IsKeyword("string"));
    EXPECT_TRUE(table.IsKeyword("double"));
    EXPECT_FALSE(table.IsKeyword(""));

    EXPECT_TRUE(table.IsOperator("<<="));
    EXPECT_FALSE(table.IsOperator("<<<"));
    // new and delete answer to both questions, sizeof only to the operator one, so code that asks
    // must settle which list it tries first.
    EXPECT_TRUE(table.IsOperator("new"));
    EXPECT_TRUE(table.IsKeyword("new"));
    EXPECT_TRUE(table.IsOperator("delete"));
    EXPECT_TRUE(table.IsKeyword("delete"));
    EXPECT_TRUE(table.IsOperator("sizeof"));
    EXPECT_FALSE(table.IsKeyword("sizeof"));
    EXPECT_TRUE(table.IsOperator("::"));
    EXPECT_TRUE(table.IsOperator("?"));
    EXPECT_TRUE(table.IsOperator("~="));

    EXPECT_TRUE(table.IsSeparator("["));
    EXPECT_FALSE(table.IsOperator("["));
    EXPECT_TRUE(table.IsSeparator(";"));
    EXPECT_FALSE(table.IsSeparator(":"));
}

TEST(TokenListTable, ListsCanBeReplacedAndExtended) {
    TTokenListTable table;
    EXPECT_FALSE(table.IsKeyword("if"));
    EXPECT_FALSE(table.IsSeparator(";"));
    EXPECT_FALSE(table.IsOperator("+"));

    table.SetKeywords({"if", "else", "if"});
    table.AddKeyword("elif");
    table.SetSeparators({";"});
    table.AddOperator("+");
    EXPECT_TRUE(table.IsKeyword("if"));
    EXPECT_TRUE(table.IsKeyword("elif"));
    EXPECT_TRUE(table.IsSeparator(";"));
    EXPECT_TRUE(table.IsOperator("+"));

    // Setting replaces the whole list, here with nothing, while adding keeps what was there. The
    // repeated "if" above leaves no second copy behind.
    table.SetKeywords({});
    table.AddSeparator(",");
    EXPECT_FALSE(table.IsKeyword("if"));
    EXPECT_TRUE(table.IsSeparator(";"));
    EXPECT_TRUE(table.IsSeparator(","));
}

}  // namespace

}  // namespace pelmar
