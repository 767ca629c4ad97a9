#include "app/PngFile.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

namespace {

// 1. Encoding, into memory: the file is written in one go afterwards, and
//    written again under another name if the first way of naming it fails.

// Appends what libpng writes to a byte vector.
void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void FlushNothing(png_structp) {}

// Encodes the image; false with error set on failure. Kept free of C++
// objects with destructors between setjmp and the end: libpng reports
// errors by longjmp, which must not skip them (the output vector lives in
// the caller; a bad_alloc inside the write callback cannot cross libpng's C
// frames, so the vector's capacity is reserved beforehand).
bool EncodePng(const std::vector<png_bytep>& rows, int width, int height, int bitDepth,
               std::vector<unsigned char>& out, std::string& error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        error = "cannot encode the image";
        return false;
    }
    png_set_write_fn(png, &out, &AppendBytes, &FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 bitDepth, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// 2. The temporary name. A file is written without a name where the file
//    system allows it (O_TMPFILE): a process killed meanwhile, even by
//    SIGKILL, leaves nothing behind. Elsewhere, and for the moment between
//    naming it and renaming it over an older image, it has the name
//    PATH.part, which a signal that ends the process removes first.

// The temporary name in use, for the signal handler: written only while
// gPendingSet is 0.
char gPendingName[4096];
volatile std::sig_atomic_t gPendingSet = 0;

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RemovePendingAndDie(int signal) {
    if (gPendingSet != 0) {
        ::unlink(gPendingName);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Installs the handler for the signals that still have their default
// action (a program that chose its own keeps it), once per process.
void InstallSignalCleanup() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int signal : kCleanedSignals) {
            struct sigaction current {};
            if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
                struct sigaction cleanup {};
                cleanup.sa_handler = &RemovePendingAndDie;
                sigemptyset(&cleanup.sa_mask);
                sigaction(signal, &cleanup, nullptr);
            }
        }
    });
}

// Marks name as the temporary to remove if the process is ended; false when
// the name is too long to be kept (the file is then written all the same).
bool SetPending(const std::string& name) {
    gPendingSet = 0;
    if (name.size() >= sizeof gPendingName) {
        return false;
    }
    std::memcpy(gPendingName, name.c_str(), name.size() + 1);
    gPendingSet = 1;
    return true;
}

void ClearPending() {
    gPendingSet = 0;
}

// Writes all bytes to fd; false with errno set.
bool WriteAll(int fd, const std::vector<unsigned char>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    return true;
}

// The result of one way of writing the file.
enum class TWriteResult {
    Written,      // the complete file stands under its name
    Failed,       // a write failed (disk full, file too large): error is set
    Unsupported,  // this way is not available here: try the other one
};

// Writes into an unnamed file of the folder and gives it its name when
// complete.
TWriteResult WriteUnnamed(const std::string& path, const std::vector<unsigned char>& bytes,
                          std::string& error) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        return TWriteResult::Unsupported;
    }
    if (!WriteAll(fd, bytes)) {
        error = std::strerror(errno);
        ::close(fd);
        return TWriteResult::Failed;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    TWriteResult result = TWriteResult::Unsupported;
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        result = TWriteResult::Written;
    } else if (errno == EEXIST) {
        // An older image: name the new one beside it, then rename over it.
        const std::string temporary = path + ".part";
        SetPending(temporary);
        ::unlink(temporary.c_str());
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            if (::rename(temporary.c_str(), path.c_str()) == 0) {
                result = TWriteResult::Written;
            } else {
                error = std::strerror(errno);
                ::unlink(temporary.c_str());
                result = TWriteResult::Failed;
            }
        }
        ClearPending();
    }
    ::close(fd);
    return result;
}

// Writes under PATH.part and renames it when complete.
bool WriteNamed(const std::string& path, const std::vector<unsigned char>& bytes,
                std::string& error) {
    const std::string temporary = path + ".part";
    SetPending(temporary);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = std::strerror(errno);
        ClearPending();
        return false;
    }
    bool written = WriteAll(fd, bytes);
    if (!written) {
        error = std::strerror(errno);
    }
    if (::close(fd) != 0 && written) {
        written = false;
        error = std::strerror(errno);
    }
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
        written = false;
        error = std::strerror(errno);
    }
    if (!written) {
        ::unlink(temporary.c_str());
    }
    ClearPending();
    return written;
}

// Encodes rows of bitDepth-bit RGB samples and writes them under path as
// WritePngFile promises.
bool EncodeAndWrite(const std::string& path, const std::vector<png_byte>& bytes,
                    const std::vector<png_bytep>& rows, int width, int height, int bitDepth,
                    std::string& error) {
    // The encoded file never exceeds the raw rows by more than the zlib
    // blocks' overhead and the chunks around them.
    std::vector<unsigned char> encoded;
    encoded.reserve(bytes.size() + bytes.size() / 64 + static_cast<std::size_t>(height) + 4096);
    std::string encodeError;
    if (!EncodePng(rows, width, height, bitDepth, encoded, encodeError)) {
        error = path + ": cannot write: " + encodeError;
        return false;
    }

    InstallSignalCleanup();
    std::string writeError;
    switch (WriteUnnamed(path, encoded, writeError)) {
        case TWriteResult::Written:
            return true;
        case TWriteResult::Failed:
            error = path + ": cannot write: " + writeError;
            return false;
        case TWriteResult::Unsupported:
            break;
    }
    if (!WriteNamed(path, encoded, writeError)) {
        error = path + ": cannot write: " + writeError;
        return false;
    }
    return true;
}

}  // namespace

bool WritePngFile(const std::string& path, std::span<const std::uint32_t> pixels, int width,
                  int height, std::string& error) {
    if (width <= 0 || height <= 0 ||
        pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        error = path + ": no image to write";
        return false;
    }
    // Top row first: the buffer's last row is the top line of the picture.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    std::vector<png_byte> bytes(rowBytes * static_cast<std::size_t>(height));
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        png_bytep row = bytes.data() + static_cast<std::size_t>(y) * rowBytes;
        rows[static_cast<std::size_t>(y)] = row;
        const std::uint32_t* source = pixels.data() + static_cast<std::size_t>(height - 1 - y) *
                                                          static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = source[x];
            row[3 * x] = static_cast<png_byte>((pixel >> 16) & 0xFFu);
            row[3 * x + 1] = static_cast<png_byte>((pixel >> 8) & 0xFFu);
            row[3 * x + 2] = static_cast<png_byte>(pixel & 0xFFu);
        }
    }

    return EncodeAndWrite(path, bytes, rows, width, height, 8, error);
}

std::uint16_t Png16Sample(double component) noexcept {
    const double clamped = component >= 0.0 ? (component <= 1.0 ? component : 1.0) : 0.0;
    return static_cast<std::uint16_t>(clamped * 65535.0 + 0.5);
}

bool WritePng16File(const std::string& path, std::span<const std::uint16_t> samples, int width,
                    int height, std::string& error) {
    if (width <= 0 || height <= 0 ||
        samples.size() / 3 < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        error = path + ": no image to write";
        return false;
    }
    // Top row first, two bytes a sample, the high one first, as PNG stores them.
    const std::size_t rowSamples = static_cast<std::size_t>(width) * 3;
    std::vector<png_byte> bytes(rowSamples * 2 * static_cast<std::size_t>(height));
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        png_bytep row = bytes.data() + static_cast<std::size_t>(y) * rowSamples * 2;
        rows[static_cast<std::size_t>(y)] = row;
        const std::uint16_t* source =
            samples.data() + static_cast<std::size_t>(height - 1 - y) * rowSamples;
        for (std::size_t k = 0; k < rowSamples; ++k) {
            row[2 * k] = static_cast<png_byte>(source[k] >> 8);
            row[2 * k + 1] = static_cast<png_byte>(source[k] & 0xFFu);
        }
    }
    return EncodeAndWrite(path, bytes, rows, width, height, 16, error);
}
