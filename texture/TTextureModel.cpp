/*
 * Starts a run with no declared textures and no pending layers.
 */
#include "texture/TTextureModel.h"

void TTextureModel::Reset() {
    table_.Clear();
    builder_.Reset();
}
