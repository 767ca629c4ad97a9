#pragma once

#include <memory>
#include <string>
#include <vector>

#include "script/core/TScriptObject.h"

// The elementary functions and the pseudo-random generator, called by
// scripts as plain functions: sin, cos, exp, log, sqrt, abs, tan, asin, acos,
// atan, rand, RAND_MAX, srand (compared in this order).
//
// Every function checks its argument count first (exactly one argument, none
// for rand and RAND_MAX; "name(): incorrect argument" otherwise), then
// converts (GetFloating; GetInteger for the seed of srand), then checks the
// range, then computes. Every value is floating, whole numbers included.
//
// The generator is one 32-bit state for the whole process, 1 at start:
// rand() steps it as state * 214013 + 2531011 (mod 2^32) and answers bits 16
// to 30, 0 to 32767, so the first rand() of a process is 41. srand(seed)
// makes the state the seed's 32 bits and answers 1; srand(1) therefore puts
// the generator back to its starting point. A failed call leaves the state.
class Math final : public TScriptObject {
public:
    Math();

    ~Math() override;
    [[nodiscard]] std::unique_ptr<TScriptObject> Clone() const override;
    int InvokeMethod(const std::string& name, std::vector<TValue>& args, TValue* result) override;
};
