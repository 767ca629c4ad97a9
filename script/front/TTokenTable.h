#pragma once

#include <string>
#include <vector>

namespace pelmar {

// What the tokenizer asks about a piece of text: is it a keyword, a separator,
// an operator. The tokenizer knows no words or symbols of its own.
class TTokenTable {
public:
    TTokenTable() = default;
    TTokenTable(const TTokenTable&) = default;
    TTokenTable& operator=(const TTokenTable&) = default;
    virtual ~TTokenTable();

    [[nodiscard]] virtual bool IsKeyword(const std::string& s) const = 0;
    [[nodiscard]] virtual bool IsSeparator(const std::string& s) const = 0;
    [[nodiscard]] virtual bool IsOperator(const std::string& s) const = 0;
};

// A token table backed by three lists of strings. A text belongs to a list
// when it equals an entry exactly (case-sensitive); the lists may hold
// duplicates and need not be sorted. The tokenizer finds multi-character
// operators by longest match one character at a time, so an operator is only
// ever found when all its prefixes are operators too.
class TTokenListTable : public TTokenTable {
public:
    TTokenListTable() = default;
    ~TTokenListTable() override;

    [[nodiscard]] bool IsKeyword(const std::string& s) const override;
    [[nodiscard]] bool IsSeparator(const std::string& s) const override;
    [[nodiscard]] bool IsOperator(const std::string& s) const override;

    // Replace a list by a copy of l.
    virtual void SetKeywords(const std::vector<std::string>& l);
    virtual void SetSeparators(const std::vector<std::string>& l);
    virtual void SetOperators(const std::vector<std::string>& l);

    // Append s to a list.
    virtual void AddKeyword(const std::string& s);
    virtual void AddSeparator(const std::string& s);
    virtual void AddOperator(const std::string& s);

private:
    std::vector<std::string> keywords;    // reserved words: always Keyword tokens
    std::vector<std::string> separators;  // one-character Separator tokens
    std::vector<std::string> operators;   // Operator tokens, and words that are operators
};

// The script language's vocabulary: the constructor fills the three lists
// in a fixed order. A word in both the keyword and the operator list ("new",
// "delete") comes out as a Keyword, because the keyword list is asked first.
class TScriptTokenTable final : public TTokenListTable {
public:
    TScriptTokenTable();
    ~TScriptTokenTable() override;
};

}  // namespace pelmar
