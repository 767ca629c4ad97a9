#pragma once

#include <cstdint>
#include <span>
#include <string>

// Writes a frame buffer as an 8-bit RGB PNG file.
//
// The buffer is row-major with row 0 at the bottom, as the renderer and the
// window use it; the image's top row is the buffer's last row, so the file
// shows what the window would. Pixels are 0x00RRGGBB.
//
// The file is written under a temporary name in the same folder and renamed
// when complete, so a failure never leaves a half-written image behind.
// Returns false and fills error (one line, naming the file) on failure.
[[nodiscard]] bool WritePngFile(const std::string& path, std::span<const std::uint32_t> pixels,
                                int width, int height, std::string& error);
