#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace pelmar {

// Interns identifier texts to integer ids, so that parsed code refers to
// variables, functions and methods by number. Ids start at 1 and count up in
// the order names are first asked for.
//
// Whoever assembles a run owns its table and hands it to the run's root
// symbol table; the ids are valid for as long as the table lives, so parsed
// trees must not outlive it. Nothing is shared between tables: two runs with
// tables of their own number their names independently.
class TNameTable final {
public:
    TNameTable();
    ~TNameTable();
    TNameTable(const TNameTable&) = delete;
    TNameTable& operator=(const TNameTable&) = delete;

    // The name's id; a new name gets the next free id.
    int IdOf(const std::string& name);

    // The name that has the id; empty when no name has it.
    [[nodiscard]] std::string NameOf(int id) const;

private:
    std::unordered_map<std::string, int> ids;  // name -> id
    std::vector<std::string> names;            // id - 1 -> name
};

}  // namespace pelmar
