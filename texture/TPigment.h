#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "texture/TColor.h"
#include "texture/TPatternFunction.h"
#include "texture/TVector3.h"

namespace pelmar {

// What a pigment draws. The numbers are those the scripts see; 3, 5 and
// every value above 15 never come from a script and are rejected by the
// renderer.
// Patterns.h gives the formula of each.
enum class TPatternKind : std::uint16_t {
    PatternNone = 0,       // no pattern chosen yet
    PatternPlain = 1,      // one colour everywhere
    PatternGranite = 2,    // six octaves of folded noise
    PatternMarble = 4,     // bands along x, displaced by turbulence
    PatternFbm = 6,        // octaves of signed noise summed and mapped to 0..1
    PatternRidged = 7,     // ridged multifractal: sharp crests where the noise crosses its middle
    PatternBillow = 8,     // octaves of folded signed noise: soft round lumps
    PatternCells = 9,      // distances to the feature points of the unit cells
    PatternWood = 10,      // rings about the z axis, displaced by turbulence
    PatternWaves = 11,     // concentric waves about the origin, displaced by turbulence
    PatternChecker = 12,   // alternating unit cubes
    PatternBricks = 13,    // bricks in running bond with mortar joints
    PatternGradient = 14,  // a ramp along a direction, repeating with period 1
    PatternScript = 15,    // a function of the script: TPatternState::function
};

// What cells() measures at a point (TPatternState::cellsMode).
enum class TCellsMode : std::int32_t {
    Nearest = 1,     // F1: the distance to the nearest feature point
    Second = 2,      // F2: the distance to the second nearest
    Difference = 3,  // F2 - F1: thin dark lines between the cells
};

// The pattern of a pigment and how noise perturbs it.
struct TPatternState {
    TPatternKind kind = TPatternKind::PatternNone;
    TVector3 turbulence;                         // strength of the turbulence; marble uses x only
    std::int32_t octaves = 0;                    // noise octaves summed; below 2 means one
    float lambda = 0.0F;                         // frequency factor from one octave to the next
    float omega = 0.0F;                          // amplitude factor from one octave to the next
    TCellsMode cellsMode = TCellsMode::Nearest;  // cells only: what the value measures
    double mortar = 0.0;   // bricks only: width of the mortar joints, in texture units
    TVector3 direction{};  // gradient only: the ramp's direction; its length is the frequency
    // Added to the point by every noise-based pattern before it samples the
    // noise (SeedOffset of the script's seed); (0, 0, 0) for seed 0.
    TVector3 seedOffset{};
    // script only: the function that gives the value (shared, never null
    // for that kind); null for every other kind.
    std::shared_ptr<const TPatternFunction> function{};

    friend bool operator==(const TPatternState&, const TPatternState&) = default;
};

// One pigment: its colour map and the pattern state it was made with.
struct TPigment {
    std::vector<TColorMapGroup> colorMap;  // owned, closed groups in the order they were closed
    TPatternState pattern;                 // copy taken when the pigment was made

    friend bool operator==(const TPigment&, const TPigment&) = default;
};

}  // namespace pelmar
