#pragma once

#include <stdexcept>

namespace pelmar {

// The one exception type of the embedding API. It stands for a mistake of
// the calling program (a texture name that no texture has, a size out of
// range, a buffer too small for the picture, a workspace moved from or used
// from its own message handler) or for what the machine could not give
// ("out of memory" for a picture or a run). What a script does wrong is no
// exception: it is reported through the workspace's sinks and told by the
// result of the call. No call of the API ends the program.
class [[gnu::visibility("default")]] Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    ~Error() override;
};

}  // namespace pelmar
