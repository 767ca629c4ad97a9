#include "texture/TTextureBuilder.h"

void TTextureBuilder::Reset() {
    layers.clear();
    pigments.clear();
    namedColors.clear();
    group.entries.clear();
    colorMap.clear();
    colorTableMode = false;
    MatrixIdentity(transform);
    pattern.kind = TPatternKind::PatternNone;
}
