#include "app/ScriptFile.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace pelmar {

namespace {

// How much of a file is looked at for NUL bytes.
constexpr std::size_t kBinaryProbeBytes = std::size_t{64} << 10;

struct TFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string ScriptFileProblem(const std::string& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        return path + ": is a folder, not a script";
    }
    const std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return path + ": " + std::strerror(errno);
    }
    std::array<char, 4096> block{};
    std::size_t probed = 0;
    while (probed < kBinaryProbeBytes) {
        const std::size_t count = std::fread(block.data(), 1, block.size(), file.get());
        if (std::memchr(block.data(), '\0', count) != nullptr) {
            return path + ": is a binary file, not a script";
        }
        probed += count;
        if (count < block.size()) {
            if (std::ferror(file.get()) != 0) {
                return path + ": " + std::strerror(errno);
            }
            break;
        }
    }
    return {};
}

}  // namespace pelmar
