/*
 * Evaluates elementary functions and a small random generator for scripts, driven by a table of
 * names. InvokeMethod searches the table, checks the argument count against the entry and hands
 * the entry to Evaluate, which converts, checks the range and computes. The result is assigned
 * only after Evaluate has returned, so a call that raises leaves it as it was. The generator's
 * state is reached through a pointer that clones share, so a draw or a new seed in one shows in
 * the others.
 */
#include "script/objects/Math.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "script/core/TScriptException.h"
#include "script/core/TValue.h"
#include "script/objects/MethodErrors.h"

namespace {

enum class TMathFunction {
    Sin,
    Cos,
    Exp,
    Log,
    Sqrt,
    Abs,
    Tan,
    Asin,
    Acos,
    Atan,
    Rand,
    RandMax,
    Srand,
};

struct TMathEntry {
    std::string_view name;  // as scripts call it
    TMathFunction function;
    // Evaluate relies on this number: a function that reads args[0] needs 1 here, since nothing
    // else guards the index.
    std::size_t argumentCount;  // the exact number of arguments required
};

// Searched front to back: the order in which a call's name is compared.
constexpr std::array kMathFunctions = {
    TMathEntry{"sin", TMathFunction::Sin, 1},     TMathEntry{"cos", TMathFunction::Cos, 1},
    TMathEntry{"exp", TMathFunction::Exp, 1},     TMathEntry{"log", TMathFunction::Log, 1},
    TMathEntry{"sqrt", TMathFunction::Sqrt, 1},   TMathEntry{"abs", TMathFunction::Abs, 1},
    TMathEntry{"tan", TMathFunction::Tan, 1},     TMathEntry{"asin", TMathFunction::Asin, 1},
    TMathEntry{"acos", TMathFunction::Acos, 1},   TMathEntry{"atan", TMathFunction::Atan, 1},
    TMathEntry{"rand", TMathFunction::Rand, 0},   TMathEntry{"RAND_MAX", TMathFunction::RandMax, 0},
    TMathEntry{"srand", TMathFunction::Srand, 1},
};
// The array takes its size from its initializers, so this catches an entry added or dropped by
// accident; 13 is also the number of enumerators.
static_assert(kMathFunctions.size() == 13);

// Unsigned, so that the step's multiplication and addition wrap modulo 2^32, where signed overflow
// would be undefined.
constexpr std::uint32_t kRandomMultiplier = 214013U;
constexpr std::uint32_t kRandomIncrement = 2531011U;
// Serves both as the answer of RAND_MAX and as the bit mask for rand; it must stay one less than a
// power of two for the mask to yield the full range.
constexpr std::uint32_t kRandomMax = 32767U;

// Raises "name(): message" for an argument outside the function's range.
[[noreturn]] void RaiseRangeError(std::string_view name, std::string_view message) {
    std::string text(name);
    text.append("(): ").append(message);
    RaiseScriptError(std::move(text));
}

// Expects args to hold entry.argumentCount values already. Only Rand and Srand touch random.
double Evaluate(const TMathEntry& entry, const std::vector<TValue>& args, TRandomState& random) {
    switch (entry.function) {
        case TMathFunction::Sin:
            return std::sin(args[0].GetFloating());
        case TMathFunction::Cos:
            return std::cos(args[0].GetFloating());
        case TMathFunction::Exp:
            return std::exp(args[0].GetFloating());
        case TMathFunction::Log: {
            const double x = args[0].GetFloating();
            // Written as "not greater than 0" so that NaN is refused too:
            // it is not a positive number.
            if (!(x > 0.0)) {
                RaiseRangeError(entry.name, "argument must be positive");
            }
            return std::log(x);
        }
        case TMathFunction::Sqrt: {
            const double x = args[0].GetFloating();
            // NaN compares false and goes through, so sqrt answers NaN for it, unlike log, which
            // raises.
            if (x < 0.0) {
                RaiseRangeError(entry.name, "argument must be zero or positive");
            }
            return std::sqrt(x);
        }
        case TMathFunction::Abs:
            return std::fabs(args[0].GetFloating());
        case TMathFunction::Tan: {
            const double x = args[0].GetFloating();
            const double sine = std::sin(x);
            const double cosine = std::cos(x);
            // Keeps the division below from having a zero divisor. Only an exact 0 raises: the
            // double nearest to pi/2 has a cosine of about 6e-17, so its tangent is a huge number,
            // not an error.
            if (cosine == 0.0) {
                RaiseRangeError(entry.name, "invalid argument");
            }
            return sine / cosine;
        }
        case TMathFunction::Asin:
        case TMathFunction::Acos: {
            const double x = args[0].GetFloating();
            // Both bounds are allowed. NaN fails both comparisons and comes out as NaN.
            if (x < -1.0 || x > 1.0) {
                RaiseRangeError(entry.name, "invalid argument");
            }
            return entry.function == TMathFunction::Asin ? std::asin(x) : std::acos(x);
        }
        case TMathFunction::Atan:
            return std::atan(args[0].GetFloating());
        case TMathFunction::Rand:
            // From state 1 this gives 214013 + 2531011 = 2745024; shifted right by 16 bits that is
            // 41, which the mask leaves unchanged.
            random.value = random.value * kRandomMultiplier + kRandomIncrement;
            return static_cast<double>((random.value >> 16) & kRandomMax);
        case TMathFunction::RandMax:
            return static_cast<double>(kRandomMax);
        case TMathFunction::Srand:
            // The conversion may raise; the state changes only after it.
            random.value = static_cast<std::uint32_t>(args[0].GetInteger());
            return 1.0;
    }
    // Every enumerator returns or raises in the switch, so control gets here only with a value
    // outside the enumeration.
    RaiseInternalError("Math::InvokeMethod()", "Unknown function (internal).");
}

}  // namespace

Math::Math(TRandomState& random) : TScriptObject("Math"), random(&random) {}

Math::~Math() = default;

std::unique_ptr<TScriptObject> Math::Clone() const {
    return std::make_unique<Math>(*random);
}

int Math::InvokeMethod(const std::string& name, std::vector<TValue>& args, TValue* result) {
    for (const TMathEntry& entry : kMathFunctions) {
        if (name == entry.name) {
            if (args.size() != entry.argumentCount) {
                RaiseIncorrectArgument(entry.name);
            }
            *result = TValue(Evaluate(entry, args, *random));
            return 1;
        }
    }
    return 0;
}
