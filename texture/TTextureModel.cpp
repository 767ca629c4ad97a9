/*
 * Clears the texture model at two depths: only Restart also restores the default zoom.
 */
#include "texture/TTextureModel.h"

namespace pelmar {

void TTextureModel::Reset() {
    table_.Clear();
    builder_.Reset();
}

void TTextureModel::Restart() {
    table_.Clear();
    builder_ = TTextureBuilder{};
    zoom_ = DefaultZoomFactor;
}

}  // namespace pelmar
