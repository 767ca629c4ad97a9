#include "script/objects/Math.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "script/core/TPureEvaluation.h"
#include "script/core/TScriptException.h"
#include "script/core/TValue.h"
#include "script/objects/MethodErrors.h"

namespace pelmar {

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
    Floor,
    Pow,
    Atan2,
    Min,
    Max,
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
    TMathEntry{"srand", TMathFunction::Srand, 1},   TMathEntry{"floor", TMathFunction::Floor, 1},
    TMathEntry{"pow", TMathFunction::Pow, 2},       TMathEntry{"atan2", TMathFunction::Atan2, 2},
    TMathEntry{"min", TMathFunction::Min, 2},       TMathEntry{"max", TMathFunction::Max, 2},
};
static_assert(kMathFunctions.size() == 18);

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

// The smaller (min) or larger of two numbers; not a number when either is not.
double Choose(double a, double b, bool smaller) {
    if (std::isnan(a) || std::isnan(b)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return (smaller ? b < a : b > a) ? b : a;
}

// The value of a function on its numbers: a and b are its arguments (b
// unused by the functions of one), already converted. Inline, so that each
// pure function below (whose entry is a constant) keeps only its own case.
[[gnu::always_inline]] inline double OnNumbers(const TMathEntry& entry, double a, double b,
                                               TRandomState& random) {
    switch (entry.function) {
        case TMathFunction::Sin:
            return std::sin(a);
        case TMathFunction::Cos:
            return std::cos(a);
        case TMathFunction::Exp:
            return std::exp(a);
        case TMathFunction::Log:
            // Written as "not greater than 0" so that NaN is refused too:
            // it is not a positive number.
            if (!(a > 0.0)) {
                RaiseRangeError(entry.name, "argument must be positive");
            }
            return std::log(a);
        case TMathFunction::Sqrt:
            if (a < 0.0) {
                RaiseRangeError(entry.name, "argument must be zero or positive");
            }
            return std::sqrt(a);
        case TMathFunction::Abs:
            return std::fabs(a);
        case TMathFunction::Tan: {
            const double sine = std::sin(a);
            const double cosine = std::cos(a);
            if (cosine == 0.0) {
                RaiseRangeError(entry.name, "invalid argument");
            }
            return sine / cosine;
        }
        case TMathFunction::Asin:
        case TMathFunction::Acos:
            if (a < -1.0 || a > 1.0) {
                RaiseRangeError(entry.name, "invalid argument");
            }
            return entry.function == TMathFunction::Asin ? std::asin(a) : std::acos(a);
        case TMathFunction::Atan:
            return std::atan(a);
        case TMathFunction::Rand:
            random.value = random.value * kRandomMultiplier + kRandomIncrement;
            return static_cast<double>((random.value >> 16) & kRandomMax);
        case TMathFunction::RandMax:
            return static_cast<double>(kRandomMax);
        case TMathFunction::Srand:
            break;  // takes an integer: Evaluate
        case TMathFunction::Floor:
            return std::floor(a);
        case TMathFunction::Pow: {
            const double power = std::pow(a, b);
            // A negative number to a fraction has no real power; an infinite
            // one (0 to a negative power) is kept, as exp keeps its overflow.
            if (std::isnan(power) && !std::isnan(a) && !std::isnan(b)) {
                RaiseRangeError(entry.name, "invalid argument");
            }
            return power;
        }
        case TMathFunction::Atan2:
            return std::atan2(a, b);
        case TMathFunction::Min:
        case TMathFunction::Max:
            return Choose(a, b, entry.function == TMathFunction::Min);
    }
    RaiseInternalError("Math::InvokeMethod()", "Unknown function (internal).");
}

// The value of a function on its arguments, converted in order (the first
// conversion that fails raises before the next argument is read).
[[gnu::always_inline]] inline double Evaluate(const TMathEntry& entry,
                                              std::span<const TValue> args,
                                              TRandomState& random) {
    if (entry.function == TMathFunction::Srand) {
        // The conversion may raise; the state changes only after it.
        random.value = static_cast<std::uint32_t>(args[0].GetInteger());
        return 1.0;
    }
    const double a = entry.argumentCount > 0 ? args[0].GetFloating() : 0.0;
    const double b = entry.argumentCount > 1 ? args[1].GetFloating() : 0.0;
    return OnNumbers(entry, a, b, random);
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

namespace {

// The Math function of entry Index as a pure function: the calls of the
// object, for every function that leaves the generator alone.
template <std::size_t Index>
void PureMath(std::span<const TValue> arguments, TValue& result, const void*) {
    constexpr const TMathEntry& entry = kMathFunctions[Index];
    static_assert(entry.function != TMathFunction::Rand && entry.function != TMathFunction::Srand);
    if (arguments.size() != entry.argumentCount) {
        RaiseIncorrectArgument(entry.name);
    }
    TRandomState unused;
    result.StoreFloating(Evaluate(entry, arguments, unused));
}

template <std::size_t Index>
void AddPure(TPureFunctionTable& table) {
    if constexpr (kMathFunctions[Index].function != TMathFunction::Rand &&
                  kMathFunctions[Index].function != TMathFunction::Srand) {
        table.Add(kMathFunctions[Index].name, &PureMath<Index>);
    }
}

template <std::size_t... Indexes>
void AddAllPure(TPureFunctionTable& table, std::index_sequence<Indexes...>) {
    (AddPure<Indexes>(table), ...);
}

template <std::size_t Index>
double PureOnNumbers(double a, double b) {
    TRandomState unused;
    return OnNumbers(kMathFunctions[Index], a, b, unused);
}

template <std::size_t... Indexes>
TMathOnNumbers FindOnNumbers(std::string_view name, std::size_t& arguments,
                             std::index_sequence<Indexes...>) {
    TMathOnNumbers found = nullptr;
    (void)((kMathFunctions[Indexes].name == name &&
            kMathFunctions[Indexes].function != TMathFunction::Rand &&
            kMathFunctions[Indexes].function != TMathFunction::Srand &&
            (found = &PureOnNumbers<Indexes>, arguments = kMathFunctions[Indexes].argumentCount,
             true)) ||
           ...);
    return found;
}

}  // namespace

TMathOnNumbers FindMathOnNumbers(std::string_view name, std::size_t& arguments) {
    return FindOnNumbers(name, arguments, std::make_index_sequence<kMathFunctions.size()>());
}

void AddPureMathFunctions(TPureFunctionTable& table) {
    AddAllPure(table, std::make_index_sequence<kMathFunctions.size()>());
}

}  // namespace pelmar
