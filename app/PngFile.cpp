#include "app/PngFile.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct TFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Encodes the image into an open file; false with error set on failure.
// Kept free of C++ objects with destructors: libpng reports errors by
// longjmp, which must not skip them.
bool EncodePng(std::FILE* file, const std::vector<png_bytep>& rows, int width, int height,
               std::string& error) {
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
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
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
    std::vector<png_byte> bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        png_bytep row = bytes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
        rows[static_cast<std::size_t>(y)] = row;
        const std::uint32_t* source =
            pixels.data() + static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = source[x];
            row[3 * x] = static_cast<png_byte>((pixel >> 16) & 0xFFu);
            row[3 * x + 1] = static_cast<png_byte>((pixel >> 8) & 0xFFu);
            row[3 * x + 2] = static_cast<png_byte>(pixel & 0xFFu);
        }
    }

    const std::string temporary = path + ".part";
    std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(temporary.c_str(), "wb"));
    if (!file) {
        error = path + ": cannot write: " + std::strerror(errno);
        return false;
    }
    std::string encodeError;
    bool written = EncodePng(file.get(), rows, width, height, encodeError);
    if (written && std::fflush(file.get()) != 0) {
        written = false;
        encodeError = std::strerror(errno);
    }
    if (std::fclose(file.release()) != 0 && written) {
        written = false;
        encodeError = std::strerror(errno);
    }
    if (!written) {
        std::remove(temporary.c_str());
        error = path + ": cannot write: " + encodeError;
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": cannot write: " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
