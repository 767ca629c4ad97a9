#pragma once

// Pelmar's embedding API: run texture scripts and render their textures
// from another program. See docs/embedding.md. C++17 and later.

#include "pelmar/Error.h"
#include "pelmar/Version.h"
#include "pelmar/Workspace.h"
