#pragma once

#include <memory>
#include <string>
#include <vector>

#include "script/core/TScriptObject.h"

namespace pelmar {

class TPatternFunction;
struct TPatternState;
struct TVector3;
class TPureFunctionTable;
class TTextureModel;
class TValue;

// What pattern("name") asks the run for: the pattern made of the script
// function called name, or a script error saying why there is none.
class TScriptPatternMaker {
public:
    virtual ~TScriptPatternMaker() = default;
    [[nodiscard]] virtual std::shared_ptr<const TPatternFunction> MakePattern(
        const std::string& name) = 0;
};

// Adds noise and turbulence_sum to table, for pattern functions
// (TPureEvaluation): their context is the TPatternState of the pigment
// being drawn, whose seed, octaves, lambda and omega they use. Refuses the
// other functions of this object and of System and Argument, and rand and
// srand.
void AddPurePatternFunctions(TPureFunctionTable& table);

// noise(x, y, z) and turbulence_sum(x, y, z) at the point q for the settings
// of pattern: the lattice noise (0..1) and the turbulence of its octaves,
// lambda and omega (as marble sums it), both at q moved by the seed (not at
// all for seed 0, as the patterns sample it).
[[nodiscard]] double PatternNoise(const TVector3& q, const TPatternState& pattern) noexcept;
[[nodiscard]] double PatternTurbulence(const TVector3& q, const TPatternState& pattern) noexcept;

// The texture object: the script object through which scripts build
// textures, answering plain function calls such as granite(), rgb(1, 0, 0)
// or declare('T_Stone1').
//
// It has no state of its own: every method works on the building state and
// texture table of the model it was made for (TTextureModel.h), which
// outlives the object, and zoom sets the model's zoom factor. Making an
// object starts a new script run: it resets the model (TTextureModel::Reset),
// which empties the table and keeps the registers, the register index, the
// turbulence numbers and the version.
//
// Method calls:
// - a wrong argument count raises TScriptException with the method's usage
//   text (beginning "Ex.") and changes nothing;
// - numbers are read with GetFloating, so a non-number raises
//   "floating value is expected."; a name is taken only from a string value;
// - octaves above 1024 raise "octaves(): argument must be at most 1024" (the
//   renderer's time grows with the count; no octave past it adds anything);
// - cells with a mode other than 1, 2 or 3 raises "cells(): mode must be 1
//   (nearest point), 2 (second nearest) or 3 (their difference)"; the other
//   pattern settings (a mortar width, a gradient's direction, a seed) take
//   any number, and the patterns draw something for each;
// - misuse that need not stop the script (a third colour before a consumer,
//   a texture name that is not declared, a named colour with no register
//   free) is shown in a message box with its fixed text, and a detail line
//   naming the colour or texture goes under it (the model's warnings, which
//   count it); the script goes on;
// - the result is a floating value (0.0 unless the method says otherwise);
//   BeginColorTable, EndColorTable and zoom leave the result slot untouched;
// - pattern("name") makes the script function name the pattern of the
//   pigment being built (TScriptPatternMaker says whether it can be one);
//   noise(x, y, z) and turbulence_sum(x, y, z) answer for the settings of
//   the pattern being built (PatternNoise, PatternTurbulence).
//
// Every name that is none of the methods is tried as a named colour from a
// colour table ("rgbfOther"): with two or more arguments it raises
// "Ex. rgbfOther():", whose detail says what the name is (a colour, a
// function of another global object, or unknown). Since the runner asks this
// object first, every plain call of another global function passes through
// that check; only pow, atan2, min and max called with their two arguments
// go on untouched.
class TMyMathObject final : public TScriptObject {
public:
    // Works on model (not owned), which it resets (see above); pattern()
    // asks patterns (not owned; null: a run without script patterns).
    explicit TMyMathObject(TTextureModel& model, TScriptPatternMaker* patterns = nullptr);
    ~TMyMathObject() override;

    TMyMathObject(const TMyMathObject&) = delete;
    TMyMathObject& operator=(const TMyMathObject&) = delete;

    // A new texture object on the same model, whose construction resets the
    // model again.
    [[nodiscard]] std::unique_ptr<TScriptObject> Clone() const override;

    // Runs the method called name, or the named colour of that name. Answers
    // 1 when a method ran or a named colour was given to a register, 0 when
    // the call is not for this object (the result slot is then untouched).
    int InvokeMethod(const std::string& name, std::vector<TValue>& args, TValue* result) override;

private:
    TTextureModel& model_;             // not owned; outlives the object
    TScriptPatternMaker* patterns_;    // not owned; may be null
};

}  // namespace pelmar
