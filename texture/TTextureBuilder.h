#pragma once

#include <array>
#include <vector>

#include "texture/TColor.h"
#include "texture/TMatrix4.h"
#include "texture/TPigment.h"
#include "texture/TTextureEntry.h"

namespace pelmar {

// The state in which the texture object assembles a texture step by step:
//
// 1. colour calls fill register 0, then register 1;
// 2. color_map_ adds two entries (register 0 and register 1) to the group,
//    color_map closes the group into the colour map;
// 3. granite, marble and the other pattern functions set the pattern kind
//    and clear its numbers, turbulence, octaves, lambda and omega set the
//    numbers; seed sets the seed offset, which stays for every later pigment;
// 4. pigment takes the colour map and the pattern into a new pigment;
// 5. texture takes the transform and the pigments into a new layer;
// 6. declare stores the layers under a name in the texture table (or, in
//    colour-table mode, register 0 as a named colour).
//
// Each step copies what it takes, so nothing stored changes afterwards.
// The fields are public: the texture object owns the rules of each step.
class TTextureBuilder final {
public:
    // Number of colour registers; the register index never exceeds it.
    static constexpr int kRegisterCount = 2;

    TMatrix4 transform = IdentityMatrix();  // pending inverse transform, taken by the next layer
    TVector3 translation;   // pending translation added after transform, taken with it
    TPatternState pattern;  // pattern of the next pigment
    std::array<TColor, kRegisterCount> registers{};  // colours waiting for the next consumer
    int registerIndex = 0;  // registers filled since the last consumer, 0..kRegisterCount
    TColorMapGroup group;   // owned; entries since the group was last closed
    std::vector<TColorMapGroup> colorMap;  // owned; closed groups, taken by the next pigment
    std::vector<TPigment> pigments;        // owned; pigments since the last layer
    std::vector<TTextureLayer> layers;     // owned; layers since the last declaration
    std::vector<TNamedColor> namedColors;  // owned; colours declared in colour tables
    bool colorTableMode = false;           // declarations define named colours while true
    double version = 0.0;                  // the number a script stores with verstion

    // Starts a new script run: the lists and the group become empty, colour-
    // table mode ends, the transform becomes identity without translation,
    // the pattern kind PatternNone and the seed offset 0, so that every run
    // of a script makes the same pictures. The registers, the register
    // index, the pattern's numbers (turbulence, octaves, lambda, omega) and
    // the version carry over from the run before, on purpose: scripts may
    // rely on them.
    void Reset();
};

}  // namespace pelmar
