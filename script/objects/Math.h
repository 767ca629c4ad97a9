#pragma once

#include <cstdint>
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
// The generator is one 32-bit state (TRandomState), 1 at start: rand()
// steps it as state * 214013 + 2531011 (mod 2^32) and answers bits 16 to 30,
// 0 to 32767, so the first rand() drawn from a new state is 41. srand(seed)
// makes the state the seed's 32 bits and answers 1; srand(1) therefore puts
// the generator back to its starting point. A failed call leaves the state.
//
// The state is not the object's: whoever makes Math objects keeps one state
// and gives it to each of them, and keeps it across runs, so that a
// script's rand() continues where the previous run left off.

// The generator's state; a new one is where the generator starts.
struct TRandomState {
    std::uint32_t value = 1U;  // the generator's 32 bits
};

class Math final : public TScriptObject {
public:
    // The object draws from random, which must outlive it and its clones.
    explicit Math(TRandomState& random);

    ~Math() override;
    // A Math drawing from the same state.
    [[nodiscard]] std::unique_ptr<TScriptObject> Clone() const override;
    int InvokeMethod(const std::string& name, std::vector<TValue>& args, TValue* result) override;

private:
    TRandomState* random;  // the generator's state, not owned
};
