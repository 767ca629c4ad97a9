#pragma once

#include <cstdint>
#include <string>

// Complaints of the texture functions and the renderer that do not stop a
// script: a texture name that is not declared, a colour with no register
// free, a pigment without a pattern. Each is shown in a message box with its
// fixed text; the detail (one line, the thing complained of named) goes
// under it and to standard error. The count lets a tool tell a run that
// raised any of them from a clean one.
void ShowTextureWarning(const std::string& caption, const std::string& text,
                        const std::string& detail);

// Warnings shown since the process started; a caller compares two readings.
[[nodiscard]] std::uint64_t TextureWarningCount() noexcept;
