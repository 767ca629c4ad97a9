#pragma once

#include "script/statements/TStatementFactory.h"

namespace pelmar {

// The statements of the language: "{", "if", "while", "for", "break",
// "continue", "return", "throw" and "try", registered in this order. "else"
// and "catch" are read by if and try and begin no statement of their own.
class TStandardStatementFactory final : public TStatementFactory {
public:
    TStandardStatementFactory();
    ~TStandardStatementFactory() override;

    // Registers one prototype of each statement class above, built with the
    // parser and its expression parser.
    void Install(TStatementParser& parser) override;
};

}  // namespace pelmar
