#include "texture/TTextureModel.h"

namespace pelmar {

void TTextureModel::Reset() {
    table_.Clear();
    builder_.Reset();
}

}  // namespace pelmar
