/*
 * Reads tokens for the statement classes, either insisting on a given text or testing for it.
 */
#include "script/statements/StatementTokens.h"

#include "script/front/TTokenizer.h"

namespace pelmar {

namespace statement_tokens {

[[gnu::noinline]] void ReadExpected(TTokenizer& tokens, const char* text) {
    tokens.GetToken().Expect(text);
}

[[gnu::noinline]] bool ReadIf(TTokenizer& tokens, const char* text) {
    const TToken token = tokens.GetToken();
    if (token == text) {
        return true;
    }
    // The token goes back, so the caller's next read gets it again.
    tokens.UngetToken(token);
    return false;
}

}  // namespace statement_tokens

}  // namespace pelmar
