#pragma once

// The zoom factor: the distance in texture space between neighbouring
// pixels of the viewer. Process-wide and kept across script runs; the
// viewer's keys and the texture object's zoom method write it, the viewer
// and the render tool read it.
inline constexpr double DefaultZoomFactor = 0.015;

[[nodiscard]] double GetZoomFactor() noexcept;
void SetZoomFactor(double zoom) noexcept;
