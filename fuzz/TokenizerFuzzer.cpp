// libFuzzer target: the script tokenizer over arbitrary bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "fuzz/FuzzHarness.h"

// Hands the input to the harness, which answers with an empty string or a failure text; a failure
// is printed, then abort makes libFuzzer record a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure =
        pelmar::fuzz::TokenizeBytes(std::span<const std::uint8_t>(data, size));
    if (!failure.empty()) {
        std::fprintf(stderr, "fuzz: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
