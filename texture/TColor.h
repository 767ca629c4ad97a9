#pragma once

#include <string>
#include <vector>

namespace pelmar {

// Colours and colour maps as a script builds them.
//
// Everything is held in single precision, as the script's colour calls store
// it; the renderer widens to double when it prepares a map for lookup.

// One colour. Red, green and blue are nominally 0..1 but never clamped: a
// component outside that range wraps around when it is packed into a pixel.
struct TColor {
    float red = 0.0F;
    float green = 0.0F;
    float blue = 0.0F;
    float filter = 0.0F;    // share of the layers beneath that shows through (0 covers, 1 is clear)
    float transmit = 0.0F;  // kept and copied with the colour; rendering ignores it

    friend bool operator==(const TColor&, const TColor&) = default;
};

// One entry of a colour-map group: a colour and the pattern value it belongs to.
struct TColorMapEntry {
    float position = 0.0F;  // pattern value; only entries at even index in a group use it
    TColor color;           // the colour at (or towards) that position

    friend bool operator==(const TColorMapEntry&, const TColorMapEntry&) = default;
};

// Entries added two at a time: the entry at even index k starts an interval
// with its position and colour, the entry at k + 1 gives only the colour the
// interval runs towards. The interval ends where the next pair starts.
struct TColorMapGroup {
    std::vector<TColorMapEntry> entries;  // owned, in the order they were added

    friend bool operator==(const TColorMapGroup&, const TColorMapGroup&) = default;
};

// A colour declared under a name inside a colour table; a plain call of the
// name later gives the colour to the next colour register.
struct TNamedColor {
    std::string name;  // exact, case-sensitive
    TColor color;

    friend bool operator==(const TNamedColor&, const TNamedColor&) = default;
};

}  // namespace pelmar
