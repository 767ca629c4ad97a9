/*
 * Pins how a pigment's colour map is flattened for lookup and how a value is then turned into a
 * colour. Preparing gives one start position per interval plus a closing 1.01, and two colours per
 * interval; lookup finds an interval and blends its colours by how far the value lies into it.
 * Values outside the range are brought back by dropping the sign and the whole turns, and a map or
 * value that cannot be used gives the zero colour.
 */
#include "texture/TPreparedColorMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fixtures/TextureScenes.h"

namespace pelmar {

namespace {

using scenes::Group;
using scenes::Rgb;

constexpr double kInf = std::numeric_limits<double>::infinity();

const TColor kBlack = Rgb(0, 0, 0);
const TColor kWhite = Rgb(1, 1, 1);
const TColor kRed = Rgb(1, 0, 0);
const TColor kBlue = Rgb(0, 0, 1);

// Float to double is exact, so widened colours can be compared for equality with those in a
// prepared map.
TRenderColor Wide(const TColor& c) {
    return TRenderColor{c.red, c.green, c.blue, c.filter};
}

TPreparedColorMap Prepare(std::initializer_list<TColorMapGroup> groups) {
    TPigment pigment;
    pigment.colorMap = groups;
    return PrepareColorMap(pigment);
}

void ExpectColor(const TRenderColor& actual, const TRenderColor& expected, double v) {
    EXPECT_DOUBLE_EQ(actual.red, expected.red) << "v = " << v;
    EXPECT_DOUBLE_EQ(actual.green, expected.green) << "v = " << v;
    EXPECT_DOUBLE_EQ(actual.blue, expected.blue) << "v = " << v;
    EXPECT_DOUBLE_EQ(actual.filter, expected.filter) << "v = " << v;
}

TEST(PrepareColorMap, FlattensGroupsPairByPair) {
    TPigment pigment;
    // Starts and colour parts such as 0.25 and 0.125 are exact in float and can be compared with
    // double literals. 0.9F is not exact, but as a second position it goes unused.
    pigment.colorMap = {Group({{0.25F, 0.5F, kBlack, kWhite}, {0.5F, 0.75F, kRed, kBlue}}),
                        Group({{0.75F, 0.9F, kWhite, Rgb(0.5F, 0.25F, 0.125F, 0.75F)}})};
    pigment.pattern.kind = TPatternKind::PatternGranite;
    pigment.pattern.octaves = 3;

    const TPreparedColorMap map = PrepareColorMap(pigment);
    // The second position of each pair is not used; the end mark closes the last interval.
    EXPECT_EQ(map.positions, (std::vector<double>{0.25, 0.5, 0.75, 1.01}));
    EXPECT_EQ(map.colors,
              (std::vector<TRenderColor>{Wide(kBlack), Wide(kWhite), Wide(kRed), Wide(kBlue),
                                         Wide(kWhite), TRenderColor{0.5, 0.25, 0.125, 0.75}}));
    EXPECT_EQ(map.pattern, pigment.pattern);

    // Even a pigment without groups gets the end mark, so positions is one longer than the number
    // of intervals here too.
    const TPreparedColorMap empty = PrepareColorMap(TPigment{});
    EXPECT_EQ(empty.positions, std::vector<double>{1.01});
    EXPECT_TRUE(empty.colors.empty());
}

TEST(EvaluateColorMap, BlendsWrapsAndMirrors) {
    // Intervals 0 .. 0.5 black to white and 0.5 .. 1.01 red to blue.
    const TPreparedColorMap map =
        Prepare({Group({{0.0F, 0.5F, kBlack, kWhite}, {0.5F, 1.0F, kRed, kBlue}})});
    const TRenderColor grey{0.5, 0.5, 0.5, 0.0};
    // For 0.75 in the interval 0.5 .. 1.01, t is (0.75 - 0.5) / (1.01 - 0.5), about 0.49. The
    // value 1.0 lies below the end mark and is not wrapped to 0. 7.75 drops to 0.75, and -3.75
    // ends there as well once its sign is gone.
    const double t = 0.25 / 0.51;
    const TRenderColor redToBlue{1.0 - t, 0.0, t, 0.0};
    const struct {
        double v;
        TRenderColor expected;
    } cases[] = {
        {0.0, Wide(kBlack)},
        {0.25, grey},
        {0.5, Wide(kRed)},
        {0.75, redToBlue},
        {1.0, TRenderColor{1.0 - 0.5 / 0.51, 0.0, 0.5 / 0.51, 0.0}},
        {1.25, grey},
        {-0.25, grey},
        {1.5, Wide(kRed)},
        {-1.25, grey},
        {2.0, Wide(kBlack)},
        {-0.0, Wide(kBlack)},
        {7.75, redToBlue},
        {-3.75, redToBlue},
    };
    for (const auto& c : cases) {
        ExpectColor(EvaluateColorMap(c.v, map), c.expected, c.v);
    }
}

TEST(EvaluateColorMap, BelowTheFirstIntervalGivesTheFirstColour) {
    const TPreparedColorMap map =
        Prepare({Group({{0.3F, 0.6F, kRed, kWhite}, {0.6F, 1.0F, kWhite, kBlue}})});
    // 1.1 wraps to 0.1 and -0.2 mirrors to 0.2, so each value ends up below the first start, 0.3.
    for (double v : {0.0, 0.1, 0.29, 1.1, -0.2}) {
        ExpectColor(EvaluateColorMap(v, map), Wide(kRed), v);
    }
}

TEST(EvaluateColorMap, ValuesJustAboveOneMatchTheFirstIntervalBeforeWrapping) {
    // A single interval 0 .. 1.01 holds 1.005 itself ...
    const TPreparedColorMap single = Prepare({Group({{0.0F, 1.0F, kBlack, kWhite}})});
    const double g = 1.005 / 1.01;
    ExpectColor(EvaluateColorMap(1.005, single), TRenderColor{g, g, g, 0.0}, 1.005);
    // ... but with two intervals the first does not, and the value wraps.
    const TPreparedColorMap two =
        Prepare({Group({{0.0F, 0.5F, kBlack, kWhite}, {0.5F, 1.0F, kRed, kBlue}})});
    // The second interval reaches to 1.01 and could hold 1.005, but the wrap comes before it is
    // tried: 1.005 becomes 0.005, and 0.005 / 0.5 = 0.01.
    const TRenderColor wrapped = EvaluateColorMap(1.005, two);
    EXPECT_NEAR(wrapped.red, 0.01, 1e-9);
    EXPECT_EQ(wrapped.blue, wrapped.red);
}

TEST(EvaluateColorMap, FilterIsBlendedAndOutOfOrderPositionsTakeTheFirstMatch) {
    const TPreparedColorMap glass =
        Prepare({Group({{0.0F, 1.0F, Rgb(0, 0, 0, 1.0F), Rgb(1, 1, 1, 0.0F)}})});
    EXPECT_DOUBLE_EQ(EvaluateColorMap(0.505, glass).filter, 0.5);

    // Intervals in map order: 0.6 .. 0.2 (empty), 0.2 .. 1.01.
    const TPreparedColorMap shuffled =
        Prepare({Group({{0.6F, 0.0F, kRed, kRed}, {0.2F, 0.0F, kBlue, kBlue}})});
    // 0.7 lies past the start of the empty first interval but is not held by it, so the search
    // goes on to blue. 0.1 lies in neither interval and falls back to the first colour.
    ExpectColor(EvaluateColorMap(0.7, shuffled), Wide(kBlue), 0.7);
    ExpectColor(EvaluateColorMap(0.1, shuffled), Wide(kRed), 0.1);
}

TEST(EvaluateColorMap, DegenerateMapsAndValuesGiveZero) {
    // White throughout, so a zero result for this map further down comes from the value and not
    // from the colours.
    const TPreparedColorMap good = Prepare({Group({{0.0F, 1.0F, kWhite, kWhite}})});
    const TPreparedColorMap noColours = Prepare({});

    // An interval needs two colours. When the sizes do not fit together, the lookup has to give
    // zero and not read past the end of a vector.
    TPreparedColorMap oneColourMissing = good;
    oneColourMissing.colors.pop_back();
    TPreparedColorMap noPositions;
    noPositions.colors = {Wide(kWhite), Wide(kWhite)};

    const TRenderColor zero{};
    for (double v : {0.0, 0.5, 1.5, -0.5}) {
        EXPECT_EQ(EvaluateColorMap(v, noColours), zero) << v;
        EXPECT_EQ(EvaluateColorMap(v, oneColourMissing), zero) << v;
        EXPECT_EQ(EvaluateColorMap(v, noPositions), zero) << v;
        EXPECT_EQ(EvaluateColorMap(v, TPreparedColorMap{}), zero) << v;
    }
    for (double v : {kInf, -kInf, std::nan("")}) {
        EXPECT_EQ(EvaluateColorMap(v, good), zero) << v;
    }
    // The largest finite values still wrap once and find a colour.
    EXPECT_EQ(EvaluateColorMap(std::numeric_limits<double>::max(), good), Wide(kWhite));
    EXPECT_EQ(EvaluateColorMap(-std::numeric_limits<double>::max(), good), Wide(kWhite));
}

}  // namespace

}  // namespace pelmar
