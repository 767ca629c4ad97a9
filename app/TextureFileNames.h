#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace pelmar {

// File names for textures written one file each: the texture's name made
// safe as a file name, and made unique among the files of one export.
class TTextureFileNames final {
public:
    // The longest stem, in bytes: with a "-N" suffix and ".png" the name
    // stays well below the 255 bytes a file name may have.
    static constexpr std::size_t MaxStemBytes = 200;

    // companions: suffixes of files written beside each texture's own
    // ("-height" for NAME-height.png), whose names must be new too.
    explicit TTextureFileNames(std::vector<std::string> companions = {});

    // The file name (stem and ".png") for a texture named name. Letters,
    // digits, '-', '_', '.' and well-formed UTF-8 sequences are kept; every
    // other byte (separators, spaces, control characters, characters other
    // systems refuse, broken UTF-8) becomes '_', as does a leading '.' or '-'
    // (no hidden files, no "..", nothing a command line takes for an
    // option), so that no name can leave the folder. An empty name is "_".
    // A stem given before gets "-2", "-3", ... until it is new, and until
    // the stem with each companion suffix is new as well.
    [[nodiscard]] std::string Next(std::string_view name);

    // The names from here on are for the files of another script: a stem
    // that an earlier script's files have gets the script's own (its safe
    // stem, without the folder and the extension) and "-" in front, as
    // "b-T_Stone", before the uniqueness suffix is looked for. The first
    // script's names stay as they are.
    void StartScript(std::string_view scriptStem);

    // The safe stem of name alone, without the uniqueness suffix.
    [[nodiscard]] static std::string SafeStem(std::string_view name);

private:
    std::vector<std::string> companions_;
    std::unordered_set<std::string> used_;  // stems handed out so far, with their companions
    std::unordered_set<std::string> earlier_;  // those of the scripts before this one
    std::string script_;  // the safe stem of this script when an earlier one came before
};

}  // namespace pelmar
