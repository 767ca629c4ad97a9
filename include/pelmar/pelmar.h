#pragma once

// Pelmar's embedding API: run texture scripts and render their textures
// from another program. See docs/embedding.md.

#include "pelmar/Error.h"
#include "pelmar/Workspace.h"
