// libFuzzer target: the renderer's fast path against its reference, over the textures
// that fuzzed scripts build.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "fuzz/FuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure =
        pelmar::fuzz::RenderScriptBytes(std::span<const std::uint8_t>(data, size));
    if (!failure.empty()) {
        std::fprintf(stderr, "fuzz: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
