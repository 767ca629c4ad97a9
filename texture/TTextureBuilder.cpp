#include "texture/TTextureBuilder.h"

#include "texture/TTextureTable.h"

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

TTextureBuilder& GetTextureBuilder() {
    static TTextureBuilder builder;
    return builder;
}

void ResetTextureModel() {
    GetTextureTable().Clear();
    GetTextureBuilder().Reset();
}
