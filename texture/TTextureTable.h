#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "texture/TTextureEntry.h"

namespace pelmar {

// The ordered list of declared textures.
//
// A script run fills it (declare appends), the viewer addresses it by index.
// Names need not be unique: a lookup by name finds the first entry whose name
// is equal byte for byte. Entries are values; a stored texture never changes
// when the building state changes afterwards.
class TTextureTable final {
public:
    [[nodiscard]] std::size_t Count() const noexcept { return entries_.size(); }
    [[nodiscard]] bool IsEmpty() const noexcept { return entries_.empty(); }

    // The entry at index; throws std::out_of_range when index >= Count().
    [[nodiscard]] const TTextureEntry& Entry(std::size_t index) const;
    [[nodiscard]] const std::string& EntryName(std::size_t index) const;

    // Appends a copy at the end.
    void Append(TTextureEntry entry);

    // The first entry named name, or null (the pointer is valid until the
    // table is next changed).
    [[nodiscard]] const TTextureEntry* Find(std::string_view name) const;
    // The index of the first entry named name.
    [[nodiscard]] std::optional<std::size_t> FindIndex(std::string_view name) const;

    void Clear() noexcept { entries_.clear(); }

private:
    std::vector<TTextureEntry> entries_;  // owned, in declaration order
};

}  // namespace pelmar
