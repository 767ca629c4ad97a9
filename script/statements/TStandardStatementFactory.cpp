/*
 * Supplies the prototypes from which the statement parser clones every statement that begins with
 * a keyword.
 */
#include "script/statements/TStandardStatementFactory.h"

#include <memory>

#include "script/statements/TBlockStatement.h"
#include "script/statements/TControlStatements.h"
#include "script/statements/TExceptionStatements.h"
#include "script/statements/TStatementParser.h"

namespace pelmar {

TStandardStatementFactory::TStandardStatementFactory() = default;

TStandardStatementFactory::~TStandardStatementFactory() = default;

void TStandardStatementFactory::Install(TStatementParser& parser) {
    // The parser calls Install from its own constructor, once its expression parser is stored, so
    // this reference is already valid.
    TExpressionParser& expressions = parser.GetExpressionParser();
    // Statements that contain other statements get the parser itself, so that their parts go
    // through the same nesting count.
    Register(std::make_unique<TBlockStatement>(parser, expressions));
    Register(std::make_unique<TIfStatement>(parser, expressions));
    Register(std::make_unique<TWhileStatement>(parser, expressions));
    Register(std::make_unique<TForStatement>(parser, expressions));
    Register(std::make_unique<TBreakStatement>());
    Register(std::make_unique<TContinueStatement>());
    Register(std::make_unique<TReturnStatement>(expressions));
    Register(std::make_unique<TThrowStatement>(expressions));
    Register(std::make_unique<TTryStatement>(parser));
}

}  // namespace pelmar
