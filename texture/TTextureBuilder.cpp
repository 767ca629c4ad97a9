#include "texture/TTextureBuilder.h"

namespace pelmar {

void TTextureBuilder::Reset() {
    layers.clear();
    pigments.clear();
    namedColors.clear();
    group.entries.clear();
    colorMap.clear();
    colorTableMode = false;
    MatrixIdentity(transform);
    translation = TVector3{};
    pattern.kind = TPatternKind::PatternNone;
    pattern.seedOffset = TVector3{};
    // A script pattern's function belongs to the run that chose it.
    pattern.function = nullptr;
}

}  // namespace pelmar
