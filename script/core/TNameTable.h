#pragma once

#include <string>
#include <unordered_map>
#include <vector>

// Interns identifier texts to integer ids, so that parsed code refers to
// variables, functions and methods by number. Ids start at 1 and count up in
// the order names are first asked for.
//
// The process has one table (Process()), created on first use and kept until
// the process ends, so ids stay valid across runs of a script. Other
// instances exist only for tests that need a fresh numbering.
class TNameTable final {
public:
    TNameTable();
    ~TNameTable();
    TNameTable(const TNameTable&) = delete;
    TNameTable& operator=(const TNameTable&) = delete;

    // The process-wide table.
    [[nodiscard]] static TNameTable& Process();

    // The name's id; a new name gets the next free id.
    int IdOf(const std::string& name);

    // The name that has the id; empty when no name has it.
    [[nodiscard]] std::string NameOf(int id) const;

private:
    std::unordered_map<std::string, int> ids;  // name -> id
    std::vector<std::string> names;            // id - 1 -> name
};
