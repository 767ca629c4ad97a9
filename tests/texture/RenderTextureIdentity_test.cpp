// The fast renderer against the reference renderer: identical buffers, bit
// for bit, for every kernel the processor supports and several thread counts.

#include <gtest/gtest.h>

#include <bit>

#include <cmath>
#include <cstdint>
#include <functional>
#include <latch>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fixtures/TextureScenes.h"
#include "platform/TMessageBox.h"
#include "tests/RecordingMessageBox.h"
#include "texture/RenderKernels.h"
#include "texture/RenderTexture.h"
#include "texture/TTextureModel.h"
#include "texture/TTextureRenderer.h"

namespace pelmar {

namespace {

using namespace scenes;

constexpr double kInf = std::numeric_limits<double>::infinity();
// std::nan is not a constexpr function, so this constant is const where its neighbour is
// constexpr. It feeds matrix elements, frame starts, translations, mortar and directions below.
const double kNaN = std::nan("");

// Chooses a kernel for a scope, restoring the one before.
class TScopedRenderKernel final {
public:
    // The initialiser reads the kernel in force before the body switches to the new one; read
    // after the switch, the destructor would restore the wrong kernel. A refused switch is
    // recorded as a test failure, but the scope still lives on and restores.
    explicit TScopedRenderKernel(TRenderKernel kernel) : kernel_(GetRenderKernel()) {
        EXPECT_TRUE(SetRenderKernel(kernel));
    }
    ~TScopedRenderKernel() { SetRenderKernel(kernel_); }
    // A copy would put the old kernel back a second time, at the end of its own life and possibly
    // in the middle of another scope.
    TScopedRenderKernel(const TScopedRenderKernel&) = delete;
    TScopedRenderKernel& operator=(const TScopedRenderKernel&) = delete;

private:
    TRenderKernel kernel_;
};

// Keeps the order of kAllRenderKernels and leaves out what the processor lacks. The identity tests
// loop over this list, so on a machine without a kernel that kernel is not compared, and no
// failure says so.
std::vector<TRenderKernel> SupportedKernels() {
    std::vector<TRenderKernel> kernels;
    for (TRenderKernel kernel : kAllRenderKernels) {
        if (IsRenderKernelSupported(kernel)) {
            kernels.push_back(kernel);
        }
    }
    return kernels;
}

const char* KernelName(TRenderKernel kernel) {
    switch (kernel) {
        case TRenderKernel::Portable:
            return "portable";
        case TRenderKernel::Avx2:
            return "avx2";
        case TRenderKernel::Avx512:
            return "avx512";
    }
    // Reached only by a value outside the three enumerators. The switch has no default, so a
    // compiler can warn when an enumerator is added without a name here.
    return "?";
}

// One picture to render: a texture, a frame and a buffer size.
struct TIdentityCase {
    std::string name;
    TTextureEntry entry;
    TFrame frame;
    int width;
    int height;
};

std::vector<std::uint32_t> Render(const TIdentityCase& c, const TRenderer& renderer) {
    // Prefilled, so that a pixel the fast path forgot shows up.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(c.width) * c.height, 0xDEADBEEFU);
    renderer(c.frame.start, c.frame.columnStep, c.frame.rowStep, c.entry, pixels, c.width,
             c.height);
    return pixels;
}

// The viewer's frame f: depth f x zoom.
TFrame DriftFrame(int f) {
    return ViewerFrame(f * kZoom);
}

// A map of many narrow intervals whose colours jump from one to the next,
// so that the last bits of a pattern value decide the colour.
TColorMapGroup NarrowBands(int bands) {
    TColorMapGroup group;
    // Band k starts at k / bands, so the last start stays below 1. With 97 bands, k = 1 starts at
    // about 0.0103 with shade 0.37, k = 2 has shade 0.74 and k = 3 has 111 % 101 = 10, shade 0.10.
    // As 37 and 101 share no factor, a shade returns only after 101 bands.
    for (int k = 0; k < bands; ++k) {
        const float from = static_cast<float>(k) / static_cast<float>(bands);
        const float shade = static_cast<float>((k * 37) % 101) / 100.0F;
        // Two entries with the same value go in for each band, which keeps the number of entries
        // even; the malformed map in IdentityCases is made by breaking this rule.
        group.entries.push_back(TColorMapEntry{from, Rgb(shade, 1.0F - shade, 0.5F * shade)});
        group.entries.push_back(
            TColorMapEntry{from, Rgb(1.0F - shade, shade, 0.25F + 0.5F * shade, shade)});
    }
    return group;
}

TMatrix4 Diagonal(double x, double y, double z) {
    TMatrix4 m;
    MatrixScale(m, x, y, z);
    return m;
}

// Rotated about all three axes and scaled unevenly, as the texture object
// multiplies the steps onto the pending transform.
TMatrix4 Turned() {
    // Matrix products do not commute, so the order scale, x, y, z is part of the result. The same
    // m is operand and destination, so MatrixMultiply must cope with writing over its own input,
    // and step is reused, so each Matrix call must fill it completely.
    TMatrix4 m = IdentityMatrix();
    TMatrix4 step;
    // One third has no exact double, so rounding starts with the first factor and a product formed
    // in another order can differ in its last bits.
    MatrixScale(step, 1.0 / 3.0, 2.0, 0.75);
    MatrixMultiply(m, m, step);
    MatrixRotateX(step, 0.4);
    MatrixMultiply(m, m, step);
    MatrixRotateY(step, -1.1);
    MatrixMultiply(m, m, step);
    MatrixRotateZ(step, 2.5);
    MatrixMultiply(m, m, step);
    return m;
}

TIdentityCase Case(std::string name, TTextureEntry entry, TFrame frame, int width, int height) {
    return TIdentityCase{std::move(name), std::move(entry), frame, width, height};
}

std::vector<TIdentityCase> IdentityCases() {
    std::vector<TIdentityCase> cases;
    // The deduction for std::pair turns the literals of different lengths into const char*, so the
    // five pairs have one type and auto can make an initializer list of them. The functions are
    // stored, not called: make() below builds a fresh entry for each case.
    const auto golden = {std::pair{"granite", &GraniteScene}, std::pair{"marble", &MarbleScene},
                         std::pair{"filter", &FilterScene},
                         std::pair{"transformed", &TransformedScene},
                         std::pair{"three layers", &ThreeLayerScene}};
    for (const auto& [name, make] : golden) {
        for (int f : {0, 1, 100}) {
            cases.push_back(Case(std::string(name) + " frame " + std::to_string(f), make(),
                                 DriftFrame(f), 64, 40));
        }
        // One row is less than the two or three threads some renderers have. In the next case, a
        // row of 7 is no multiple of four or eight, the doubles that fit a 256 bit and a 512 bit
        // register.
        cases.push_back(Case(std::string(name) + " 1 x 1", make(), DriftFrame(1), 1, 1));
        cases.push_back(Case(std::string(name) + " 7 x 3", make(), DriftFrame(100), 7, 3));
    }
    // 257 columns leave one pixel over after 32 groups of eight, and 255 rows do not divide evenly
    // between two threads.
    cases.push_back(Case("three layers 257 x 255", ThreeLayerScene(), DriftFrame(1), 257, 255));

    // The last bits of the turbulence made visible: a strength of 2^40 puts
    // the last thirteen bits of its mantissa into the wrapped value, and the
    // narrow bands turn a change of one of them into a change of colour.
    const TPigment bands = MarblePigment(NarrowBands(97), std::ldexp(1.0, 40), 6, 2.0F, 0.5F);
    cases.push_back(
        Case("marble, last bits visible", Entry("bits", {Layer(bands)}), DriftFrame(1), 67, 33));
    cases.push_back(Case("granite, narrow bands",
                         Entry("bands", {Layer(GranitePigment(NarrowBands(400)))}), DriftFrame(100),
                         67, 33));
    // The strong marble is used again behind a turn, so rounding in the matrix step also reaches
    // the visible bits.
    cases.push_back(Case("turned layers",
                         Entry("turned", {Layer(StonePigment(), Turned()), Layer(bands, Turned())}),
                         DriftFrame(1), 45, 37));

    // Values outside 0..1 on both sides: mirrored below 0, wrapped above 1;
    // a first interval that starts at 0.3; a first interval reaching past 1;
    // intervals out of order.
    const TPigment wrapping = MarblePigment(
        Group({{0.3F, 0.6F, Rgb(1, 0, 0), Rgb(0, 1, 0)}, {0.6F, 1.0F, Rgb(0, 0, 1), Rgb(1, 1, 0)}}),
        3.0, 4, 2.5F, 0.7F);
    const TPigment pastOne = MarblePigment(
        Group({{0.5F, 0.0F, Rgb(1, 0, 1), Rgb(0, 1, 1)}, {2.0F, 0.0F, Rgb(1, 1, 1), Rgb(0, 0, 0)}}),
        2.0, 3, 2.0F, 0.5F);
    // The values run 0.6, 0.1, 0.4. A lookup that relies on ascending values, such as a binary
    // search, may settle on another interval than one that walks the list, and the colours would
    // then differ.
    const TPigment unordered =
        GranitePigment(Group({{0.6F, 0.0F, Rgb(1, 0, 0), Rgb(0, 0, 1)},
                              {0.1F, 0.0F, Rgb(0, 1, 0), Rgb(1, 1, 1)},
                              {0.4F, 0.0F, Rgb(0.5F, 0.5F, 0), Rgb(0, 0, 0)}}));
    // Over 61 columns x runs from -3.7 to -3.7 + 60 x 0.11 = 2.9, and over 29 rows y climbs from
    // -2.2 to above 0. The picture thus crosses zero on both axes, where rounding down and cutting
    // off the fraction part ways.
    const TFrame wide{TVector3{-3.7, -2.2, 0.3}, TVector3{0.11, 0.01, 0.0},
                      TVector3{0.0, 0.09, 0.013}};
    cases.push_back(Case("wrapping and mirroring", Entry("wrap", {Layer(wrapping)}), wide, 61, 29));
    cases.push_back(Case("first interval past 1", Entry("past", {Layer(pastOne)}), wide, 61, 29));
    cases.push_back(
        Case("intervals out of order", Entry("order", {Layer(unordered)}), wide, 61, 29));

    // Zero scale, infinite and undefined matrix elements, as scale(0, ...)
    // makes them, and coordinates that do not fit the lattice's integers.
    cases.push_back(Case("zero in the matrix",
                         Entry("zero", {Layer(StonePigment(), Diagonal(0.0, 1.0, 0.0)),
                                        Layer(GlazePigment(), Diagonal(0.0, 0.0, 0.0))}),
                         DriftFrame(1), 19, 11));
    // An infinite element gives an infinity when multiplied by a non-zero number and NaN when
    // multiplied by zero, so one matrix can bring both kinds of value into the pattern.
    cases.push_back(Case("infinite matrix element",
                         Entry("inf", {Layer(StonePigment(), Diagonal(kInf, 1.0, 1.0)),
                                       Layer(wrapping, Diagonal(1.0, -kInf, 1.0))}),
                         DriftFrame(1), 19, 11));
    // Comparisons with NaN are false, so a minimum, a clamp or a branch written the other way
    // round gives a different answer for it. Scalar and vector code have to agree on that too.
    cases.push_back(Case("undefined matrix element",
                         Entry("nan", {Layer(StonePigment(), Diagonal(1.0, kNaN, 1.0)),
                                       Layer(GlazePigment(), Diagonal(kNaN, 1.0, 1.0))}),
                         DriftFrame(1), 19, 11));
    // -3.0e9 lies below the range of a 32 bit integer, 2147473647.25 lies 10000 below its upper
    // end, and 1.0e300 exceeds 64 bits as well. At 1.0e15 doubles are 0.125 apart, so adding the
    // column step 0.37 moves x by 0.375.
    for (const double far : {-1.0e4 - 0.5, -3.0e9, 2147473647.25, 1.0e15, 1.0e300}) {
        // The z step grows with the distance: at -10000.5 it is about -10 per column, so one row
        // passes through many lattice cells.
        const TFrame frame{TVector3{far, -far * 0.5, 0.25}, TVector3{0.37, 0.0, far * 1e-3},
                           TVector3{0.0, 0.41, 0.0}};
        cases.push_back(Case("far coordinates " + std::to_string(far),
                             Entry("far", {Layer(StonePigment()), Layer(wrapping)}), frame, 13, 9));
    }
    // NaN survives each addition, so x is undefined in the whole picture and not just at the first
    // pixel.
    cases.push_back(Case(
        "undefined start", Entry("nan start", {Layer(StonePigment()), Layer(GlazePigment())}),
        TFrame{TVector3{kNaN, 0.0, 0.0}, TVector3{0.1, 0.0, 0.0}, TVector3{0.0, 0.1, 0.0}}, 9, 5));
    // Adding the step leaves the first column at x = 0.5 and makes the others infinite, while 0
    // times infinity would make the first column NaN. Stepping by sums and stepping by products
    // therefore give different coordinates here.
    cases.push_back(
        Case("infinite steps", Entry("inf steps", {Layer(GlazePigment())}),
             TFrame{TVector3{0.5, 0.5, 0.5}, TVector3{kInf, 0.0, 0.0}, TVector3{0.0, -kInf, kInf}},
             9, 5));

    // Turbulence shapes: one octave, none, weights that vanish, undefined
    // weights, a factor that overflows the coordinates.
    const TColorMapGroup ramp = Group({{0.0F, 1.0F, Rgb(0, 0, 0), Rgb(1, 1, 1, 0.5F)}});
    // The numeric fields stand in the order in which MarblePigment takes them after the map. They
    // are kept in the types of the pattern settings, so lambda and omega are rounded to float
    // before any arithmetic.
    const struct {
        const char* name;
        double turbulence;
        std::int32_t octaves;
        float lambda;
        float omega;
    } turbulences[] = {
        {"octaves 0", 0.7, 0, 0.0F, 0.0F},
        {"octaves -3", 0.7, -3, 2.0F, 0.5F},
        {"octaves 2", 0.7, 2, 3.0F, 0.25F},
        {"omega 0", 0.7, 9, 2.0F, 0.0F},
        {"omega not a number", 0.7, 3, 2.0F, std::nanf("")},
        {"omega infinite", 0.7, 3, 2.0F, std::numeric_limits<float>::infinity()},
        {"lambda 0", 0.7, 5, 0.0F, 0.9F},
        {"lambda overflows", 0.7, 1500, 2.0F, 0.5F},
        {"strength 0", 0.0, 6, 2.0F, 0.5F},
    };
    for (const auto& t : turbulences) {
        cases.push_back(Case(
            std::string("marble, ") + t.name,
            Entry(t.name, {Layer(MarblePigment(ramp, t.turbulence, t.octaves, t.lambda, t.omega))}),
            DriftFrame(1), 11, 7));
    }

    // Layers without pigment, plain layers with colours outside 0..1 or not
    // numbers, maps without colours or malformed.
    TPigment noColors = GranitePigment(TColorMapGroup{});
    noColors.colorMap.clear();
    TPigment oddGroup = GranitePigment(Group({{0.0F, 1.0F, Rgb(1, 0, 0), Rgb(0, 1, 0)}}));
    // A single entry is added to a finished group, where NarrowBands adds two per band, so one
    // entry is left without a partner.
    oddGroup.colorMap[0].entries.push_back(TColorMapEntry{0.5F, Rgb(0, 0, 1)});
    const float nanF = std::nanf("");
    const float infF = std::numeric_limits<float>::infinity();
    const TTextureLayer bare;
    // The bare layer stands both first, with nothing beneath it, and between two layers that have
    // pigments, so skipping it must not disturb what was already mixed.
    cases.push_back(Case("layers without pigment",
                         Entry("bare", {bare, Layer(GlazePigment()), bare,
                                        Layer(PlainPigment(Rgb(0.2F, 0.4F, 0.6F, 0.3F)))}),
                         DriftFrame(1), 21, 6));
    // 1.7, -0.4, NaN and infinity have to end as the same packed value in both renderers. C++
    // leaves the conversion of a NaN or an oversized double to an integer undefined, so limiting
    // the value must come before it. The fourth component is tried with 1.5 and NaN as well.
    cases.push_back(Case(
        "plain colours out of range",
        Entry("wild", {Layer(StonePigment()), Layer(PlainPigment(Rgb(1.7F, -0.4F, nanF, 0.25F))),
                       Layer(PlainPigment(Rgb(0.5F, infF, 0.1F, 1.5F))),
                       Layer(PlainPigment(Rgb(0.5F, 0.5F, 0.5F, nanF)))}),
        DriftFrame(1), 21, 6));
    cases.push_back(
        Case("maps without colours or malformed",
             Entry("bad maps", {Layer(noColors), Layer(GlazePigment()), Layer(oddGroup)}),
             DriftFrame(1), 21, 6));
    cases.push_back(Case("only plain layers",
                         Entry("plain", {Layer(PlainPigment(Rgb(0.9F, 0.1F, 0.3F))),
                                         Layer(PlainPigment(Rgb(0.1F, 0.8F, 0.4F, 0.6F)))}),
                         DriftFrame(0), 23, 3));
    // With no layer to draw, the expected picture is whatever the reference leaves in the
    // prefilled buffer.
    cases.push_back(Case("no layers", Entry("empty", {}), DriftFrame(0), 23, 3));
    return cases;
}

// The patterns beyond granite and marble, seeds and translations, on the
// frames of the cases above and on points and settings where arithmetic
// breaks down.
std::vector<TIdentityCase> PatternIdentityCases() {
    std::vector<TIdentityCase> cases;
    for (const auto& [name, entry] : PatternScenes()) {
        for (int f : {0, 1, 100}) {
            cases.push_back(Case(std::string(name) + " frame " + std::to_string(f), entry,
                                 DriftFrame(f), 64, 40));
        }
        cases.push_back(Case(std::string(name) + " 1 x 1", entry, DriftFrame(1), 1, 1));
        cases.push_back(Case(std::string(name) + " 7 x 3", entry, DriftFrame(100), 7, 3));
        // The scene's first layer comes last in the list, behind a granite and a turned glaze, so
        // the pattern is also tried as part of a stack and not just alone.
        cases.push_back(Case(std::string(name) + " over granite",
                             Entry("over", {Layer(StonePigment()), Layer(GlazePigment(), Turned()),
                                            entry.layers[0]}),
                             DriftFrame(1), 33, 9));
        for (const double far : {-1.0e4 - 0.5, -3.0e9, 2147473647.25, 1.0e300}) {
            const TFrame frame{TVector3{far, -far * 0.5, 0.25}, TVector3{0.37, 0.0, far * 1e-3},
                               TVector3{0.0, 0.41, 0.0}};
            cases.push_back(
                Case(std::string(name) + " far " + std::to_string(far), entry, frame, 5, 3));
        }
        // Here x is NaN throughout, while y is 0 in the first row and infinite once the row step
        // has been added, so two kinds of broken coordinate meet in one small picture.
        cases.push_back(Case(
            std::string(name) + " undefined start", entry,
            TFrame{TVector3{kNaN, 0.0, 0.0}, TVector3{0.1, 0.0, 0.0}, TVector3{0.0, kInf, 0.0}}, 5,
            3));
    }
    const std::vector<std::pair<const char*, TTextureEntry>> scenes = PatternScenes();
    // The indices need PatternScenes() to return at least eight scenes, each with a layer.
    // Reordering that list changes which patterns are drawn here, and scene 3 is used again for
    // the translations.
    cases.push_back(Case("every pattern in one texture, 257 x 255",
                         Entry("all", {scenes[0].second.layers[0], scenes[3].second.layers[0],
                                       scenes[4].second.layers[0], scenes[7].second.layers[0]}),
                         DriftFrame(1), 257, 255));
    // Each layer laid over the ones before it, through a filter.
    TTextureEntry stack = Entry("stack", {});
    for (const auto& [name, entry] : scenes) {
        // The layer is copied because the scene is const and its colour map is replaced; the
        // scenes are used again below with their own maps.
        TTextureLayer layer = entry.layers[0];
        layer.pigments[0].colorMap = GlazePigment().colorMap;
        stack.layers.push_back(std::move(layer));
    }
    cases.push_back(Case("every pattern through a glaze", stack, DriftFrame(1), 45, 21));

    // Seeds move the noise of granite and marble (their own fast paths) and
    // of every other noise-based pattern.
    TTextureEntry seeded = Entry("seeded", {Layer(StonePigment()), Layer(GlazePigment())});
    for (const auto& [name, entry] : scenes) {
        seeded.layers.push_back(entry.layers[0]);
        seeded.layers.back().pigments[0].colorMap = GlazePigment().colorMap;
    }
    // The offset is set after the list is complete, so the granite and the glaze at its start get
    // it together with the layers taken from the scenes.
    for (TTextureLayer& layer : seeded.layers) {
        layer.pigments[0].pattern.seedOffset = TVector3{-303.0, 51.0, 170.0};
    }
    cases.push_back(Case("seeded layers", seeded, DriftFrame(1), 37, 23));
    TTextureEntry seededMarble = MarbleScene();
    seededMarble.layers[0].pigments[0].pattern.seedOffset = TVector3{0.0, -512.0, 511.0};
    cases.push_back(Case("seeded marble", seededMarble, DriftFrame(100), 64, 40));

    // Translations, alone and after a turn, also not numbers or infinite.
    const struct {
        const char* name;
        TVector3 translation;
    } moves[] = {
        {"translated", {0.37, -1.25, 3.5}},
        {"translated far", {-9000.0, 2.0e9, 0.0}},
        {"translated by infinity", {kInf, 0.0, 0.0}},
        {"translated by nothing", {0.0, kNaN, 0.0}},
    };
    for (const auto& move : moves) {
        TTextureEntry entry =
            Entry(move.name, {Layer(StonePigment(), Turned()), Layer(GlazePigment(), Turned()),
                              scenes[3].second.layers[0]});
        // The first two layers have a matrix from Turned() and the third has the scene's own
        // layer, so one move is tried behind a turn and without that turn in the same picture.
        for (TTextureLayer& layer : entry.layers) {
            layer.translation = move.translation;
        }
        cases.push_back(Case(move.name, entry, DriftFrame(1), 23, 11));
    }

    // Settings at and beyond their sensible range.
    const TColorMapGroup ramp = Group({{0.0F, 1.0F, Rgb(0, 0, 0), Rgb(1, 1, 1, 0.5F)}});
    // Builds a pigment of the given kind and then overwrites the three settings directly, so
    // values no scene would choose reach the renderer unchanged.
    const auto octaved = [&](TPatternKind kind, std::int32_t octaves, float lambda, float omega) {
        TPigment pigment = PatternPigment(kind, ramp, 0.7);
        pigment.pattern.octaves = octaves;
        pigment.pattern.lambda = lambda;
        pigment.pattern.omega = omega;
        return pigment;
    };
    for (TPatternKind kind :
         {TPatternKind::PatternFbm, TPatternKind::PatternRidged, TPatternKind::PatternBillow,
          TPatternKind::PatternWood, TPatternKind::PatternWaves}) {
        const std::string name = "kind " + std::to_string(static_cast<int>(kind));
        // Takes the pigment by value and moves it into the layer. It refers to the name of the
        // current loop pass, so it must not outlive that pass.
        const auto add = [&](const char* what, TPigment pigment) {
            cases.push_back(Case(name + ", " + what, Entry(what, {Layer(std::move(pigment))}),
                                 DriftFrame(1), 5, 3));
        };
        // With lambda and omega both 1, no octave is lighter than the one before and the
        // coordinates stay finite, so no weight ever vanishes. Only a bound on the count itself
        // keeps INT32_MAX octaves from running for an impractical time, and both renderers must
        // apply the same one.
        add("octaves beyond the bound", octaved(kind, INT32_MAX, 1.0F, 1.0F));
        add("omega 0", octaved(kind, INT32_MAX, 2.0F, 0.0F));
        add("omega not a number", octaved(kind, 3, 2.0F, std::nanf("")));
        add("omega infinite", octaved(kind, 3, 2.0F, std::numeric_limits<float>::infinity()));
        // Repeated multiplication by -0.7 gives 1, -0.7, 0.49, -0.343: the weights change sign, so
        // a test for a small weight must look at its size and not just at whether it lies under a
        // limit.
        add("omega negative", octaved(kind, 4, 2.0F, -0.7F));
        // Powers of 1e30 pass the largest double, about 1.8e308, at the eleventh factor, long
        // before the 1024 octaves are through.
        add("lambda overflows", octaved(kind, 1024, 1e30F, 0.5F));
    }
    // The pigment starts as a cells pattern and change then edits its state. A setting for another
    // pattern must therefore set the kind too, as the bricks and gradient cases do.
    const auto setting = [&](const char* what, auto change) {
        TPigment pigment = PatternPigment(TPatternKind::PatternCells, ramp);
        change(pigment.pattern);
        cases.push_back(Case(what, Entry(what, {Layer(std::move(pigment))}), DriftFrame(1), 17, 9));
    };
    setting("cells mode 2", [](TPatternState& p) { p.cellsMode = TCellsMode::Second; });
    setting("cells mode 3", [](TPatternState& p) { p.cellsMode = TCellsMode::Difference; });
    // 7 is outside the modes named here. The cast is well defined because a scoped enumeration has
    // a fixed underlying type, so the case checks that both renderers fall back in the same way.
    setting("cells mode 7", [](TPatternState& p) { p.cellsMode = static_cast<TCellsMode>(7); });
    for (const double mortar : {-1.0, 0.0, 0.25, 0.5, 2.0, kNaN, kInf}) {
        // The temporary string lives until the call ends, and by then Case has copied the text
        // into its own std::string. The mortar is captured by value.
        setting(("bricks mortar " + std::to_string(mortar)).c_str(), [mortar](TPatternState& p) {
            p.kind = TPatternKind::PatternBricks;
            p.mortar = mortar;
        });
    }
    // A zero vector has no direction to normalise, and the squares of 1e300 overflow to infinity,
    // so a length computed from squares is useless at both ends. The cases are named after x
    // alone.
    for (const TVector3& direction : {TVector3{}, TVector3{kNaN, 1.0, 0.0},
                                      TVector3{kInf, 0.0, 0.0}, TVector3{1e300, 1e300, 0.0}}) {
        setting(("gradient " + std::to_string(direction.x)).c_str(), [direction](TPatternState& p) {
            p.kind = TPatternKind::PatternGradient;
            p.direction = direction;
        });
    }
    return cases;
}

class RenderTextureIdentityTest : public ::testing::Test {
protected:
    // Every supported kernel with 1, 2 and 3 threads gives the reference's
    // buffer for every case.
    static void ExpectIdentity(const std::vector<TIdentityCase>& cases) {
        for (const TIdentityCase& c : cases) {
            // Rendered once per case, before any scope changes the kernel, and then held against
            // each combination of kernel and thread count.
            const std::vector<std::uint32_t> expected = Render(c, &RenderReference);
            for (TRenderKernel kernel : SupportedKernels()) {
                for (int threads : {1, 2, 3}) {
                    // The scope is declared before the renderer and so destroyed after it: the
                    // kernel stays the same from the renderer's construction to its end. A fresh
                    // renderer for each combination also carries nothing over from the one before.
                    const TScopedRenderKernel scope(kernel);
                    TTextureRenderer renderer(threads);
                    // EXPECT_EQ lets the loop go on after a difference, so one run shows which
                    // kernels and thread counts are affected.
                    EXPECT_EQ(Render(c, PooledRenderer(renderer)), expected)
                        << c.name << ", " << KernelName(kernel) << " kernel, " << threads
                        << " threads";
                }
            }
        }
    }
};

TEST_F(RenderTextureIdentityTest, EveryKernelAndThreadCountGivesTheReferencePixels) {
    ExpectIdentity(IdentityCases());
}

TEST_F(RenderTextureIdentityTest, EveryPatternSeedAndTranslationGivesTheReferencePixels) {
    ExpectIdentity(PatternIdentityCases());
}

// The scenes' cases and the patterns' cases together.
std::vector<TIdentityCase> AllIdentityCases() {
    std::vector<TIdentityCase> cases = IdentityCases();
    // The patterns need a variable of their own because begin() and end() must come from the same
    // vector; two calls would give iterators into two different ones.
    const std::vector<TIdentityCase> patterns = PatternIdentityCases();
    cases.insert(cases.end(), patterns.begin(), patterns.end());
    return cases;
}

// The colours before packing, which deeper image formats are made from: red,
// green and blue bit for bit the reference's, on every kernel.
TEST_F(RenderTextureIdentityTest, FastColoursAreTheReferenceColours) {
    // Comparing the bits is stricter than comparing the numbers: 0.0 and -0.0 count as different,
    // and a NaN matches only a NaN with the same sign and payload, where == would never match it.
    const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    for (const TIdentityCase& c : AllIdentityCases()) {
        const std::size_t n = static_cast<std::size_t>(c.width) * c.height;
        std::vector<TRenderColor> expected(n);
        TTextureWarnings warnings;
        // The return value is compared as well: the fast renderer must draw, or decline to draw,
        // exactly the cases the reference does.
        const bool drawn = RenderTextureColors(c.frame.start, c.frame.columnStep, c.frame.rowStep,
                                               c.entry, expected, c.width, c.height, warnings);
        for (TRenderKernel kernel : SupportedKernels()) {
            // An ASSERT below returns from the test at the first difference, and the destructor
            // still restores the kernel for the tests that follow.
            const TScopedRenderKernel scope(kernel);
            TTextureRenderer renderer(2);
            // The prefill differs from the default colours in expected, so a pixel the fast path
            // leaves out does not match by accident.
            std::vector<TRenderColor> actual(n, TRenderColor{-1.0, -1.0, -1.0, -1.0});
            ASSERT_EQ(renderer.RenderColors(c.frame.start, c.frame.columnStep, c.frame.rowStep,
                                            c.entry, actual, c.width, c.height, warnings),
                      drawn)
                << c.name;
            // When nothing was drawn there are no colours to compare, and the prefill would differ
            // from the defaults in expected.
            if (!drawn) {
                continue;
            }
            for (std::size_t i = 0; i < n; ++i) {
                // ASSERT_EQ stops at the first wrong pixel; the largest case has 257 x 255 = 65535
                // of them, and one fault could otherwise fill the log. The fourth component is not
                // compared.
                ASSERT_EQ(bits(actual[i].red), bits(expected[i].red))
                    << c.name << ", " << KernelName(kernel) << ", pixel " << i;
                ASSERT_EQ(bits(actual[i].green), bits(expected[i].green)) << c.name << ", " << i;
                ASSERT_EQ(bits(actual[i].blue), bits(expected[i].blue)) << c.name << ", " << i;
            }
        }
    }
}

// The first layer's pattern values, from which height maps are made, agree
// bit for bit between the fast path on every kernel and the point-by-point
// reference, over the same cases as the pixels.
TEST_F(RenderTextureIdentityTest, FastPatternValuesAreTheReferenceValues) {
    const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    for (const TIdentityCase& c : AllIdentityCases()) {
        const std::size_t n = static_cast<std::size_t>(c.width) * c.height;
        std::vector<double> expected(n);
        TTextureWarnings warnings;
        const bool drawn =
            RenderPatternValuesReference(c.frame.start, c.frame.columnStep, c.frame.rowStep,
                                         c.entry, expected, c.width, c.height, warnings);
        for (TRenderKernel kernel : SupportedKernels()) {
            const TScopedRenderKernel scope(kernel);
            TTextureRenderer renderer(2);
            std::vector<double> actual(n, -1.0);
            ASSERT_EQ(renderer.RenderPatternValues(c.frame.start, c.frame.columnStep,
                                                   c.frame.rowStep, c.entry, actual, c.width,
                                                   c.height, warnings),
                      drawn)
                << c.name;
            // A case that was not drawn skips the loop, because drawn is part of its condition.
            for (std::size_t i = 0; drawn && i < n; ++i) {
                // Which NaN an undefined point gives depends on the compiler's
                // choices; any NaN looks every colour map up as black.
                if (std::isnan(expected[i]) && std::isnan(actual[i])) {
                    // Skipped only when both values are NaN. If just one of them is, the
                    // comparison of bits below fails, as it should.
                    continue;
                }
                ASSERT_EQ(bits(actual[i]), bits(expected[i]))
                    << c.name << ", " << KernelName(kernel) << ", pixel " << i;
            }
        }
    }
}

// A frame drawn in bands, each band starting where the whole frame's row
// starts (the start plus the row step, added row by row), gives the whole
// frame's colours: how large deep images are made without holding all
// their colours.
TEST_F(RenderTextureIdentityTest, BandsStartedAtTheSummedRowGiveTheWholeFrame) {
    const TFrame frame = ViewerFrame(3 * kZoom);
    const int width = 37;
    const int height = 29;
    const TTextureEntry entry = ThreeLayerScene();
    TTextureWarnings warnings;
    std::vector<TRenderColor> whole(static_cast<std::size_t>(width) * height);
    ASSERT_TRUE(RenderTextureColors(frame.start, frame.columnStep, frame.rowStep, entry, whole,
                                    width, height, warnings));
    TTextureRenderer renderer(2);
    std::vector<TRenderColor> banded(whole.size());
    TVector3 bandStart = frame.start;
    // 29 rows give bands starting at rows 0, 8, 16 and 24, with 8, 8, 8 and 5 rows; std::min
    // shortens the last so that it ends with the buffer.
    for (int row = 0; row < height; row += 8) {
        const int rows = std::min(8, height - row);
        // The span points into banded, so each band is drawn straight into its place and nothing
        // is copied together afterwards.
        const std::span<TRenderColor> band(banded.data() + static_cast<std::size_t>(row) * width,
                                           static_cast<std::size_t>(rows) * width);
        ASSERT_TRUE(renderer.RenderColors(bandStart, frame.columnStep, frame.rowStep, entry, band,
                                          width, rows, warnings));
        // The row step must be added once per row. Adding 8 times the step in one go rounds once
        // instead of eight times, can differ in the last bits from the whole frame's row start,
        // and would then fail the comparison of bits below.
        for (int k = 0; k < rows; ++k) {
            bandStart = bandStart + frame.rowStep;
        }
    }
    for (std::size_t i = 0; i < whole.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(banded[i].red),
                  std::bit_cast<std::uint64_t>(whole[i].red))
            << "pixel " << i;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(banded[i].blue),
                  std::bit_cast<std::uint64_t>(whole[i].blue))
            << "pixel " << i;
    }
}

TEST_F(RenderTextureIdentityTest, TheViewerFrameIsIdenticalWithTheDefaultSettings) {
    for (int f : {0, 1, 100}) {
        const TTextureEntry entry = ThreeLayerScene();
        // Built without a thread count and used without a kernel scope, so it runs with the
        // default number of threads and the kernel already in force, as the earlier scopes have
        // put it back.
        TTextureRenderer renderer;
        EXPECT_EQ(RenderFrame(entry, f * kZoom, PooledRenderer(renderer)),
                  RenderFrame(entry, f * kZoom, &RenderReference))
            << "frame " << f;
    }
}

TEST(RenderTextureThreads, ThreadCountIsSetAndDefaultsToTheCores) {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    TTextureRenderer renderer;
    // hardware_concurrency may return 0 when the number of cores is unknown; one thread is
    // expected then.
    EXPECT_EQ(renderer.ThreadCount(), cores > 0 ? cores : 1);
    renderer.SetThreadCount(3);
    EXPECT_EQ(renderer.ThreadCount(), 3);
    // A negative count does not fail or keep the 3 set before: it selects the default again, as 0
    // does in the constructor below.
    renderer.SetThreadCount(-5);
    EXPECT_EQ(renderer.ThreadCount(), cores > 0 ? cores : 1);
    // A count far too large is cut to kMaxRenderThreads, so asking for 2^30 does not start that
    // many threads.
    renderer.SetThreadCount(1 << 30);
    EXPECT_EQ(renderer.ThreadCount(), kMaxRenderThreads);
    EXPECT_EQ(TTextureRenderer(2).ThreadCount(), 2);
    EXPECT_EQ(TTextureRenderer(0).ThreadCount(), cores > 0 ? cores : 1);
}

TEST(RenderTextureThreads, CallsFromDifferentThreadsOneAfterTheOther) {
    const TTextureEntry entry = FilterScene();
    const std::vector<std::uint32_t> expected = RenderFrame(entry, 0.3, &RenderReference);
    TTextureRenderer renderer(3);
    const TRenderer pooled = PooledRenderer(renderer);
    for (int round = 0; round < 3; ++round) {
        std::vector<std::uint32_t> fromThread;
        // The thread writes fromThread through a reference, so it is joined before the result is
        // read. The join also keeps the calls from overlapping: six calls go through one renderer,
        // alternately from a new thread and from the test's own.
        std::thread caller([&] { fromThread = RenderFrame(entry, 0.3, pooled); });
        caller.join();
        EXPECT_EQ(fromThread, expected) << "round " << round;
        EXPECT_EQ(RenderFrame(entry, 0.3, pooled), expected) << "round " << round;
    }
}

TEST(RenderTextureThreads, BadKindIsReportedOnTheCallingThreadBeforeAnyWork) {
    class TThreadRecorder final : public TMessageBoxHandler {
    public:
        void Show(const std::string&, const std::string&) override {
            // Ignores the texts and keeps the id of the calling thread, which is how the test
            // learns where the report came from.
            threads.push_back(std::this_thread::get_id());
        }
        std::vector<std::thread::id> threads;
    };
    TTextureEntry entry = ThreeLayerScene();
    // The bad kind sits in the third layer, behind two layers left as the scene made them. A
    // renderer that checked each layer only when reaching it could already have written pixels by
    // then.
    entry.layers[2].pigments[0].pattern.kind = TPatternKind::PatternNone;
    TThreadRecorder recorder;
    std::ostringstream details;
    // The sink is given the recorder and the stream, so both are declared first and destroyed
    // after the warnings.
    TTextureWarnings warnings(TReportSink(recorder, details));
    TTextureRenderer renderer(4);
    std::vector<std::uint32_t> pixels(64 * 64, 0x12345678U);
    renderer.Render(TVector3{}, TVector3{0.1, 0, 0}, TVector3{0, 0.1, 0}, entry, pixels, 64, 64,
                    warnings);
    // Must be an ASSERT, because the next line reads element 0. One report is expected in total,
    // not one per thread or per pixel.
    ASSERT_EQ(recorder.threads.size(), 1U);
    EXPECT_EQ(recorder.threads[0], std::this_thread::get_id());
    EXPECT_EQ(warnings.Count(), 1U);
    // The buffer still holds its prefill, which shows that the check came before any drawing.
    EXPECT_EQ(pixels, std::vector<std::uint32_t>(64 * 64, 0x12345678U));
}

// Two lines of runs in one process: each renders the textures of its own
// model with its own renderer, both at the same time, and gets the very
// pixels it gets alone. A warning is counted and shown by the model of the
// frame that raised it only.
TEST(RenderTextureThreads, TwoModelsOnTwoThreadsAtOnceGiveThePixelsOfEachAlone) {
    constexpr int kSide = 64;
    constexpr int kRounds = 6;
    struct TLine {
        test_support::TRecordingMessageBox boxes;
        std::ostringstream details;
        // The initialiser uses boxes and details, and members are built in the order they are
        // declared, so those two must stay above the model. They are also destroyed after it.
        TTextureModel model{TReportSink(boxes, details)};
        TTextureRenderer renderer{2};

        // Every texture of the table once per round, one zoom step deeper
        // each round, into buffers prefilled so that an unwritten pixel shows.
        std::vector<std::vector<std::uint32_t>> Draw() {
            std::vector<std::vector<std::uint32_t>> frames;
            for (int round = 0; round < kRounds; ++round) {
                const TFrame frame = DriftFrame(round);
                for (std::size_t i = 0; i < model.Table().Count(); ++i) {
                    std::vector<std::uint32_t> pixels(kSide * kSide, 0xDEADBEEFU);
                    renderer.Render(frame.start, frame.columnStep, frame.rowStep,
                                    model.Table().Entry(i), pixels, kSide, kSide, model.Warnings());
                    frames.push_back(std::move(pixels));
                }
            }
            return frames;
        }
    };
    TLine lines[2];
    lines[0].model.Table().Append(ThreeLayerScene());
    lines[0].model.Table().Append(MarbleScene());
    TTextureEntry bad = FilterScene();
    // The second layer gets no valid kind. This copy joins the intact scene in the second line's
    // table, so that line mixes good and refused textures.
    bad.layers[1].pigments[0].pattern.kind = TPatternKind::PatternNone;
    lines[1].model.Table().Append(FilterScene());
    lines[1].model.Table().Append(bad);

    // Braced initialisers run from left to right, so the lines draw one after the other here.
    // These runs also count warnings, which the totals at the end include.
    const std::vector<std::vector<std::uint32_t>> alone[2] = {lines[0].Draw(), lines[1].Draw()};
    // The bad texture comes up once in each of the 6 rounds and gives one warning each time.
    ASSERT_EQ(lines[1].model.WarningCount(), std::uint64_t{kRounds});

    // Each thread writes only its own element, and the elements are read after both joins, so no
    // lock is needed.
    std::vector<std::vector<std::uint32_t>> together[2];
    // Both threads wait until the second one has arrived. Without the latch the first could be
    // finished before the second had started, and the two would not draw at the same time.
    std::latch start(2);
    std::thread first([&] {
        start.arrive_and_wait();
        together[0] = lines[0].Draw();
    });
    std::thread second([&] {
        start.arrive_and_wait();
        together[1] = lines[1].Draw();
    });
    first.join();
    second.join();

    for (int l = 0; l < 2; ++l) {
        EXPECT_EQ(together[l], alone[l]) << "line " << l;
    }
    // The first line has only intact textures. A count, box or text here would mean that a warning
    // had strayed from the other model.
    EXPECT_EQ(lines[0].model.WarningCount(), 0U);
    EXPECT_TRUE(lines[0].boxes.shown.empty());
    EXPECT_EQ(lines[0].details.str(), "");
    // 6 warnings from the run alone and 6 from the run together make 12, and each was shown in a
    // box of its own.
    EXPECT_EQ(lines[1].model.WarningCount(), std::uint64_t{2 * kRounds});
    EXPECT_EQ(lines[1].boxes.shown.size(), std::size_t{2 * kRounds});
}

}  // namespace

}  // namespace pelmar
