/*
 * Anchors the statement base class with its out-of-line virtual destructor.
 */
#include "script/statements/TStatement.h"

namespace pelmar {

TStatement::~TStatement() = default;

}  // namespace pelmar
