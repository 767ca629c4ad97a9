#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/TextLines.h"

namespace pelmar {

// What the tests of the command-line tools share: running a program of the
// build as a user would, a scratch folder per test, reading files back.
namespace test_support {

// What a program run did.
struct TProgramRun {
    std::vector<std::string> out;  // standard output, one entry a line
    std::string outText;           // standard output as written, line feeds and all
    std::vector<std::string> err;  // standard error, one entry a line
    int status = -1;               // exit status; -1 when it did not exit normally
    bool timedOut = false;         // killed after the time limit
    long peakKiB = 0;              // the most memory it held at once (resident), in KiB
};

// Runs the program with the arguments (after the program name) in the
// folder, input on standard input, the variables added to the environment
// (an added variable replaces an inherited one of the same name). Spawned
// directly, no shell between; the input is fed and both outputs are read at
// once, so neither side waits for the other. A child still running after
// five minutes is killed.
[[nodiscard]] TProgramRun RunProgram(
    const std::filesystem::path& program, const std::vector<std::string>& arguments,
    const std::string& input, const std::filesystem::path& folder,
    const std::vector<std::pair<std::string, std::string>>& environment = {});

// The variables that make a program run scripts with the parse tree's own
// evaluator, the reference that the default execution form must agree with.
[[nodiscard]] const std::vector<std::pair<std::string, std::string>>& TreeEvaluator();

// The whole file as text; empty when it cannot be read.
[[nodiscard]] std::string ReadText(const std::filesystem::path& path);

// A fresh, empty folder under the system's temporary folder, named after
// the process and the running test; removed again by the destructor.
class TScratchFolder final {
public:
    TScratchFolder();
    ~TScratchFolder();
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const { return path_; }

    // Writes the file into the folder and returns its name.
    std::string Write(const std::string& name, const std::string& text) const;

private:
    std::filesystem::path path_;  // owned: the folder and everything in it
};

// A PNG file read back: its size and its pixels as red, green and blue
// bytes, top row first.
struct TPngPicture {
    bool read = false;  // false when the file could not be read as a PNG
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint8_t> rgb;
    std::string error;  // why it could not be read
};

[[nodiscard]] TPngPicture ReadPng(const std::filesystem::path& path);

// A PNG file's samples as stored, without any conversion: for 16-bit
// files, three samples a pixel (RGB) or one (grey), the top row first.
struct TPng16Picture {
    bool read = false;  // false when the file could not be read as a PNG
    unsigned width = 0;
    unsigned height = 0;
    int bitDepth = 0;
    int colorType = -1;
    std::vector<std::uint16_t> samples;  // only for 16-bit files
    std::string error;
};

[[nodiscard]] TPng16Picture ReadPng16(const std::filesystem::path& path);

// The IDAT chunks of a PNG file's bytes: how many pieces the image was cut
// into. 0 when the bytes are not a sequence of chunks after the signature.
[[nodiscard]] std::size_t IdatChunks(const std::string& bytes);

}  // namespace test_support

}  // namespace pelmar
