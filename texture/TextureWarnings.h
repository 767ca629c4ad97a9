#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TTextureTable;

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

// The names of the table's textures for a report, in declaration order,
// each name once (as ReportName shows it; an empty name as ""), separated by
// ", ". Past the first 30 names the rest are counted: "..., and 12 more".
// Empty for an empty table.
[[nodiscard]] std::string ListTextureNames(const TTextureTable& table);
