#pragma once

#include <cstdint>
#include <vector>

namespace test_support {

// 64-bit FNV-1a over the pixels, each as four bytes, low byte first: the
// checksum the renderer's golden frames are recorded with, whether a frame
// comes straight from the renderer or back from a PNG.
[[nodiscard]] inline std::uint64_t Checksum(const std::vector<std::uint32_t>& pixels) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (std::uint32_t pixel : pixels) {
        for (int shift = 0; shift < 32; shift += 8) {
            hash ^= (pixel >> shift) & 0xFFU;
            hash *= 1099511628211ULL;
        }
    }
    return hash;
}

}  // namespace test_support
