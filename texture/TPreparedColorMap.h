#pragma once

#include <vector>

#include "texture/TPigment.h"

namespace pelmar {

// A colour during rendering: double precision, transmit dropped.
struct TRenderColor {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double filter = 0.0;  // share of the layers beneath that shows through

    friend bool operator==(const TRenderColor&, const TRenderColor&) = default;
};

// A pigment's colour map flattened for lookup, built once per layer and frame
// so that the per-pixel lookup scans contiguous doubles and allocates nothing.
//
// Well-formed with n positions means 2n - 2 colours: interval k runs from
// positions[k] to positions[k + 1] and blends colors[2k] into colors[2k + 1].
struct TPreparedColorMap {
    std::vector<double> positions;     // interval starts in map order, then the end mark 1.01
    std::vector<TRenderColor> colors;  // two per interval: at its start, towards its end
    TPatternState pattern;             // copy of the pigment's pattern state

    friend bool operator==(const TPreparedColorMap&, const TPreparedColorMap&) = default;
};

// The end of the last interval. Slightly above 1 so that a plain pigment's
// single interval 0..1.01 holds every value up to 1.
inline constexpr double kColorMapEndMark = 1.01;

// Flattens the pigment's groups in order: every entry gives its colour, every
// entry at an even index in its group also its position.
[[nodiscard]] TPreparedColorMap PrepareColorMap(const TPigment& pigment);

// The colour for pattern value v:
// - in the first interval (in map order) with start <= v < end: the blend of
//   its two colours at v;
// - a value above 1 wraps around (period 1), a value below 0 is mirrored at 0
//   first; a value in 0..1 below the first start gives the first colour;
// - a malformed map (colour count not 2n - 2), a map without colours, and a
//   value that is infinite or not a number give (0, 0, 0, 0).
// Allocation-free; reads only its arguments.
[[nodiscard]] TRenderColor EvaluateColorMap(double v, const TPreparedColorMap& map) noexcept;

// Where in 0..1 a map looks pattern value v up: v itself from 0 to 1, the
// fraction of v above 1, of -v below 0; a NaN for an infinite v or a NaN.
[[nodiscard]] double ColorMapPosition(double v) noexcept;

}  // namespace pelmar
