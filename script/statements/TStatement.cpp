/*
 * Defines the base class destructor out of line.
 */
#include "script/statements/TStatement.h"

TStatement::~TStatement() = default;
