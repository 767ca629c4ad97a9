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
// An image is complete under its name or not there at all: the file is
// written unnamed in the same folder (O_TMPFILE) and named when complete, or,
// where the file system cannot do that, written as PATH.part and renamed. A
// failed write (a full disk, the file size limit) removes what it wrote, and
// so does SIGINT, SIGTERM, SIGHUP or SIGQUIT ending the process while a
// PATH.part exists (the first call installs handlers for those of them that
// still have their default action; they remove the file, then end the
// process as the signal would have). Only SIGKILL during a PATH.part write
// can leave that file behind. An image already under the name is replaced
// whole. Returns false and fills error (one line, naming the file) on failure.
[[nodiscard]] bool WritePngFile(const std::string& path, std::span<const std::uint32_t> pixels,
                                int width, int height, std::string& error);

// One colour component as a 16-bit sample: clamped to 0..1 (not a number
// counts as 0), times 65535, rounded to nearest.
[[nodiscard]] std::uint16_t Png16Sample(double component) noexcept;

// Writes 16-bit RGB samples (three a pixel, rows in the buffer's order, row
// 0 at the bottom) as a 16-bit-per-channel PNG file, with WritePngFile's
// promise of a complete image or none.
[[nodiscard]] bool WritePng16File(const std::string& path, std::span<const std::uint16_t> samples,
                                  int width, int height, std::string& error);
