// libFuzzer target: parsing in linear time: the bytes as a script source,
// parsed and run with a small budget of steps, in a processor time bounded
// by the size of the source.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "fuzz/FuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure =
        pelmar::fuzz::ParseBytesInLinearTime(std::span<const std::uint8_t>(data, size));
    if (!failure.empty()) {
        std::fprintf(stderr, "fuzz: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
