#pragma once

#include <string>

namespace pelmar {

class TTokenizer;

// Token steps shared by the statement classes. Out of line, so that the
// token copies and texts they need live in their own short frames and not in
// the frames of Parse, which recurse once per level of statement nesting.
namespace statement_tokens {

// Reads one token and raises the expectation error unless it has the text.
void ReadExpected(TTokenizer& tokens, const char* text);

// Reads the next token if it has the text; otherwise leaves it unread.
[[nodiscard]] bool ReadIf(TTokenizer& tokens, const char* text);

}  // namespace statement_tokens

}  // namespace pelmar
