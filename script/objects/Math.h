#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/core/TScriptObject.h"

namespace pelmar {

// The elementary functions and the pseudo-random generator, called by
// scripts as plain functions: sin, cos, exp, log, sqrt, abs, tan, asin, acos,
// atan, rand, RAND_MAX, srand, floor, pow, atan2, min, max (compared in this
// order).
//
// Every function checks its argument count first (exactly one argument, none
// for rand and RAND_MAX, two for pow, atan2, min and max; "name(): incorrect
// argument" otherwise), then converts (GetFloating; GetInteger for the seed
// of srand), then checks the range, then computes. Every value is floating,
// whole numbers included. pow(x, y) refuses a power that is not a number
// (a negative x to a fraction: "pow(): invalid argument"); atan2(y, x) is the
// angle of the point (x, y) in -pi..pi; min and max of two numbers are not a
// number when either is not.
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

class TPureFunctionTable;

// Adds every function of Math but rand and srand, which change the
// generator, to table: the same checks, errors and values as the calls of a
// Math object, for code that may change nothing (TPureEvaluation).
void AddPureMathFunctions(TPureFunctionTable& table);

// A function of Math that changes nothing, on numbers already converted:
// its value for the arguments a and b (b unused by the functions of one
// argument, both by RAND_MAX), or its range error.
using TMathOnNumbers = double (*)(double a, double b);
// The function called name and the number of its arguments; null when
// Math has no such function, or it is rand or srand.
[[nodiscard]] TMathOnNumbers FindMathOnNumbers(std::string_view name, std::size_t& arguments);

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

}  // namespace pelmar
