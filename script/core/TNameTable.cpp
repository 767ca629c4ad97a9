/*
 * Stores each name twice, in a hash map and a vector that must grow together.
 */
#include "script/core/TNameTable.h"

namespace pelmar {

TNameTable::TNameTable() = default;

TNameTable::~TNameTable() = default;

int TNameTable::IdOf(const std::string& name) {
    if (const auto found = ids.find(name); found != ids.end()) {
        return found->second;
    }
    names.push_back(name);
    // Size after the push: the first name gets 1 and sits at index 0.
    const int id = static_cast<int>(names.size());
    ids.emplace(name, id);
    return id;
}

std::string TNameTable::NameOf(int id) const {
    // Tested before the cast, which would turn a negative id into a huge index.
    if (id < 1 || static_cast<std::size_t>(id) > names.size()) {
        return {};
    }
    return names[static_cast<std::size_t>(id) - 1];
}

}  // namespace pelmar
