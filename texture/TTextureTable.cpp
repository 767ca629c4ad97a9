/*
 * Stores textures in the order they were appended and looks them up by position or by a linear
 * search for the name.
 */
#include "texture/TTextureTable.h"

#include <utility>

namespace pelmar {

const TTextureEntry& TTextureTable::Entry(std::size_t index) const {
    return entries_.at(index);
}

const std::string& TTextureTable::EntryName(std::size_t index) const {
    return entries_.at(index).name;
}

void TTextureTable::Append(TTextureEntry entry) {
    entries_.push_back(std::move(entry));
}

const TTextureEntry* TTextureTable::Find(std::string_view name) const {
    const std::optional<std::size_t> index = FindIndex(name);
    // Tests whether the optional holds a value, not the index itself, so a match at index 0 counts
    // as found.
    return index ? &entries_[*index] : nullptr;
}

std::optional<std::size_t> TTextureTable::FindIndex(std::string_view name) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].name == name) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace pelmar
