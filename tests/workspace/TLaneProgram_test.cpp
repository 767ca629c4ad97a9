/*
 * Runs script functions over whole rows of points with TLaneProgram and holds the results against
 * ordinary calls of the same functions, point by point. TSource parses a script, then either
 * compiles one of its functions into a program with a runner or invokes it at a single point; both
 * ways use the same globals and pattern state. Three outcomes are checked: a row computed to the
 * last bit, a row that Run refuses because some point needs a real call, and a function that gets
 * no program at all.
 */
#include "workspace/TLaneProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "script/core/TFunction.h"
#include "script/core/TPureEvaluation.h"
#include "script/core/TScriptException.h"
#include "script/front/TScriptParser.h"
#include "script/objects/Math.h"
#include "tests/script/statements/TStatementHarness.h"
#include "texture/Patterns.h"
#include "texture/TPigment.h"
#include "workspace/TMyMathObject.h"

namespace pelmar {

namespace {

// A parsed source and what its functions need to run as pattern functions.
class TSource {
public:
    // Parsing comes first, as it fills the symbols that Function, Compile and Call look things up
    // in. The pattern's settings feed the noise functions; since the runner and the calls share
    // this one state, a difference between their results cannot come from the settings.
    explicit TSource(const std::string& text) {
        std::istringstream input(text);
        TTokenizer tokens(input, &interpreter.tokenTable);
        parser.Parse(tokens);
        AddPureMathFunctions(pure);
        AddPurePatternFunctions(pure);
        pattern.kind = TPatternKind::PatternScript;
        pattern.octaves = 3;
        pattern.lambda = 2.0F;
        pattern.omega = 0.5F;
        pattern.seedOffset = SeedOffset(11);
    }

    // The name must be that of a function in the source, because the result of the lookup is
    // dereferenced unchecked.
    TFunction& Function(const std::string& name) {
        return *interpreter.symbols.GetFunction(interpreter.symbols.IdOf(name));
    }

    // The function's lane program with a runner over the globals; null
    // program when it has none.
    struct TCompiled {
        // The runner is built over the other two objects, so it stands last and is destroyed
        // first. All three live on the heap, so returning or moving the struct leaves the runner's
        // targets where they are.
        std::unique_ptr<TLaneProgram> program;
        std::unique_ptr<TSymbolTable> frozen;
        std::unique_ptr<TLaneProgram::TRunner> runner;
    };
    TCompiled Compile(const std::string& name) {
        TCompiled compiled;
        // Without a program the frozen table and the runner stay null too, so test program before
        // using the runner.
        compiled.program = TLaneProgram::Compile(Function(name), interpreter.symbols);
        if (compiled.program != nullptr) {
            compiled.frozen =
                std::make_unique<TSymbolTable>(interpreter.symbols, TSymbolTable::TFrozenCopy{});
            compiled.runner = std::make_unique<TLaneProgram::TRunner>(*compiled.program,
                                                                      *compiled.frozen, pattern);
        }
        return compiled;
    }

    // What a call of the function gives at the point, as the pattern's
    // callers call it: its value as floating, or the error's message.
    std::string Call(TFunction& function, double x, double y, double z, double& value) {
        // Each call gets a fresh frozen copy of the globals, so nothing can carry over from one
        // point to the next.
        TSymbolTable frozen(interpreter.symbols, TSymbolTable::TFrozenCopy{});
        const std::array<TValue, 3> arguments{TValue(x), TValue(y), TValue(z)};
        try {
            // The scope has to be alive while the function is invoked: it supplies the pure
            // functions and the pattern state.
            const TPureEvaluation::TScope scope(pure, &pattern, treeLock);
            TValue result;
            function.Invoke(arguments, frozen, result);
            // Functions declared int, such as whole, are turned into floating here, to be
            // comparable with the doubles that Run writes.
            value = result.GetFloating();
            return {};
        } catch (const TScriptException& e) {
            // On an error value is left as it was, so a caller may use it only when the returned
            // message is empty.
            return e.message;
        }
    }

    // The parser holds references into the interpreter, so interpreter must be declared, and thus
    // constructed, before it.
    statement_test::TInterpreter interpreter;
    TScriptParser parser{interpreter.symbols, interpreter.parser};
    TPureFunctionTable pure;
    TPatternState pattern;
    std::recursive_mutex treeLock;
};

// Points of every sign and size, whole and not, and some where arithmetic
// breaks down.
struct TPoints {
    // Entry i of the three lists together is one point. They are kept apart because Run takes a
    // separate array for each coordinate.
    std::vector<double> x, y, z;
};

// The special values are used for x only, one per point from the start; 4e9 lies outside the range
// of a 32-bit integer and -2147483648 is its lowest value, which tries the conversions to int.
TPoints Points() {
    TPoints points;
    const double specials[] = {0.0,
                               -0.0,
                               0.5,
                               -0.5,
                               1.0,
                               -1.0,
                               2.5,
                               -3.75,
                               1e300,
                               -1e300,
                               std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(),
                               4e9,
                               -2147483648.0};
    for (std::size_t i = 0; i < TLaneProgram::kLanes; ++i) {
        const double t = static_cast<double>(i);
        // After the 14 special values x rises evenly: point 14 has -2 + 14 * 0.0173 = -1.7578.
        points.x.push_back(i < std::size(specials) ? specials[i] : -2.0 + t * 0.0173);
        points.y.push_back(1.5 - t * 0.0091);
        // z stays between 0 and 1, so z / 2 is within the domain of asin and acos. Point 7 gets 0
        // and point 8 gets 0.25 * 3 = 0.75.
        points.z.push_back(i % 7 == 0 ? 0.0 : 0.25 * static_cast<double>(i % 5));
    }
    return points;
}

// A script of pattern functions that the lanes compute: each is compared
// with its calls at every point.
constexpr const char* kComputed = R"(
int gi = 7;
float gf = 0.375;
float arithmetic(float x, float y, float z) { return x * y - z / 3 + (x + 1) * (y - 2); }
float integers(float x, float y, float z) {
    int i = x * 100;
    int j = y * 1000 + 3;
    int k = i * j + gi;
    k = k * 2147483 + 1;
    return k + i / 7 + j % 5 - -i;
}
float comparisons(float x, float y, float z) {
    return (x < y) + 2 * (x >= y) + 4 * (x == z) + 8 * (x != y) + 16 * (x <= gf) + 32 * (y > gi);
}
float logic(float x, float y, float z) {
    return (x && y) + 2 * (x || z) + 4 * !x + 8 * !(y * 0);
}
float negation(float x, float y, float z) { int i = x; return -x + -i - +y; }
float maths(float x, float y, float z) {
    float a = abs(x) + 1;
    return sin(x) + cos(y) + exp(z) + log(a) + sqrt(a) + atan(x) + floor(y) + pow(a, 0.5)
           + atan2(y, x) + min(x, y) + max(y, z) + RAND_MAX() / 1000 + tan(z) + asin(z / 2)
           + acos(z / 2);
}
float noises(float x, float y, float z) { return noise(x, y, z) + turbulence_sum(y, z, x); }
int half(int n) { return n / 2; }
float scaled(float v, int by) { return v * by + half(by); }
float calls(float x, float y, float z) { return scaled(x, 3) + scaled(y, half(9)) + half(x * 10); }
float branches(float x, float y, float z) {
    float d = x * x + y * y;
    if (d < 1) {
        float inner = d * 2;
        if (x < 0) {
            return inner;
        }
        d = inner + 1;
    } else if (d < 4) {
        return 5 - d;
    } else {
        d = -d;
    }
    return d + z;
}
float compound(float x, float y, float z) {
    float a = x;
    a += y;
    a -= z;
    a *= 2;
    a /= 4;
    int i = 3;
    ++i;
    --i;
    i += x;
    return a + i;
}
float guarded(float x, float y, float z) {
    // Divisions by zero and square roots of negatives only where the branch
    // is not taken: no error.
    if (y != 0) {
        return x / y + sqrt(abs(y));
    }
    if (x >= 0) {
        return sqrt(x);
    }
    return 1 / (z + 1);
}
int whole(float x, float y, float z) { return x * 3; }
)";

TEST(LaneProgram, ComputesWhatTheCallsComputeBitForBit) {
    TSource source(kComputed);
    const TPoints points = Points();
    // One row sends its points down different paths. In branches, point 2 has x = 0.5 and y =
    // 1.4818, so d is about 2.45 and the result 5 - d, about 2.55; point 6 has x = 2.5, so d is
    // about 8.34 and is negated before z is added.
    for (const char* name : {"arithmetic", "integers", "comparisons", "logic", "negation", "maths",
                             "noises", "calls", "branches", "compound", "guarded", "whole"}) {
        TFunction& function = source.Function(name);
        const TSource::TCompiled compiled = source.Compile(name);
        ASSERT_NE(compiled.program, nullptr) << name;
        TLaneProgram::TRunner& runner = *compiled.runner;
        // Rows of every length, so that no step reads past its points.
        for (const std::size_t count : {TLaneProgram::kLanes, std::size_t{1}, std::size_t{37}}) {
            // Short rows are taken from the end of the lists, so a step that read beyond count
            // would also leave the lists' storage.
            const std::size_t first = TLaneProgram::kLanes - count;
            std::vector<double> values(count, -1.0);
            const bool computed = runner.Run(points.x.data() + first, points.y.data() + first,
                                             points.z.data() + first, values.data(), count);
            // The maths function meets the range errors of some points: the
            // row goes to the calls; every other function's rows stay here.
            std::vector<std::string> errors;
            // A point whose call fails keeps 0 here; that is never compared, because such a row is
            // expected to be refused.
            std::vector<double> expected(count);
            for (std::size_t i = 0; i < count; ++i) {
                errors.push_back(source.Call(function, points.x[first + i], points.y[first + i],
                                             points.z[first + i], expected[i]));
            }
            const bool anyError =
                std::any_of(errors.begin(), errors.end(), [](const auto& e) { return !e.empty(); });
            // Holds in both directions: Run must refuse a row in which any call fails, and must
            // not refuse one in which they all succeed.
            EXPECT_EQ(computed, !anyError) << name << ", " << count << " points";
            if (!computed) {
                continue;
            }
            for (std::size_t i = 0; i < count; ++i) {
                // Comparing the bits tells 0.0 from -0.0 and lets a NaN match an identical NaN,
                // neither of which == on doubles would do.
                ASSERT_EQ(std::bit_cast<std::uint64_t>(values[i]),
                          std::bit_cast<std::uint64_t>(expected[i]))
                    << name << " at (" << points.x[first + i] << ", " << points.y[first + i] << ", "
                    << points.z[first + i] << "): " << values[i] << " vs " << expected[i];
            }
        }
    }
}

// A row in which a point meets an error, or what only a call knows (an
// integer divided by -1, the end of a function without return), is left
// to the calls: Run says so and the calls give the error or value.
TEST(LaneProgram, LeavesToTheCallsWhatOnlyTheyDo) {
    // In byMinusOne i is -2147483648; divided by -1 it would be 2147483648, one more than a 32-bit
    // integer holds.
    TSource source(R"(
float root(float x, float y, float z) { return sqrt(x); }
float divided(float x, float y, float z) { return 1 / x; }
float byMinusOne(float x, float y, float z) { int i = -2147483647 - 1; int d = x; return i / d; }
float noReturn(float x, float y, float z) { if (x > 0) { return 1; } }
)");
    const double x[] = {1.0, 4.0, -1.0};
    const double y[] = {0.0, 0.0, 0.0};
    const double z[] = {0.0, 0.0, 0.0};
    for (const char* name : {"root", "divided", "byMinusOne", "noReturn"}) {
        const TSource::TCompiled compiled = source.Compile(name);
        // All four functions do compile; the refusal is decided for each row when it runs.
        ASSERT_NE(compiled.program, nullptr) << name;
        TLaneProgram::TRunner& runner = *compiled.runner;
        double values[3];
        // With x = 1 and 4 nothing goes wrong: the roots exist, the divisors are neither 0 nor -1,
        // and noReturn reaches its return.
        EXPECT_TRUE(runner.Run(x, y, z, values, 2)) << name << ": the first two points";
        // Zero breaks only the division 1 / x. For the others -1 is the bad value: a negative
        // root, the divisor -1, and a condition that is false, so that noReturn runs off its end.
        const double bad[] = {name == std::string("divided") ? 0.0 : -1.0};
        EXPECT_FALSE(runner.Run(bad, y, z, values, 1)) << name;
    }
}

// What the lanes cannot give exactly has no program: every point calls the
// function.
TEST(LaneProgram, CompilesOnlyWhatItGivesExactly) {
    // Each function but the last has one feature that rules a program out. Some are close to code
    // that compiles in kComputed: reading a global works there while writing one does not here,
    // and % works there on integers while here its left operand is a float.
    TSource source(R"(
string text = 'a';
Vector v;
int g = 1;
float loops(float x, float y, float z) { while (x > 1) { x = x / 2; } return x; }
float strings(float x, float y, float z) { return text; }
float vectors(float x, float y, float z) { return v.size(); }
float writes(float x, float y, float z) { g = 2; return x; }
float recursive(float x, float y, float z) { if (x > 1) { return recursive(x / 2, y, z); } return x; }
float prints(float x, float y, float z) { println(x); return x; }
float unknown(float x, float y, float z) { return nowhere; }
float modulo(float x, float y, float z) { return x % 2; }
float shifts(float x, float y, float z) { int i = x; return i << 2; }
float tries(float x, float y, float z) { try { return x; } catch { return y; } }
float defaults(float x, float y, float z = 1) { return x; }
float fine(float x, float y, float z) { return x; }
)");
    for (const char* name : {"loops", "strings", "vectors", "writes", "recursive", "prints",
                             "unknown", "modulo", "shifts", "tries", "defaults"}) {
        EXPECT_EQ(TLaneProgram::Compile(source.Function(name), source.interpreter.symbols), nullptr)
            << name;
    }
    // The counterpart to the loop above: it shares the source and its globals with the refused
    // functions, so the string and the Vector declared there are not in themselves a reason for a
    // null program.
    EXPECT_NE(TLaneProgram::Compile(source.Function("fine"), source.interpreter.symbols), nullptr);
}

}  // namespace

}  // namespace pelmar
