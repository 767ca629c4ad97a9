#include "workspace/TMyMathObject.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "platform/TMessageBox.h"
#include "platform/Truncate.h"
#include "script/core/TPureEvaluation.h"
#include "script/core/TScriptException.h"
#include "script/core/TValue.h"
#include "texture/Noise.h"
#include "texture/Patterns.h"
#include "texture/TColor.h"
#include "texture/TMatrix4.h"
#include "texture/TPigment.h"
#include "texture/TTextureBuilder.h"
#include "texture/TTextureEntry.h"
#include "texture/TTextureModel.h"
#include "texture/TTextureTable.h"
#include "texture/TTextureWarnings.h"

namespace pelmar {

namespace {

// The caption of every colour complaint.
constexpr const char* kColorCaption = "色の指定";

// What the report adds after the name of a colour that found both registers
// full: the consumers that would have freed them.
constexpr const char* kThirdColourLost =
    ": a third colour since the last color_map_, declare or plain pigment is lost (two are "
    "kept)\n";

// rotate divides its arguments by this number, a full turn rounded to single
// precision, and takes the quotient as radians: rotate(0, 0, 6.2831854820251465)
// turns by one radian. Scripts written for this program rely on that rule.
constexpr double kRotateDivisor = 6.2831854820251465;
static_assert(kRotateDivisor == static_cast<double>(static_cast<float>(6.283185307179586)));

// The end of a plain pigment's single interval: slightly above 1 so that it
// holds every pattern value up to 1.
constexpr float kPlainIntervalEnd = 1.01F;

// The most octaves a turbulence may sum. The renderer evaluates noise once
// per octave and pixel, and with lambda and omega 1 nothing ends the sum
// early, so two thousand million octaves would take hours per frame. Real
// textures use fewer than ten, and no octave past this bound can add
// anything visible: a frequency factor of 2 or more overflows a double
// after 1024 octaves, and a weight factor of 0.5 or less falls below the
// smallest double after 1075. At 1024 octaves a 256 x 256 frame still renders
// in about a second.
constexpr std::int32_t kMaxOctaves = 1024;

// Narrows a script number to the single precision of the model, rounding to
// nearest as the hardware does. A finite number beyond the float range gives
// the largest float or an infinity instead of an undefined conversion.
[[nodiscard]] float ToSingle(double value) {
    constexpr double kLargest = std::numeric_limits<float>::max();
    // From here on a value rounds to infinity rather than to the largest float.
    constexpr double kRoundsToInfinity = 0x1.ffffffp127;
    if (std::isnan(value)) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    const double magnitude = std::fabs(value);
    if (magnitude <= kLargest) {
        return static_cast<float>(value);
    }
    const float beyond = magnitude < kRoundsToInfinity ? std::numeric_limits<float>::max()
                                                       : std::numeric_limits<float>::infinity();
    return std::signbit(value) ? -beyond : beyond;
}

[[nodiscard]] double Number(const std::vector<TValue>& args, std::size_t index) {
    return args[index].GetFloating();
}

// The text of a string argument; any other value names nothing.
[[nodiscard]] std::string NameArgument(const TValue& value) {
    return value.IsString() ? value.GetText() : std::string();
}

// A translation made before a step, carried through it: the texture point
// is (p x A + t) x S = p x (A x S) + t x S. A zero translation stays zero
// without the product, so that an infinite element of the step (scale(0, 1,
// 1)) makes no undefined translation out of nothing.
[[nodiscard]] TVector3 CarryTranslation(const TVector3& translation, const TMatrix4& step) {
    if (translation == TVector3{}) {
        return translation;
    }
    return MatrixTransformPoint(step, translation);
}

// transform := transform x step. The step goes on the right, so a rendered
// point meets the steps in the order the script gave them; a pending
// translation is carried through the step.
void MultiplyOntoTransform(TTextureBuilder& builder, const TMatrix4& step) {
    MatrixMultiply(builder.transform, builder.transform, step);
    builder.translation = CarryTranslation(builder.translation, step);
}

// Whether a register is free for the next colour. Only indexes 0 and 1 are
// free; anything else counts as full so that no write lands outside the two
// registers.
[[nodiscard]] bool RegisterFree(const TTextureBuilder& builder) {
    return builder.registerIndex >= 0 && builder.registerIndex < TTextureBuilder::kRegisterCount;
}

// A method's answer: the floating result, or none to leave the slot untouched.
using TMethodResult = std::optional<double>;

TMethodResult Declare(TTextureModel& model, const std::vector<TValue>& args) {
    TTextureBuilder& builder = model.Builder();
    if (args.empty()) {
        RaiseScriptError("Ex. declare( ... ):");
    }
    builder.registerIndex = 0;
    std::string name = NameArgument(args[0]);
    if (builder.colorTableMode) {
        builder.namedColors.push_back(TNamedColor{std::move(name), builder.registers[0]});
    } else {
        model.Table().Append(TTextureEntry{std::move(name), std::move(builder.layers)});
        builder.layers.clear();
    }
    return 0.0;
}

TMethodResult Scale(TTextureModel& model, const std::vector<TValue>& args) {
    TTextureBuilder& builder = model.Builder();
    if (args.size() != 3) {
        RaiseScriptError("Ex. scale( x, y, z );");
    }
    const double z = Number(args, 2);
    const double y = Number(args, 1);
    const double x = Number(args, 0);
    // The reciprocal because the transform is the inverse: scale(2, 2, 2)
    // draws the texture twice as large. A zero gives an infinite element,
    // which is kept as the script asked.
    TMatrix4 step;
    MatrixScale(step, 1.0 / x, 1.0 / y, 1.0 / z);
    MultiplyOntoTransform(builder, step);
    return 0.0;
}

TMethodResult Rotate(TTextureModel& model, const std::vector<TValue>& args) {
    TTextureBuilder& builder = model.Builder();
    if (args.size() != 3) {
        RaiseScriptError("Ex. rotate( x, y, z );");
    }
    const double x = Number(args, 0);
    const double y = Number(args, 1);
    const double z = Number(args, 2);
    TMatrix4 step;
    MatrixRotateX(step, x / kRotateDivisor);
    MultiplyOntoTransform(builder, step);
    MatrixRotateY(step, y / kRotateDivisor);
    MultiplyOntoTransform(builder, step);
    MatrixRotateZ(step, z / kRotateDivisor);
    MultiplyOntoTransform(builder, step);
    return 0.0;
}

TMethodResult Translate(TTextureModel& model, const std::vector<TValue>& args) {
    TTextureBuilder& builder = model.Builder();
    if (args.size() != 3) {
        RaiseScriptError("Ex. translate( x, y, z );");
    }
    const double x = Number(args, 0);
    const double y = Number(args, 1);
    const double z = Number(args, 2);
    // Subtracted because the transform is the inverse: translate(1, 0, 0)
    // moves the texture one unit towards +x. The steps after this one carry
    // the subtraction through (MultiplyOntoTransform).
    builder.translation =
        TVector3{builder.translation.x - x, builder.translation.y - y, builder.translation.z - z};
    return 0.0;
}

// Appends copies of the layers of the first texture called name. Only the
// first copy takes the pending transform; the further ones keep their own.
void CopyDeclaredTexture(TTextureModel& model, const std::string& name) {
    TTextureBuilder& builder = model.Builder();
    const TTextureTable& table = model.Table();
    const TTextureEntry* entry = table.Find(name);
    if (entry == nullptr) {
        const std::string defined = table.IsEmpty() ? std::string("no texture is defined yet")
                                                    : "defined: " + ListTextureNames(table);
        model.ShowWarning(
            kColorCaption, "色が定義されていません．",
            "  texture \"" + ReportName(name) + "\" is not defined; " + defined + "\n");
        return;
    }
    bool first = true;
    for (const TTextureLayer& layer : entry->layers) {
        TTextureLayer copy = layer;
        if (first) {
            MatrixMultiply(copy.transform, layer.transform, builder.transform);
            copy.translation =
                CarryTranslation(layer.translation, builder.transform) + builder.translation;
            MatrixIdentity(builder.transform);
            builder.translation = TVector3{};
            first = false;
        }
        builder.layers.push_back(std::move(copy));
    }
}

TMethodResult Texture(TTextureModel& model, const std::vector<TValue>& args) {
    TTextureBuilder& builder = model.Builder();
    if (args.empty()) {
        RaiseScriptError("Ex. texture( ... );");
    }
    if (args[0].IsString()) {
        CopyDeclaredTexture(model, args[0].GetText());
        return 0.0;
    }
    // Without a pigment since the last layer this makes a layer without
    // pigments, which the renderer lets the layers beneath show through.
    builder.layers.push_back(
        TTextureLayer{builder.transform, std::move(builder.pigments), builder.translation});
    builder.pigments.clear();
    MatrixIdentity(builder.transform);
    builder.translation = TVector3{};
    return 0.0;
}

TMethodResult Pigment(TTextureModel& model, const std::vector<TValue>& args) {
    TTextureBuilder& builder = model.Builder();
    if (args.empty()) {
        RaiseScriptError("Ex. pigment( ... );");
    }
    if (builder.pattern.kind == TPatternKind::PatternPlain) {
        // A plain colour is a map of one interval in the colour given first.
        builder.registerIndex = 0;
        builder.group.entries.clear();
        builder.group.entries.push_back(TColorMapEntry{0.0F, builder.registers[0]});
        builder.group.entries.push_back(TColorMapEntry{kPlainIntervalEnd, builder.registers[0]});
        builder.colorMap.push_back(std::move(builder.group));
        builder.group.entries.clear();
    }
    builder.pigments.push_back(TPigment{std::move(builder.colorMap), builder.pattern});
    builder.colorMap.clear();
    builder.pattern.kind = TPatternKind::PatternNone;
    return 1.0;
}

// The pattern functions choose a pattern and clear its numbers and the
// settings of the other patterns. The seed offset stays: it holds for every
// pigment made after seed().
void ChoosePattern(TTextureBuilder& builder, TPatternKind kind) {
    builder.pattern.kind = kind;
    builder.pattern.turbulence = TVector3{};
    builder.pattern.octaves = 0;
    builder.pattern.lambda = 0.0F;
    builder.pattern.omega = 0.0F;
    builder.pattern.cellsMode = TCellsMode::Nearest;
    builder.pattern.mortar = 0.0;
    builder.pattern.direction = TVector3{};
    builder.pattern.function = nullptr;
}

// A pattern function without arguments; usage is its usage message.
TMethodResult ChooseBarePattern(TTextureModel& model, const std::vector<TValue>& args,
                                TPatternKind kind, const char* usage) {
    if (!args.empty()) {
        RaiseScriptError(usage);
    }
    ChoosePattern(model.Builder(), kind);
    return 0.0;
}

TMethodResult Granite(TTextureModel& model, const std::vector<TValue>&) {
    ChoosePattern(model.Builder(), TPatternKind::PatternGranite);
    return 0.0;
}

TMethodResult Marble(TTextureModel& model, const std::vector<TValue>&) {
    ChoosePattern(model.Builder(), TPatternKind::PatternMarble);
    return 0.0;
}

TMethodResult Fbm(TTextureModel& model, const std::vector<TValue>& args) {
    return ChooseBarePattern(model, args, TPatternKind::PatternFbm, "Ex. fbm():");
}

TMethodResult Ridged(TTextureModel& model, const std::vector<TValue>& args) {
    return ChooseBarePattern(model, args, TPatternKind::PatternRidged, "Ex. ridged():");
}

TMethodResult Billow(TTextureModel& model, const std::vector<TValue>& args) {
    return ChooseBarePattern(model, args, TPatternKind::PatternBillow, "Ex. billow():");
}

TMethodResult Wood(TTextureModel& model, const std::vector<TValue>& args) {
    return ChooseBarePattern(model, args, TPatternKind::PatternWood, "Ex. wood():");
}

TMethodResult Waves(TTextureModel& model, const std::vector<TValue>& args) {
    return ChooseBarePattern(model, args, TPatternKind::PatternWaves, "Ex. waves():");
}

TMethodResult Checker(TTextureModel& model, const std::vector<TValue>& args) {
    return ChooseBarePattern(model, args, TPatternKind::PatternChecker, "Ex. checker():");
}

TMethodResult Cells(TTextureModel& model, const std::vector<TValue>& args) {
    TTextureBuilder& builder = model.Builder();
    if (args.size() != 1) {
        RaiseScriptError("Ex. cells( mode ):");
    }
    const double mode = Number(args, 0);
    if (mode != 1.0 && mode != 2.0 && mode != 3.0) {
        RaiseScriptError(
            "cells(): mode must be 1 (nearest point), 2 (second nearest) or 3 (their difference)");
    }
    ChoosePattern(builder, TPatternKind::PatternCells);
    builder.pattern.cellsMode = static_cast<TCellsMode>(TruncateToInt32(mode));
    return 0.0;
}

TMethodResult Bricks(TTextureModel& model, const std::vector<TValue>& args) {
    TTextureBuilder& builder = model.Builder();
    if (args.size() != 1) {
        RaiseScriptError("Ex. bricks( mortar ):");
    }
    // Any width is drawn: 0 or less gives bricks without joints, half a
    // unit or more joints only.
    const double mortar = Number(args, 0);
    ChoosePattern(builder, TPatternKind::PatternBricks);
    builder.pattern.mortar = mortar;
    return 0.0;
}

TMethodResult Gradient(TTextureModel& model, const std::vector<TValue>& args) {
    TTextureBuilder& builder = model.Builder();
    if (args.size() != 3) {
        RaiseScriptError("Ex. gradient( x, y, z );");
    }
    const double x = Number(args, 0);
    const double y = Number(args, 1);
    const double z = Number(args, 2);
    ChoosePattern(builder, TPatternKind::PatternGradient);
    builder.pattern.direction = TVector3{x, y, z};
    return 0.0;
}

TMethodResult Seed(TTextureModel& model, const std::vector<TValue>& args) {
    TTextureBuilder& builder = model.Builder();
    if (args.size() != 1) {
        RaiseScriptError("Ex. seed( num ):");
    }
    // Truncated as octaves are: seed(2.7) is seed(2).
    builder.pattern.seedOffset = SeedOffset(TruncateToInt32(Number(args, 0)));
    return 0.0;
}

TMethodResult Turbulence(TTextureModel& model, const std::vector<TValue>& args) {
    TTextureBuilder& builder = model.Builder();
    if (args.size() == 1) {
        const double v = Number(args, 0);
        builder.pattern.turbulence = TVector3{v, v, v};
    } else if (args.size() == 3) {
        const double x = Number(args, 0);
        const double y = Number(args, 1);
        const double z = Number(args, 2);
        builder.pattern.turbulence = TVector3{x, y, z};
    } else {
        RaiseScriptError("Ex. turbulence( num ):");
    }
    return 0.0;
}

TMethodResult Omega(TTextureModel& model, const std::vector<TValue>& args) {
    TTextureBuilder& builder = model.Builder();
    if (args.size() != 1) {
        RaiseScriptError("Ex. omega( num ):");
    }
    builder.pattern.omega = ToSingle(Number(args, 0));
    return 0.0;
}

TMethodResult Lambda(TTextureModel& model, const std::vector<TValue>& args) {
    TTextureBuilder& builder = model.Builder();
    if (args.size() != 1) {
        RaiseScriptError("Ex. lambda( num ):");
    }
    builder.pattern.lambda = ToSingle(Number(args, 0));
    return 0.0;
}

TMethodResult Octaves(TTextureModel& model, const std::vector<TValue>& args) {
    TTextureBuilder& builder = model.Builder();
    if (args.size() != 1) {
        RaiseScriptError("Ex. octaves( num ):");
    }
    // The count is truncated, so 1024.5 is still 1024 octaves.
    const double octaves = Number(args, 0);
    if (octaves >= kMaxOctaves + 1.0) {
        RaiseScriptError("octaves(): argument must be at most 1024");
    }
    builder.pattern.octaves = TruncateToInt32(octaves);
    return 0.0;
}

TMethodResult Version(TTextureModel& model, const std::vector<TValue>& args) {
    TTextureBuilder& builder = model.Builder();
    if (args.size() == 1) {
        builder.version = Number(args, 0);
    }
    return builder.version;
}

TMethodResult Zoom(TTextureModel& model, const std::vector<TValue>& args) {
    if (args.size() == 1) {
        model.SetZoom(Number(args, 0));
    }
    return std::nullopt;
}

TMethodResult ColorMapPair(TTextureModel& model, const std::vector<TValue>& args) {
    TTextureBuilder& builder = model.Builder();
    if (args.size() < 4) {
        RaiseScriptError("Ex.\n  color_map_( fast, last, Color, Color );");
    }
    const double fast = Number(args, 0);
    const double last = Number(args, 1);
    // The colour arguments are not read: the colour calls written there have
    // filled the registers while the arguments were evaluated.
    builder.registerIndex = 0;
    builder.group.entries.push_back(TColorMapEntry{ToSingle(fast), builder.registers[0]});
    builder.group.entries.push_back(TColorMapEntry{ToSingle(last), builder.registers[1]});
    return fast;
}

TMethodResult ColorMap(TTextureModel& model, const std::vector<TValue>&) {
    TTextureBuilder& builder = model.Builder();
    builder.colorMap.push_back(std::move(builder.group));
    builder.group.entries.clear();
    return 0.0;
}

TMethodResult Color(TTextureModel&, const std::vector<TValue>& args) {
    if (args.empty()) {
        return 0.0;
    }
    return Number(args, 0);
}

// Fills the next register from the arguments, one component per argument
// read in order; the components no argument gives are set after the last
// read. Each component is stored as soon as it is read, so a bad argument
// leaves the ones before it in the register (the register index does not
// advance). A third colour before a consumer is shown and lost.
//
// One argument is a gray value, repeated over the first grayComponents
// components. method names the colour call in the report.
void FillNextRegister(TTextureModel& model, const std::vector<TValue>& args,
                      std::size_t grayComponents, std::string_view method) {
    TTextureBuilder& builder = model.Builder();
    if (!RegisterFree(builder)) {
        model.ShowWarning(kColorCaption, "色が定義がおかしいです",
                          "  " + std::string(method) + kThirdColourLost);
        return;
    }
    TColor& color = builder.registers[static_cast<std::size_t>(builder.registerIndex)];
    std::array<float*, 5> components = {&color.red, &color.green, &color.blue, &color.filter,
                                        &color.transmit};
    std::size_t given = 0;
    if (args.size() == 1) {
        const float gray = ToSingle(Number(args, 0));
        for (; given < grayComponents; ++given) {
            *components[given] = gray;
        }
    } else {
        for (; given < args.size(); ++given) {
            *components[given] = ToSingle(Number(args, given));
        }
    }
    for (; given < components.size(); ++given) {
        *components[given] = 0.0F;
    }
    ++builder.registerIndex;
}

TMethodResult Rgbf(TTextureModel& model, const std::vector<TValue>& args) {
    const std::size_t count = args.size();
    if (count != 1 && count != 3 && count != 4 && count != 5) {
        RaiseScriptError("Ex.\n  rgbf( r, g, b, f );\n  rgbf( r, g, b );\n  rgbf( gray );");
    }
    // A gray value is also the filter: rgbf(0.5) is half see-through.
    FillNextRegister(model, args, 4, "rgbf");
    return 0.0;
}

TMethodResult Rgb(TTextureModel& model, const std::vector<TValue>& args) {
    if (args.size() != 1 && args.size() != 3) {
        RaiseScriptError("Ex.\n  rgb( r, g, b );\n  rgb( gray );");
    }
    FillNextRegister(model, args, 3, "rgb");
    return 0.0;
}

TMethodResult Filter(TTextureModel& model, const std::vector<TValue>& args) {
    TTextureBuilder& builder = model.Builder();
    if (args.size() != 1) {
        RaiseScriptError("Ex. filter( num ):");
    }
    const float filter = ToSingle(Number(args, 0));
    // Changes the colour given last; with no colour since the last consumer
    // there is none, and the registers are left alone.
    if (builder.registerIndex == 1 || builder.registerIndex == 2) {
        builder.registers[static_cast<std::size_t>(builder.registerIndex - 1)].filter = filter;
    }
    return 0.0;
}

TMethodResult BeginColorTable(TTextureModel& model, const std::vector<TValue>&) {
    TTextureBuilder& builder = model.Builder();
    builder.colorTableMode = true;
    return std::nullopt;
}

TMethodResult EndColorTable(TTextureModel& model, const std::vector<TValue>&) {
    TTextureBuilder& builder = model.Builder();
    builder.colorTableMode = false;
    return std::nullopt;
}

// The point (x, y, z) of the functions of the noise.
[[nodiscard]] TVector3 NoisePoint(std::span<const TValue> args, const char* usage) {
    if (args.size() != 3) {
        RaiseScriptError(usage);
    }
    return TVector3{args[0].GetFloating(), args[1].GetFloating(), args[2].GetFloating()};
}

[[nodiscard]] double NoiseValue(std::span<const TValue> args, const TPatternState& pattern) {
    return PatternNoise(NoisePoint(args, "Ex. noise( x, y, z ):"), pattern);
}

[[nodiscard]] double TurbulenceSum(std::span<const TValue> args, const TPatternState& pattern) {
    return PatternTurbulence(NoisePoint(args, "Ex. turbulence_sum( x, y, z ):"), pattern);
}

// In main they read the settings of the pattern being built; in a pattern
// function (below) those of the pigment being drawn.
TMethodResult NoiseMethod(TTextureModel& model, const std::vector<TValue>& args) {
    return NoiseValue(args, model.Builder().pattern);
}

TMethodResult TurbulenceSumMethod(TTextureModel& model, const std::vector<TValue>& args) {
    return TurbulenceSum(args, model.Builder().pattern);
}

void PureNoise(std::span<const TValue> args, TValue& result, const void* pattern) {
    result = TValue(NoiseValue(args, *static_cast<const TPatternState*>(pattern)));
}

void PureTurbulenceSum(std::span<const TValue> args, TValue& result, const void* pattern) {
    result = TValue(TurbulenceSum(args, *static_cast<const TPatternState*>(pattern)));
}

using TMethod = TMethodResult (*)(TTextureModel&, const std::vector<TValue>&);

struct TMethodEntry {
    std::string_view name;  // exact, case-sensitive
    TMethod run;
};

// Names are compared in this order; pattern, which needs the run's
// functions, comes after them.
constexpr std::array<TMethodEntry, 34> kMethods = {{
    {"declare", &Declare},
    {"scale", &Scale},
    {"rotate", &Rotate},
    {"texture", &Texture},
    {"pigment", &Pigment},
    {"granite", &Granite},
    {"marble", &Marble},
    {"turbulence", &Turbulence},
    {"color_map", &ColorMap},
    {"color_map_", &ColorMapPair},
    {"color", &Color},
    {"rgbf", &Rgbf},
    {"rgb", &Rgb},
    {"filter", &Filter},
    {"BeginColorTable", &BeginColorTable},
    {"EndColorTable", &EndColorTable},
    {"omega", &Omega},
    {"lambda", &Lambda},
    {"octaves", &Octaves},
    {"verstion", &Version},
    {"zoom", &Zoom},
    {"translate", &Translate},
    {"seed", &Seed},
    {"fbm", &Fbm},
    {"ridged", &Ridged},
    {"billow", &Billow},
    {"cells", &Cells},
    {"wood", &Wood},
    {"waves", &Waves},
    {"checker", &Checker},
    {"bricks", &Bricks},
    {"gradient", &Gradient},
    {"noise", &NoiseMethod},
    {"turbulence_sum", &TurbulenceSumMethod},
}};
static_assert(kMethods.size() == 34);

// The plain functions of the global objects that are asked after this one
// (System, Argument and Math), with the arguments each takes: a count, or
// kAnyCount. A call of one of them with two or more arguments never reaches
// it, since this object refuses such a call first; the report then says what
// the function takes instead of calling the name unknown. Kept in step with
// those objects: a script-tool test calls every one of them.
constexpr int kAnyCount = -1;

struct TOtherFunction {
    std::string_view name;
    int arguments;  // taken (more are ignored by those that take none), or kAnyCount
};

constexpr std::array<TOtherFunction, 28> kOtherFunctions = {{
    {"print", kAnyCount},
    {"printLine", kAnyCount},
    {"println", kAnyCount},
    {"readLine", 0},
    {"readln", 0},
    {"getByte", 0},
    {"numberOfArguments", 0},
    {"getArgument", 1},
    {"isOptionSpecified", 1},
    {"getOptionValueOf", 1},
    {"sin", 1},
    {"cos", 1},
    {"exp", 1},
    {"log", 1},
    {"sqrt", 1},
    {"abs", 1},
    {"tan", 1},
    {"asin", 1},
    {"acos", 1},
    {"atan", 1},
    {"rand", 0},
    {"RAND_MAX", 0},
    {"srand", 1},
    {"floor", 1},
    {"pow", 2},
    {"atan2", 2},
    {"min", 2},
    {"max", 2},
}};
static_assert(kOtherFunctions.size() == 28);

// Whether name is a function of another global object that takes count
// arguments, two or more: such a call goes on to its object untouched.
[[nodiscard]] bool IsOtherFunctionOfMany(const std::string& name, std::size_t count) {
    for (const TOtherFunction& other : kOtherFunctions) {
        if (other.name == name) {
            return other.arguments >= 2 && static_cast<std::size_t>(other.arguments) == count;
        }
    }
    return false;
}

[[nodiscard]] const TNamedColor* FindNamedColor(const TTextureBuilder& builder,
                                                const std::string& name) {
    for (const TNamedColor& named : builder.namedColors) {
        if (named.name == name) {
            return &named;
        }
    }
    return nullptr;
}

// The report's line for a call of a name that is no method with two or
// more arguments, which "Ex. rgbfOther():" alone does not explain.
[[nodiscard]] std::string TooManyForOtherName(const TTextureBuilder& builder,
                                              const std::string& name, std::size_t count) {
    const std::string given = std::to_string(count);
    if (FindNamedColor(builder, name) != nullptr) {
        return "  colour \"" + ReportName(name) + "\" takes at most one argument (a factor), not " +
               given + "\n";
    }
    for (const TOtherFunction& other : kOtherFunctions) {
        if (other.name != name) {
            continue;
        }
        if (other.arguments == kAnyCount) {
            return "  " + name +
                   ": a plain call takes at most one argument, since the texture functions see it "
                   "first; give each value a call of its own\n";
        }
        const std::string takes = other.arguments == 0   ? std::string("no argument")
                                  : other.arguments == 1 ? std::string("1 argument")
                                                         : std::to_string(other.arguments) +
                                                               " arguments";
        return "  " + name + " takes " + takes + ", not " + given + "\n";
    }
    return "  unknown function or colour: " + ReportName(name) + "\n";
}

// A name that is no method may be a colour declared in a colour table.
// Answers 1 when a register took the colour, 0 to let the call go on to the
// other global objects.
int GiveNamedColor(TTextureModel& model, const std::string& name, const std::vector<TValue>& args) {
    TTextureBuilder& builder = model.Builder();
    // The functions of two arguments and more (pow, atan2, min, max) came
    // after the colour tables, and no colour takes their arguments.
    if (IsOtherFunctionOfMany(name, args.size())) {
        return 0;
    }
    if (args.size() >= 2) {
        RaiseScriptErrorWithDetail("Ex. rgbfOther():",
                                   TooManyForOtherName(builder, name, args.size()));
    }
    const TNamedColor* found = FindNamedColor(builder, name);
    if (!RegisterFree(builder)) {
        // Every name that is no method comes here, so the box also greets a
        // call of println while two colours wait. Only a named colour is
        // lost then, and only that counts as a warning.
        if (found != nullptr) {
            model.ShowWarning(kColorCaption, "色の指定がおかしいです．",
                              "  colour \"" + ReportName(name) +
                                  "\" is lost: two colours were given since the last "
                                  "color_map_, declare or plain pigment, so the call is passed "
                                  "on as a function call\n");
        } else {
            model.Reports().ShowMessageBox(
                kColorCaption, "色の指定がおかしいです．",
                "  " + ReportName(name) + ": both colour registers are full, but " +
                    ReportName(name) + " is no colour, so nothing is lost\n");
        }
        return 0;
    }
    // A colour given by name stands for a plain pigment unless a pattern was
    // chosen. This happens before the lookup, so any one-argument call of
    // another global function does it too; scripts may rely on that.
    if (builder.pattern.kind == TPatternKind::PatternNone) {
        builder.pattern.kind = TPatternKind::PatternPlain;
    }
    if (found == nullptr) {
        return 0;
    }
    TColor color = found->color;
    if (args.size() == 1) {
        const double factor = Number(args, 0);
        for (float* component :
             {&color.red, &color.green, &color.blue, &color.filter, &color.transmit}) {
            *component = ToSingle(static_cast<double>(*component) * factor);
        }
    }
    builder.registers[static_cast<std::size_t>(builder.registerIndex)] = color;
    ++builder.registerIndex;
    return 1;
}

// pattern("name"): the pigment being built takes the script function name
// as its pattern.
void ChooseScriptPattern(TTextureModel& model, TScriptPatternMaker* patterns,
                         const std::vector<TValue>& args) {
    if (args.size() != 1 || !args[0].IsString()) {
        RaiseScriptError("Ex. pattern( \"name\" ):");
    }
    if (patterns == nullptr) {
        RaiseScriptError("pattern(): this run has no script functions to draw");
    }
    std::shared_ptr<const TPatternFunction> function = patterns->MakePattern(args[0].GetText());
    TTextureBuilder& builder = model.Builder();
    ChoosePattern(builder, TPatternKind::PatternScript);
    builder.pattern.function = std::move(function);
}

}  // namespace

double PatternNoise(const TVector3& q, const TPatternState& pattern) noexcept {
    return Noise(HasSeedOffset(pattern) ? q + pattern.seedOffset : q);
}

double PatternTurbulence(const TVector3& q, const TPatternState& pattern) noexcept {
    return Turbulence(HasSeedOffset(pattern) ? q + pattern.seedOffset : q, pattern.octaves,
                      pattern.lambda, pattern.omega);
}

void AddPurePatternFunctions(TPureFunctionTable& table) {
    table.Add("noise", &PureNoise);
    table.Add("turbulence_sum", &PureTurbulenceSum);
    // Every other function of the texture object and of the global objects
    // after it exists, but changes something (or reads input or the
    // arguments, which a picture must not depend on); the pure ones of Math
    // are in the table by name, which Find sees first.
    for (const TMethodEntry& method : kMethods) {
        table.Refuse(method.name);
    }
    table.Refuse("pattern");
    for (const TOtherFunction& other : kOtherFunctions) {
        table.Refuse(other.name);
    }
}

TMyMathObject::TMyMathObject(TTextureModel& model, TScriptPatternMaker* patterns)
    : TScriptObject("TMyMathObject"), model_(model), patterns_(patterns) {
    model_.Reset();
}

TMyMathObject::~TMyMathObject() = default;

std::unique_ptr<TScriptObject> TMyMathObject::Clone() const {
    return std::make_unique<TMyMathObject>(model_, patterns_);
}

int TMyMathObject::InvokeMethod(const std::string& name, std::vector<TValue>& args,
                                TValue* result) {
    for (const TMethodEntry& method : kMethods) {
        if (method.name == name) {
            const TMethodResult value = method.run(model_, args);
            if (value.has_value() && result != nullptr) {
                *result = TValue(*value);
            }
            return 1;
        }
    }
    if (name == "pattern") {
        ChooseScriptPattern(model_, patterns_, args);
        if (result != nullptr) {
            *result = TValue(0.0);
        }
        return 1;
    }
    return GiveNamedColor(model_, name, args);
}

}  // namespace pelmar
