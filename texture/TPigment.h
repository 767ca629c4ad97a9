#pragma once

#include <cstdint>
#include <vector>

#include "texture/TColor.h"
#include "texture/TVector3.h"

// What a pigment draws. The numbers are those the scripts see; 3 and every
// other value never come from a script and are rejected by the renderer.
enum class TPatternKind : std::uint16_t {
    PatternNone = 0,     // no pattern chosen yet
    PatternPlain = 1,    // one colour everywhere
    PatternGranite = 2,  // six octaves of folded noise
    PatternMarble = 4,   // bands along x, displaced by turbulence
};

// The pattern of a pigment and how noise perturbs it.
struct TPatternState {
    TPatternKind kind = TPatternKind::PatternNone;
    TVector3 turbulence;       // strength of the turbulence; marble uses x only
    std::int32_t octaves = 0;  // noise octaves summed; below 2 means one
    float lambda = 0.0F;       // frequency factor from one octave to the next
    float omega = 0.0F;        // amplitude factor from one octave to the next

    friend bool operator==(const TPatternState&, const TPatternState&) = default;
};

// One pigment: its colour map and the pattern state it was made with.
struct TPigment {
    std::vector<TColorMapGroup> colorMap;  // owned, closed groups in the order they were closed
    TPatternState pattern;                 // copy taken when the pigment was made

    friend bool operator==(const TPigment&, const TPigment&) = default;
};
