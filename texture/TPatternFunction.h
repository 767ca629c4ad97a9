#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "texture/TVector3.h"

namespace pelmar {

struct TPatternState;

// Why a pattern function gave no value at a point: what the report of the
// frame says.
struct TPatternFailure {
    std::string message;  // the error, as the report's "ERROR: " line gives it
    std::string detail;   // the lines under it (where it happened), each ending with a line feed
    int line = 0;         // the script line the function was running; 0 unknown
};

// Where a frame met a pattern function's failure.
struct TPatternFailureSite {
    std::string texture;     // the entry's name
    std::size_t layer = 0;   // from 0
    std::size_t layers = 0;  // the entry's layers
    bool atPoint = false;    // met at a point, not before the first one
    TVector3 point;          // that texture point, when atPoint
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
        // The values at the count points (x[i], y[i], z[i]), in order: what
        // Value gives at each, bit for bit. False at the first point where
        // it fails, with failure set and done the number of points before
        // it; true with done = count. A caller may compute a row of points
        // faster than point by point.
        [[nodiscard]] virtual bool Values(const double* x, const double* y, const double* z,
                                          double* values, std::size_t count, std::size_t& done,
                                          TPatternFailure& failure) noexcept {
            for (done = 0; done < count; ++done) {
                if (!Value(TVector3{x[done], y[done], z[done]}, values[done], failure)) {
                    return false;
                }
            }
            return true;
        }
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

    // Whether its callers can only work one at a time (they would wait for
    // each other on several threads): a frame that draws it then uses one.
    [[nodiscard]] virtual bool OneThreadAtATime() const noexcept { return false; }
};

}  // namespace pelmar
