#pragma once

#include <memory>
#include <string>

#include "texture/TVector3.h"

struct TPatternState;

// Why a pattern function gave no value at a point: what the report of the
// frame says.
struct TPatternFailure {
    std::string message;  // the error, as the report's "ERROR: " line gives it
    std::string detail;   // the lines under it (where it happened), each ending with a line feed
};

// A pattern whose value at a point comes from outside the texture model: a
// function of the script that made the texture (pattern("name")), which the
// renderers call for every point of a layer, on several threads at once.
// The object is shared by every pigment and layer copied from the one that
// chose it, and lives as long as the last of them.
//
// The function changes nothing, so its value at a point is the same on every
// thread and in every frame: pictures do not depend on the thread count or
// on the renderer. It can fail (a script error, a runaway loop); a frame
// with a failure is not drawn.
class TPatternFunction {
public:
    // Evaluates the function for the points of one frame, on one thread at
    // a time.
    class TCaller {
    public:
        virtual ~TCaller() = default;
        // The value at texture point q, true; or false with failure set.
        [[nodiscard]] virtual bool Value(const TVector3& q, double& value,
                                         TPatternFailure& failure) noexcept = 0;
    };

    virtual ~TPatternFunction() = default;

    // A caller for the layer whose first pigment has the state pattern (its
    // seed, octaves, lambda and omega are those of the function's noise),
    // which must outlive it. Made on the thread that hands out the frame;
    // null with failure set when it cannot be made.
    [[nodiscard]] virtual std::unique_ptr<TCaller> NewCaller(const TPatternState& pattern,
                                                            TPatternFailure& failure) const = 0;

    // The function's name, for reports.
    [[nodiscard]] virtual const std::string& Name() const noexcept = 0;
};
