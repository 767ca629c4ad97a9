/*
 * Checks the PNG writer by reading its files back through libpng, and the conversion of a colour
 * component to a 16-bit sample. The file tests share a fixture that empties a scratch folder
 * before each test and removes it afterwards, so a test can judge the writer by what is left in
 * the folder. The sample tests need no files.
 */
#include "app/PngFile.h"

#include <png.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class PngFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder =
            fs::temp_directory_path() /
            ("pelmar_png_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        // The failure test takes away the owner's write permission, without which entries in the
        // folder could not be deleted.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder);
    }

    // Reads a PNG back as RGB bytes, top row first.
    static std::vector<std::uint8_t> ReadRgb(const fs::path& path, int& width, int& height) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
            // On failure width and height keep the caller's values and the result is empty.
            ADD_FAILURE() << image.message;
            return {};
        }
        image.format = PNG_FORMAT_RGB;
        std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
        png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr);
        width = static_cast<int>(image.width);
        height = static_cast<int>(image.height);
        return bytes;
    }

    fs::path folder;
};

TEST_F(PngFileTest, TopRowIsTheBuffersLastRow) {
    // 3 x 2: bottom row red, green, blue; top row white, black, grey.
    const std::vector<std::uint32_t> pixels = {0xFF0000, 0x00FF00, 0x0000FF,
                                               0xFFFFFF, 0x000000, 0x808080};
    std::string error;
    ASSERT_TRUE(WritePngFile((folder / "f.png").string(), pixels, 3, 2, error)) << error;
    int width = 0;
    int height = 0;
    const auto rgb = ReadRgb(folder / "f.png", width, height);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    // The buffer starts with the bottom row, the file with the top one: the first nine bytes come
    // from pixels 3 to 5, so 0x808080 becomes 128, 128, 128 at the end of the first line.
    const std::vector<std::uint8_t> expected = {255, 255, 255, 0, 0,   0, 128, 128, 128,
                                                255, 0,   0,   0, 255, 0, 0,   0,   255};
    EXPECT_EQ(rgb, expected);
    EXPECT_FALSE(fs::exists(folder / "f.png.part"));
}

TEST_F(PngFileTest, FailureNamesTheFileAndLeavesNothing) {
    const std::vector<std::uint32_t> pixels(4, 0);
    std::string error;
    EXPECT_FALSE(WritePngFile((folder / "missing" / "f.png").string(), pixels, 2, 2, error));
    EXPECT_NE(error.find("f.png: cannot write: "), std::string::npos) << error;

    // Four pixels cannot fill 3 x 2, which needs six, so the call must fail before a file appears.
    EXPECT_FALSE(WritePngFile((folder / "small.png").string(), pixels, 3, 2, error));
    EXPECT_FALSE(fs::exists(folder / "small.png"));

    if (::geteuid() != 0) {  // root writes anywhere
        fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
        EXPECT_FALSE(WritePngFile((folder / "ro.png").string(), pixels, 2, 2, error));
    }
    // Covers all the attempts above at once: no picture, partial file or newly made "missing"
    // folder may remain.
    EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace

namespace {

// The scale is 65535: 0.25 gives 16383.75 and so 16384, and 0.5 gives 32767.5, which goes up to
// 32768. NaN must give 0, and the infinities clamp like other values out of range.
TEST(Png16Sample, ClampsToZeroToOneAndRoundsToNearest) {
    const struct {
        double component;
        std::uint16_t sample;
    } cases[] = {{0.0, 0},     {-0.0, 0},         {1.0, 65535},       {0.25, 16384},
                 {0.5, 32768}, {1.5, 65535},      {-0.5, 0},          {1e300, 65535},
                 {-1e300, 0},  {std::nan(""), 0}, {1.0 / 65535.0, 1}, {0.4999 / 65535.0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(Png16Sample(c.component), c.sample) << c.component;
    }
    EXPECT_EQ(Png16Sample(std::numeric_limits<double>::infinity()), 65535);
    EXPECT_EQ(Png16Sample(-std::numeric_limits<double>::infinity()), 0);
}

}  // namespace
