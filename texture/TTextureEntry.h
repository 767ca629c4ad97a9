#pragma once

#include <string>
#include <vector>

#include "texture/TMatrix4.h"
#include "texture/TPigment.h"
#include "texture/TVector3.h"

namespace pelmar {

// One layer of a texture. Only the first pigment is drawn; further pigments
// are kept and copied with the layer but have no effect.
struct TTextureLayer {
    TMatrix4 transform =
        IdentityMatrix();            // inverse transform: rendered point x matrix = texture point
    std::vector<TPigment> pigments;  // owned; may be empty (see the renderer)
    // Added to the transformed point: the texture point is rendered point x
    // transform + translation. (0, 0, 0), which the renderers do not add at
    // all, unless the script called translate.
    TVector3 translation{};

    friend bool operator==(const TTextureLayer&, const TTextureLayer&) = default;
};

// One named texture: the first layer gives the base colour, each later layer
// is laid over the result through its filter component.
struct TTextureEntry {
    std::string name;                   // need not be unique in the table
    std::vector<TTextureLayer> layers;  // owned, bottom layer first

    friend bool operator==(const TTextureEntry&, const TTextureEntry&) = default;
};

}  // namespace pelmar
