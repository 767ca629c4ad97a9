#include "texture/ZoomFactor.h"

namespace {

double gZoomFactor = DefaultZoomFactor;  // texture units per pixel

}  // namespace

double GetZoomFactor() noexcept { return gZoomFactor; }

void SetZoomFactor(double zoom) noexcept { gZoomFactor = zoom; }
