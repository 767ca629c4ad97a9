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

constexpr std::uint32_t kRandomMultiplier = 214013U;
constexpr std::uint32_t kRandomIncrement = 2531011U;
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

double Evaluate(const TMathEntry& entry, std::span<const TValue> args, TRandomState& random) {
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
            if (cosine == 0.0) {
                RaiseRangeError(entry.name, "invalid argument");
            }
            return sine / cosine;
        }
        case TMathFunction::Asin:
        case TMathFunction::Acos: {
            const double x = args[0].GetFloating();
            if (x < -1.0 || x > 1.0) {
                RaiseRangeError(entry.name, "invalid argument");
            }
            return entry.function == TMathFunction::Asin ? std::asin(x) : std::acos(x);
        }
        case TMathFunction::Atan:
            return std::atan(args[0].GetFloating());
        case TMathFunction::Rand:
            random.value = random.value * kRandomMultiplier + kRandomIncrement;
            return static_cast<double>((random.value >> 16) & kRandomMax);
        case TMathFunction::RandMax:
            return static_cast<double>(kRandomMax);
        case TMathFunction::Srand:
            // The conversion may raise; the state changes only after it.
            random.value = static_cast<std::uint32_t>(args[0].GetInteger());
            return 1.0;
        case TMathFunction::Floor:
            return std::floor(args[0].GetFloating());
        case TMathFunction::Pow: {
            const double x = args[0].GetFloating();
            const double y = args[1].GetFloating();
            const double power = std::pow(x, y);
            // A negative number to a fraction has no real power; an infinite
            // one (0 to a negative power) is kept, as exp keeps its overflow.
            if (std::isnan(power) && !std::isnan(x) && !std::isnan(y)) {
                RaiseRangeError(entry.name, "invalid argument");
            }
            return power;
        }
        case TMathFunction::Atan2:
            return std::atan2(args[0].GetFloating(), args[1].GetFloating());
        case TMathFunction::Min:
        case TMathFunction::Max: {
            const double a = args[0].GetFloating();
            const double b = args[1].GetFloating();
            return Choose(a, b, entry.function == TMathFunction::Min);
        }
    }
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
    result = TValue(Evaluate(entry, arguments, unused));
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

}  // namespace

void AddPureMathFunctions(TPureFunctionTable& table) {
    AddAllPure(table, std::make_index_sequence<kMathFunctions.size()>());
}
