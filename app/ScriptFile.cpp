#include "app/ScriptFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace pelmar {

namespace {

// How much of a file is looked at for NUL bytes.
constexpr std::size_t kBinaryProbeBytes = std::size_t{64} << 10;
// How much one read asks for.
constexpr std::size_t kBlockBytes = std::size_t{64} << 10;

// A file descriptor, closed at the end unless it is standard input's.
class TOpenFile final {
public:
    TOpenFile(const std::string& path, bool standardInput)
        : fd_(standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC)),
          owned_(!standardInput) {}
    ~TOpenFile() {
        if (owned_ && fd_ >= 0) {
            ::close(fd_);
        }
    }
    TOpenFile(const TOpenFile&) = delete;
    TOpenFile& operator=(const TOpenFile&) = delete;

    [[nodiscard]] int Descriptor() const noexcept { return fd_; }

private:
    int fd_;      // -1 when the file could not be opened
    bool owned_;  // false for standard input, which stays open
};

std::string SizeText(std::size_t bytes) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    if (bytes >= kMiB && bytes % kMiB == 0) {
        return std::to_string(bytes / kMiB) + " MiB";
    }
    return std::to_string(bytes) + " bytes";
}

// Reads the file at path (standard input for "-"), opened once, all of it
// into text. The problem, or empty.
std::string Read(const std::string& path, std::string& into, std::size_t maxBytes) {
    const TOpenFile file(path, path == StandardInputName);
    if (file.Descriptor() < 0) {
        const int error = errno;
        // A folder that may not be read is still a folder first.
        std::error_code ignored;
        if (std::filesystem::is_directory(path, ignored)) {
            return path + ": is a folder, not a script";
        }
        return path + ": " + std::strerror(error);
    }
    // A folder opens like a file on this platform but reads as nothing.
    struct stat status {};
    const bool known = ::fstat(file.Descriptor(), &status) == 0;
    if (known && S_ISDIR(status.st_mode)) {
        return path + ": is a folder, not a script";
    }
    into.clear();
    if (known && S_ISREG(status.st_mode) && status.st_size > 0) {
        // The last read asks for a block past the end.
        into.reserve(std::min(static_cast<std::size_t>(status.st_size), maxBytes) + kBlockBytes);
    }
    for (;;) {
        const std::size_t size = into.size();
        into.resize(size + kBlockBytes);
        const ssize_t count = ::read(file.Descriptor(), into.data() + size, kBlockBytes);
        if (count < 0) {
            const int error = errno;
            into.resize(size);
            if (error == EINTR) {
                continue;
            }
            return path + ": " + std::strerror(error);
        }
        const auto taken = static_cast<std::size_t>(count);
        into.resize(size + taken);
        if (size < kBinaryProbeBytes) {
            const std::size_t probed = std::min(taken, kBinaryProbeBytes - size);
            if (std::memchr(into.data() + size, '\0', probed) != nullptr) {
                return path + ": is a binary file, not a script";
            }
        }
        if (taken == 0) {
            return {};
        }
        if (into.size() > maxBytes) {
            return path + ": is too large for a script (more than " + SizeText(maxBytes) + ")";
        }
    }
}

}  // namespace

std::string ReadScript(const std::string& path, std::string& text, std::size_t maxBytes) {
    std::string problem = Read(path, text, maxBytes);
    if (!problem.empty()) {
        text.clear();
    }
    return problem;
}

}  // namespace pelmar
