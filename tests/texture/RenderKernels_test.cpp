/*
 * Holds every render kernel this machine supports to the scalar reference functions, bit for bit.
 * A test builds coordinate or value arrays, works out the expected result point by point through
 * Noise, PatternValue, EvaluateColorMap or PackPixel, then lets the kernel's operation write the
 * same arrays and compares the bits. The noise operations need tables that the fixture fills
 * before each test. Input lengths are multiples of the kernel group, except for packing, which
 * must take any count.
 */
#include "texture/RenderKernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "fixtures/TextureScenes.h"
#include "texture/Noise.h"
#include "texture/Patterns.h"
#include "texture/RenderTexture.h"

namespace pelmar {

namespace {

using namespace scenes;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// Leaves out kernels the processor cannot run, as calling one would end the whole test program.
// The portable kernel is expected to be there always, so the loops over this list are not empty.
std::vector<TRenderKernel> SupportedKernels() {
    std::vector<TRenderKernel> kernels;
    for (TRenderKernel kernel : kAllRenderKernels) {
        if (IsRenderKernelSupported(kernel)) {
            kernels.push_back(kernel);
        }
    }
    return kernels;
}

// Bit patterns, so that -0.0 and 0.0 differ.
std::uint64_t Bits(double x) {
    // Comparing bits also lets two equal not-a-number results match, which == on doubles would
    // refuse.
    return std::bit_cast<std::uint64_t>(x);
}

// Points in groups of eight: one cell, two cells, eight cells, and points
// where the lattice arithmetic meets its edges.
struct TPoints {
    // One array per coordinate, because the kernels take separate pointers for x, y and z. The
    // three must stay equally long.
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> z;

    void Add(double px, double py, double pz) {
        x.push_back(px);
        y.push_back(py);
        z.push_back(pz);
    }
};

TPoints EdgePoints() {
    TPoints p;
    // Rows at several spacings: groups in one cell, in two, in many.
    for (double spacing : {0.001, 0.06, 0.3, 0.96, 1.92, 7.0}) {
        // 24 points are three groups of eight. At 0.001 a group spans 0.007 and mostly stays in
        // one cell; at 7.0 each point has a cell of its own.
        for (int i = 0; i < 24; ++i) {
            p.Add(-1.3 + i * spacing, 0.37, 2.1);
        }
    }
    // Turned rows: every coordinate changes.
    for (int i = 0; i < 24; ++i) {
        p.Add(0.2 + i * 0.21, 5.0 - i * 0.17, -3.0 + i * 0.05);
    }
    // Edges: lattice points, the shift, the int range, not-a-number,
    // infinities, huge and tiny values, negative zero.
    const double edges[] = {0.0,           -0.0,        1.0,          -10000.0,     -10000.5,
                            -10001.0,      -20000.25,   2147473647.5, 2147473648.5, -2147493648.5,
                            -2147493649.5, 1.0e15,      -1.0e15,      1.0e300,      -1.0e300,
                            4.9e-324,      kInf,        -kInf,        kNaN,         0.999999999999,
                            12345.678,     -9999.999999};
    for (double a : edges) {
        // Each edge goes through every axis alone and then through all three, so a slip in the
        // handling of a single axis cannot hide behind the others.
        p.Add(a, 0.5, 0.25);
        p.Add(0.5, a, 0.25);
        p.Add(0.25, 0.5, a);
        p.Add(a, a, a);
    }
    // 144 points in spaced rows, 24 in the turned row and 88 edges make 256, already full groups
    // of eight. The loop matters once an edge is added or removed.
    while (p.x.size() % kKernelGroup != 0) {
        p.Add(0.1 * static_cast<double>(p.x.size()), 0.0, 0.0);
    }
    return p;
}

class RenderKernelsTest : public ::testing::Test {
protected:
    // Noise and ridgedOctave read these tables, so they must be filled before the first kernel
    // call. Every test gets its own set.
    void SetUp() override { FillNoiseBatchTables(*tables_); }

    std::unique_ptr<TNoiseBatchTables> tables_ = std::make_unique<TNoiseBatchTables>();
};

// A row as the viewer samples it: y and z the same for every point, x in
// steps (the kernels share the table walk along such a row).
TPoints Row(double startX, double spacing, double y, double z, int count) {
    TPoints p;
    for (int i = 0; i < count; ++i) {
        p.Add(startX + i * spacing, y, z);
    }
    return p;
}

// What the kernel should leave in out[i] after using noise n on before.
double Used(TNoiseUse use, double factor, double before, double n) {
    // Spells out the arithmetic in the order the kernels must follow, as another grouping could
    // round differently and fail the comparison of bits.
    switch (use) {
        case TNoiseUse::Store:
            return n;
        case TNoiseUse::AddWeighted:
            return before + factor * n;
        case TNoiseUse::AddGraniteOctave: {
            // As the granite does it, at frequency 1 / factor.
            double t = 0.5 - n;
            if (t < 0.0) {
                t = -t;
            }
            // Divides by the frequency, where a kernel may multiply by the factor. For the powers
            // of two used here both are exact: n = 0.75 with factor 1/32 adds 0.25 / 32 =
            // 0.0078125 either way.
            return before + t / (1.0 / factor);
        }
        case TNoiseUse::AddWeightedSigned:  // an octave of fbm, weight factor
            // n + n doubles without rounding, so only the subtraction and the weighting can round.
            return before + factor * ((n + n) - 1.0);
        case TNoiseUse::AddWeightedMagnitude:  // an octave of billow
            return before + factor * std::fabs((n + n) - 1.0);
    }
    return kNaN;
}

// Runs nine scales with nine uses for every kernel. An ASSERT that fails in here leaves only this
// helper, and the calling test goes on with its next set of points.
void ExpectNoiseBitForBit(const TNoiseBatchTables& tables, const TPoints& p) {
    const std::size_t count = p.x.size();
    // Infinite and not-a-number factors are included because a fast path that skips or reorders
    // the multiplication would show there first.
    const struct {
        TNoiseUse use;
        double factor;
    } uses[] = {{TNoiseUse::Store, 0.0},
                {TNoiseUse::AddWeighted, 0.37},
                {TNoiseUse::AddWeighted, kInf},
                {TNoiseUse::AddGraniteOctave, 1.0},
                {TNoiseUse::AddGraniteOctave, 1.0 / 32.0},
                {TNoiseUse::AddWeightedSigned, 0.6},
                {TNoiseUse::AddWeightedSigned, -kInf},
                {TNoiseUse::AddWeightedMagnitude, 0.25},
                {TNoiseUse::AddWeightedMagnitude, kNaN}};
    for (TRenderKernel kernel : SupportedKernels()) {
        // 3.7e9 throws ordinary points out of the int range, 0 gathers all finite ones on the
        // origin, and -2 reverses the order of a row.
        for (double scale : {1.0, 4.0, 0.5, 1.0e-3, 3.7e9, 0.0, -2.0, kInf, kNaN}) {
            for (const auto& u : uses) {
                std::vector<double> out(count);
                for (std::size_t i = 0; i < count; ++i) {
                    // The start values run from -0.05 to 0.11, so a kernel that overwrites where
                    // it should add, or the reverse, gives itself away. A period of 17 does not
                    // fit into groups of eight, which gives neighbouring groups different values.
                    out[i] = 0.01 * static_cast<double>(i % 17) - 0.05;
                }
                // The kernel works in place, so the old values have to be saved before the call.
                const std::vector<double> before = out;
                KernelOperations(kernel).noise(tables, p.x.data(), p.y.data(), p.z.data(), scale,
                                               u.use, u.factor, out.data(), count);
                for (std::size_t i = 0; i < count; ++i) {
                    // The point is scaled first and then sampled; the kernel gets the scale
                    // separately and must round its products the same way.
                    const double n = Noise(TVector3{p.x[i], p.y[i], p.z[i]} * scale);
                    ASSERT_EQ(Bits(out[i]), Bits(Used(u.use, u.factor, before[i], n)))
                        << "kernel " << static_cast<int>(kernel) << ", use "
                        << static_cast<int>(u.use) << ", scale " << scale << ", point (" << p.x[i]
                        << ", " << p.y[i] << ", " << p.z[i] << ")";
                }
            }
        }
    }
}

TEST_F(RenderKernelsTest, NoiseOfEveryKernelIsTheNoiseBitForBit) {
    ExpectNoiseBitForBit(*tables_, EdgePoints());
    // Rows alone, at spacings from far below a cell to several cells, across
    // the shift (where cells are truncated toward zero), across the end of
    // the int range, and longer than the kernels' chunks.
    for (double spacing : {0.0, 0.001, 0.06, 0.24, 0.96, 1.0, 1.92, 7.0}) {
        ExpectNoiseBitForBit(*tables_, Row(-3.3, spacing, 0.37, 2.1, 24));
        // After the shift y and z are -0.5 and -1.25. Truncation puts them into cells 0 and -1,
        // where a floor would say -1 and -2.
        ExpectNoiseBitForBit(*tables_, Row(-10003.1, spacing, -10000.5, -10001.25, 40));
        // At a spacing of 1 the eighth point reaches 2147483647 after the shift and the ninth is
        // past it, so the first group lies inside the int range and the second outside.
        ExpectNoiseBitForBit(*tables_, Row(2147473640.0, spacing, 1.5, 2.5, 16));
        ExpectNoiseBitForBit(*tables_, Row(-7.0, spacing, 3.25, -4.75, 600));
    }
}

// Every point of the edge set and of rows at spacings that put a vector of
// points in one cell, in two, or each in its own.
TPoints PatternPoints() {
    // 256 edge points and five rows of 48 make 496, again whole groups of eight.
    TPoints p = EdgePoints();
    for (double spacing : {0.0, 0.004, 0.06, 0.7, 1.3}) {
        const TPoints row = Row(-2.9, spacing, 0.43, -1.7, 48);
        for (std::size_t i = 0; i < row.x.size(); ++i) {
            p.Add(row.x[i], row.y[i], row.z[i]);
        }
    }
    return p;
}

TEST_F(RenderKernelsTest, RidgedOctaveOfEveryKernelIsTheReferenceStep) {
    const TPoints p = PatternPoints();
    const std::size_t count = p.x.size();
    for (TRenderKernel kernel : SupportedKernels()) {
        for (double scale : {1.0, 2.5, 0.0, kNaN}) {
            for (double weight : {1.0, 0.35, -2.0}) {
                // Both arrays are input and output: the kernel adds to the sum and replaces the
                // gain for the octave that would follow.
                std::vector<double> sum(count);
                std::vector<double> gain(count);
                for (std::size_t i = 0; i < count; ++i) {
                    sum[i] = 0.03 * static_cast<double>(i % 9);
                    // The gains include 0, 1 and, through 0.2 * 6, also 1.2. The kernel must take
                    // them as they come and clamp only what it writes back.
                    gain[i] = i % 5 == 0 ? 1.0 : 0.2 * static_cast<double>(i % 7);
                }
                std::vector<double> expectedSum = sum;
                std::vector<double> expectedGain = gain;
                for (std::size_t i = 0; i < count; ++i) {
                    // One pass of the ridged noise's loop.
                    const double n = Noise(TVector3{p.x[i], p.y[i], p.z[i]} * scale);
                    double r = 1.0 - std::fabs((n + n) - 1.0);
                    // With noise 0.6 and gain 1 the ridge is 0.8 and r is 0.64. Doubled that is
                    // 1.28, so the gain becomes 1 and the sum grows by weight * 0.64. The old gain
                    // has to be used here before the next step replaces it.
                    r = (r * r) * expectedGain[i];
                    expectedGain[i] = r * 2.0 > 1.0 ? 1.0 : r * 2.0;
                    expectedSum[i] = expectedSum[i] + weight * r;
                }
                KernelOperations(kernel).ridgedOctave(*tables_, p.x.data(), p.y.data(), p.z.data(),
                                                      scale, weight, sum.data(), gain.data(),
                                                      count);
                for (std::size_t i = 0; i < count; ++i) {
                    ASSERT_EQ(Bits(sum[i]), Bits(expectedSum[i]))
                        << "kernel " << static_cast<int>(kernel) << ", point " << i;
                    ASSERT_EQ(Bits(gain[i]), Bits(expectedGain[i]))
                        << "kernel " << static_cast<int>(kernel) << ", point " << i;
                }
            }
        }
    }
}

// The patterns that need no noise (and cells, which walks the lattice
// itself) against their reference functions, point by point.
TEST_F(RenderKernelsTest, CellsAndTheTilesOfEveryKernelAreTheReferencePatterns) {
    const TPoints p = PatternPoints();
    const std::size_t count = p.x.size();
    std::vector<TPatternState> patterns;
    for (TCellsMode mode : {TCellsMode::Nearest, TCellsMode::Second, TCellsMode::Difference}) {
        TPatternState cells;
        cells.kind = TPatternKind::PatternCells;
        cells.cellsMode = mode;
        patterns.push_back(cells);
    }
    TPatternState checker;
    checker.kind = TPatternKind::PatternChecker;
    patterns.push_back(checker);
    // An ordinary joint, none, a negative width, one wider than the brick is high, and
    // not-a-number: for the last, the outcome depends on which way round a kernel writes its
    // comparison.
    for (double mortar : {0.05, 0.0, -1.0, 0.7, kNaN}) {
        TPatternState bricks;
        bricks.kind = TPatternKind::PatternBricks;
        bricks.mortar = mortar;
        patterns.push_back(bricks);
    }
    // An infinite strength times a coordinate of 0 is not a number, while a zero direction gives 0
    // at finite points. Both have to come out with the same bits as the reference.
    for (const TVector3& direction :
         {TVector3{0.3, 0.0, 0.0}, TVector3{1.5, -2.25, 0.125}, TVector3{}, TVector3{kInf, 0, 0}}) {
        TPatternState gradient;
        gradient.kind = TPatternKind::PatternGradient;
        gradient.direction = direction;
        patterns.push_back(gradient);
    }
    for (TRenderKernel kernel : SupportedKernels()) {
        for (const TPatternState& pattern : patterns) {
            // Filled with 0.5 so that a value the kernel fails to write stands out, since neither
            // the checker nor the bricks can produce it.
            std::vector<double> values(count, 0.5);
            // Cells has a kernel operation of its own; the other kinds in this list are computed
            // by finish directly from the coordinates.
            if (pattern.kind == TPatternKind::PatternCells) {
                KernelOperations(kernel).cells(p.x.data(), p.y.data(), p.z.data(),
                                               pattern.cellsMode, values.data(), count);
            } else {
                KernelOperations(kernel).finish(pattern, 1.0, p.x.data(), p.y.data(), p.z.data(),
                                                values.data(), count);
            }
            for (std::size_t i = 0; i < count; ++i) {
                const TVector3 q{p.x[i], p.y[i], p.z[i]};
                ASSERT_EQ(Bits(values[i]), Bits(PatternValue(q, pattern)))
                    << "kernel " << static_cast<int>(kernel) << ", kind "
                    << static_cast<int>(pattern.kind) << ", point (" << q.x << ", " << q.y << ", "
                    << q.z << ")";
            }
        }
    }
}

// Maps with the shapes the lookup treats differently.
std::vector<TPigment> MapShapes() {
    std::vector<TPigment> maps;
    maps.push_back(StonePigment());
    maps.push_back(PlainPigment(Rgb(0.2F, 0.4F, 0.6F, 0.8F)));
    // Starts at 0.3; the second pair starts past 1; out of order.
    maps.push_back(GranitePigment(Group({{0.3F, 0.0F, Rgb(1, 0, 0), Rgb(0, 1, 0, 0.5F)},
                                         {1.5F, 0.0F, Rgb(0, 0, 1), Rgb(1, 1, 0)},
                                         {0.1F, 0.0F, Rgb(0, 1, 1), Rgb(1, 0, 1, 1)}})));
    // A first interval that reaches past 1.
    maps.push_back(GranitePigment(Group(
        {{0.5F, 0.0F, Rgb(1, 0, 0), Rgb(0, 0, 1)}, {2.0F, 0.0F, Rgb(0, 1, 0), Rgb(1, 1, 1)}})));
    // Two groups, many narrow intervals.
    TPigment two = StonePigment();
    // Forty pairs that start at 0.50, 0.51 and so on up to 0.89. Both entries of a pair share the
    // same start and differ in colour and filter, so picking the wrong interval by one shows
    // clearly.
    TColorMapGroup narrow;
    for (int k = 0; k < 40; ++k) {
        const float from = 0.5F + 0.01F * static_cast<float>(k);
        narrow.entries.push_back(TColorMapEntry{from, Rgb(0.1F * (k % 10), 0.5F, 1.0F)});
        narrow.entries.push_back(TColorMapEntry{from, Rgb(1.0F, 0.05F * (k % 20), 0.0F, 0.3F)});
    }
    two.colorMap.push_back(narrow);
    maps.push_back(two);
    // Malformed (odd entry count) and without colours.
    TPigment odd = StonePigment();
    // Entries are read in pairs, so taking one away leaves a last entry without a partner. The
    // fast map must treat that just as the reference does.
    odd.colorMap[0].entries.pop_back();
    maps.push_back(odd);
    TPigment none = StonePigment();
    none.colorMap.clear();
    maps.push_back(none);
    return maps;
}

std::vector<double> MapValues() {
    // Values close to interval borders, outside 0 to 1, and at the ends of what a double can hold.
    // Note that 0.3F widened to a double is about 0.300000012, so the 0.3 in this list still lies
    // just below a map that starts at 0.3F.
    std::vector<double> values = {0.0,    -0.0,  0.01,  0.1,   0.29999,   0.3,     0.5,
                                  0.75,   0.999, 1.0,   1.005, 1.0099999, 1.01,    1.25,
                                  1.5,    1.75,  2.0,   2.25,  7.3,       -0.25,   -0.5,
                                  -1.0,   -1.3,  -7.6,  1e15,  -1e15,     1e300,   -1e300,
                                  1e-310, kInf,  -kInf, kNaN,  0.5999999, 0.63333, 0.86};
    // An even sweep from -2 to about 2.28. Together with the 35 values above it makes 96, twelve
    // full groups of eight.
    for (int i = 0; i < 61; ++i) {
        values.push_back(-2.0 + 0.0713 * i);
    }
    while (values.size() % kKernelGroup != 0) {
        values.push_back(0.123 * static_cast<double>(values.size()));
    }
    return values;
}

// The single lookup is compared in all four components. The kernels write only red, green and
// blue, so there a wrong filter would show no more than indirectly, through the mix.
TEST_F(RenderKernelsTest, MapColorIsEvaluateColorMap) {
    for (const TPigment& pigment : MapShapes()) {
        const TPreparedColorMap prepared = PrepareColorMap(pigment);
        const TFastColorMap fast = MakeFastColorMap(prepared);
        for (double v : MapValues()) {
            const TRenderColor expected = EvaluateColorMap(v, prepared);
            const TRenderColor actual = MapColor(fast, v);
            ASSERT_EQ(Bits(actual.red), Bits(expected.red)) << v;
            ASSERT_EQ(Bits(actual.green), Bits(expected.green)) << v;
            ASSERT_EQ(Bits(actual.blue), Bits(expected.blue)) << v;
            ASSERT_EQ(Bits(actual.filter), Bits(expected.filter)) << v;
        }
    }
}

TEST_F(RenderKernelsTest, ColorMapOfEveryKernelSetsOrLaysOverLikeTheReference) {
    const std::vector<double> values = MapValues();
    const std::size_t n = values.size();
    for (TRenderKernel kernel : SupportedKernels()) {
        for (const TPigment& pigment : MapShapes()) {
            const TPreparedColorMap prepared = PrepareColorMap(pigment);
            const TFastColorMap fast = MakeFastColorMap(prepared);
            // For the first layer the kernel has to replace what the arrays hold; for later ones
            // it lays its colour over them.
            for (bool first : {true, false}) {
                std::vector<double> red(n);
                std::vector<double> green(n);
                std::vector<double> blue(n);
                for (std::size_t i = 0; i < n; ++i) {
                    red[i] = 0.1 * static_cast<double>(i % 7);
                    green[i] = 1.0 - 0.05 * static_cast<double>(i % 11);
                    // Some blues start as not-a-number. A first layer has to wipe them out, while
                    // laying over must carry them on, as even a filter of 0 times not-a-number is
                    // not a number.
                    blue[i] = i % 13 == 0 ? kNaN : 0.3;
                }
                std::vector<double> expectedRed = red;
                std::vector<double> expectedGreen = green;
                std::vector<double> expectedBlue = blue;
                for (std::size_t i = 0; i < n; ++i) {
                    const TRenderColor c = EvaluateColorMap(values[i], prepared);
                    if (first) {
                        expectedRed[i] = c.red;
                        expectedGreen[i] = c.green;
                        expectedBlue[i] = c.blue;
                    } else {
                        // The filter is the share of the old colour that shines through: 0.4 under
                        // a layer of 1.0 with filter 0.5 becomes 0.4 * 0.5 + 1.0 * 0.5 = 0.7. Both
                        // products are formed even for filter 0 or 1.
                        expectedRed[i] = expectedRed[i] * c.filter + c.red * (1.0 - c.filter);
                        expectedGreen[i] = expectedGreen[i] * c.filter + c.green * (1.0 - c.filter);
                        expectedBlue[i] = expectedBlue[i] * c.filter + c.blue * (1.0 - c.filter);
                    }
                }
                KernelOperations(kernel).colorMap(
                    fast, values.data(), TColorArrays{red.data(), green.data(), blue.data()}, first,
                    n);
                for (std::size_t i = 0; i < n; ++i) {
                    ASSERT_EQ(Bits(red[i]), Bits(expectedRed[i]))
                        << "kernel " << static_cast<int>(kernel) << ", v " << values[i];
                    ASSERT_EQ(Bits(green[i]), Bits(expectedGreen[i])) << values[i];
                    ASSERT_EQ(Bits(blue[i]), Bits(expectedBlue[i])) << values[i];
                }
            }
        }
    }
}

TEST_F(RenderKernelsTest, PackOfEveryKernelIsPackPixelForAnyCount) {
    const double components[] = {0.0,  1.0,   0.5,     0.999,  1.2,     -0.1,  -1.0,  2.0,
                                 -0.0, kInf,  -kInf,   kNaN,   1e10,    -1e10, 8.4e6, -8.4e6,
                                 0.25, 0.004, 0.00392, 255.99, -255.99, 3.0};
    std::vector<double> red;
    std::vector<double> green;
    std::vector<double> blue;
    for (double r : components) {
        for (double g : components) {
            red.push_back(r);
            green.push_back(g);
            // Red has already grown by one here, so the first index is 7. As 7 and 22 share no
            // factor, blue passes through all 22 values along each run of green.
            blue.push_back(components[(red.size() * 7) % std::size(components)]);
        }
    }
    for (TRenderKernel kernel : SupportedKernels()) {
        // 1, 7 and 13 are no multiples of eight, and 22 * 22 = 484 leaves a rest of four, so the
        // tail after the last full group is tested with each count.
        for (std::size_t count : {std::size_t{1}, std::size_t{7}, std::size_t{13}, red.size()}) {
            // One word more than the kernel may write, filled with a marker that is checked after
            // the call.
            std::vector<std::uint32_t> out(count + 1, 0xDEADBEEFU);
            KernelOperations(kernel).pack(TColorArrays{red.data(), green.data(), blue.data()},
                                          out.data(), count);
            for (std::size_t i = 0; i < count; ++i) {
                ASSERT_EQ(out[i], PackPixel(TRenderColor{red[i], green[i], blue[i], 0.0}))
                    << "kernel " << static_cast<int>(kernel) << ", pixel " << i;
            }
            EXPECT_EQ(out[count], 0xDEADBEEFU) << "written past the end";
        }
    }
}

// The chosen kernel is shared by the whole program. The first reading counts as the default only
// while no earlier test has set another kernel, which the tests above avoid by asking
// KernelOperations for a kernel directly.
TEST(RenderKernelSelection, ThePortableKernelIsAlwaysThereAndTheWidestIsTheDefault) {
    EXPECT_TRUE(IsRenderKernelSupported(TRenderKernel::Portable));
    const TRenderKernel before = GetRenderKernel();
    EXPECT_TRUE(IsRenderKernelSupported(before));
    if (IsRenderKernelSupported(TRenderKernel::Avx512)) {
        EXPECT_EQ(before, TRenderKernel::Avx512);
    }
    EXPECT_TRUE(SetRenderKernel(TRenderKernel::Portable));
    EXPECT_EQ(GetRenderKernel(), TRenderKernel::Portable);
    // Puts the first choice back for whatever runs later. The checks before it are EXPECT and not
    // ASSERT, so a failure does not skip this step.
    EXPECT_TRUE(SetRenderKernel(before));
}

}  // namespace

}  // namespace pelmar
