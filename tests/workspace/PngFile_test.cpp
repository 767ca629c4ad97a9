/*
 * Writes PNG files through TPngStream, reads them back and compares what they hold, then checks
 * the conversion of doubles to 16-bit samples. A stream is used in a fixed order: Open, any number
 * of AddRows calls, Finish; the file counts as written only once Finish returns true. The fixture
 * gives each test an empty folder, so a test can tell from the folder's contents whether a failed
 * stream left anything behind. The larger tests feed the same generated rows with different
 * formats, thread counts and rows per call, and compare the stored rows or the whole file.
 */
#include "workspace/PngFile.h"

#include "tests/ToolRun.h"
#include "texture/TRenderThreadPool.h"

#include <png.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace pelmar {

namespace {

namespace fs = std::filesystem;

class PngFileTest : public ::testing::Test {
protected:
    // The process id and the test's name are part of the folder's name, so tests running in
    // parallel processes do not share files.
    void SetUp() override {
        folder =
            fs::temp_directory_path() /
            ("pelmar_png_" + std::to_string(::getpid()) + "_" +
             std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left under the same name by an earlier run would break the checks that list the
        // folder or expect it to be empty.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        // One test takes the owner's write permission away from the folder; without it, files left
        // inside could not be deleted.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder);
    }

    // Reads a PNG back as RGB bytes, top row first.
    static std::vector<std::uint8_t> ReadRgb(const fs::path& path, int& width, int& height) {
        // libpng's simplified API needs the structure zeroed and its version set before the first
        // call. When the file cannot be opened as a PNG, the test is marked as failed, the result
        // is empty, and width and height keep the caller's values.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
            ADD_FAILURE() << image.message;
            return {};
        }
        // The format must be set between the two read calls: it tells libpng what to convert to,
        // and PNG_IMAGE_SIZE depends on it. A 3 x 2 image gives 3 * 3 * 2 = 18 bytes.
        image.format = PNG_FORMAT_RGB;
        std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
        // A row stride of 0 means rows packed without gaps, so the bytes can be compared directly
        // with a plain list.
        png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr);
        width = static_cast<int>(image.width);
        height = static_cast<int>(image.height);
        return bytes;
    }

    // Writes bottom-up 0x00RRGGBB pixels as an 8-bit image in one go.
    static bool WritePixels(const fs::path& path, const std::vector<std::uint32_t>& pixels,
                            int width, int height, std::string& error) {
        // Each pixel becomes three bytes; the unused top byte of 0x00RRGGBB is dropped.
        std::vector<std::uint8_t> rows(pixels.size() * 3);
        PixelRowsToRgb(pixels, width, height, rows);
        TPngStream stream(path.string(), width, height, TPngFormat::Rgb8);
        // The first step that fails ends the chain, so its message is the one left in error.
        return stream.Open(error) && stream.AddRows(rows, error) && stream.Finish(error);
    }

    fs::path folder;
};

// The buffer starts with the bottom row and PNG with the top one, so the pixel at index 3, white,
// must supply the first three bytes of the file's image, and red at index 0 the first three of the
// second row.
TEST_F(PngFileTest, TopRowIsTheBuffersLastRow) {
    // 3 x 2: bottom row red, green, blue; top row white, black, grey.
    const std::vector<std::uint32_t> pixels = {0xFF0000, 0x00FF00, 0x0000FF,
                                               0xFFFFFF, 0x000000, 0x808080};
    std::string error;
    ASSERT_TRUE(WritePixels(folder / "f.png", pixels, 3, 2, error)) << error;
    int width = 0;
    int height = 0;
    const auto rgb = ReadRgb(folder / "f.png", width, height);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    const std::vector<std::uint8_t> expected = {255, 255, 255, 0, 0,   0, 128, 128, 128,
                                                255, 0,   0,   0, 255, 0, 0,   0,   255};
    EXPECT_EQ(rgb, expected);
    // No file with .part added to the name may remain once the stream has finished.
    EXPECT_FALSE(fs::exists(folder / "f.png.part"));
}

TEST_F(PngFileTest, FailureNamesTheFileAndLeavesNothing) {
    const std::vector<std::uint32_t> pixels(4, 0);
    std::string error;
    // The folder "missing" is never created, so no file can be made in it. The message is searched
    // for rather than compared, because a path may stand before the file's name.
    EXPECT_FALSE(WritePixels(folder / "missing" / "f.png", pixels, 2, 2, error));
    EXPECT_NE(error.find("f.png: cannot write: "), std::string::npos) << error;

    // Rows that are not whole.
    TPngStream ragged((folder / "ragged.png").string(), 2, 2, TPngFormat::Rgb8);
    ASSERT_TRUE(ragged.Open(error)) << error;
    // A row of two Rgb8 pixels takes 6 bytes, so 7 bytes are one row and a stray byte. The refusal
    // must last: Finish fails afterwards as well.
    EXPECT_FALSE(ragged.AddRows(std::vector<std::uint8_t>(7, 0), error));
    EXPECT_FALSE(ragged.Finish(error));
    EXPECT_FALSE(fs::exists(folder / "ragged.png"));

    if (::geteuid() != 0) {  // root writes anywhere
        // Creating a file needs write permission on its folder; reading stays allowed, so the
        // emptiness check below still works.
        fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
        EXPECT_FALSE(WritePixels(folder / "ro.png", pixels, 2, 2, error));
    }
    // Covers leftovers under other names too, and ragged is still alive here, so its cleanup
    // cannot have waited for the destructor.
    EXPECT_TRUE(fs::is_empty(folder));
}

// The rows of a test image as PNG stores them: smooth rows, which deflate
// well, between rows of noise, which do not.
std::vector<std::uint8_t> TestRows(std::size_t rowBytes, int height) {
    std::vector<std::uint8_t> bytes(rowBytes * static_cast<std::size_t>(height));
    // The fixed starting value makes every call with the same size return the same bytes. The
    // unsigned arithmetic wraps at 32 bits by definition.
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < rowBytes; ++i) {
            state = state * 1664525u + 1013904223u;
            // Rows alternate in groups of 16: rows 0 to 15 are noise, 16 to 31 smooth, and so on.
            // Noise takes the top byte of the state, as the low bits of such a generator repeat
            // quickly. A smooth byte is i / 7 + y cut to 8 bits: at y = 20, i = 70 it is 10 + 20 =
            // 30.
            bytes[static_cast<std::size_t>(y) * rowBytes + i] =
                (y / 16) % 2 == 0 ? static_cast<std::uint8_t>(state >> 24)
                                  : static_cast<std::uint8_t>(i / 7 + static_cast<std::size_t>(y));
        }
    }
    return bytes;
}

// What a reader other than ours makes of a PNG file: its rows as stored.
std::vector<std::uint8_t> StoredRows(const fs::path& path, TPngFormat format) {
    if (format == TPngFormat::Rgb8) {
        const test_support::TPngPicture picture = test_support::ReadPng(path);
        EXPECT_TRUE(picture.read) << picture.error;
        return picture.rgb;
    }
    const test_support::TPng16Picture picture = test_support::ReadPng16(path);
    EXPECT_TRUE(picture.read) << picture.error;
    // PNG's colour type 0 is greyscale and 2 is RGB without a palette or alpha.
    EXPECT_EQ(picture.colorType, format == TPngFormat::Grey16 ? 0 : 2);
    std::vector<std::uint8_t> bytes;
    // PNG stores 16-bit samples with the high byte first, so 0x1234 becomes 0x12, 0x34 whatever
    // the machine's own byte order.
    for (const std::uint16_t sample : picture.samples) {
        bytes.push_back(static_cast<std::uint8_t>(sample >> 8));
        bytes.push_back(static_cast<std::uint8_t>(sample & 0xFF));
    }
    return bytes;
}

// Every format, deflated on one thread or cut into pieces for several, the
// rows given all at once or a few at a time: the file holds the rows as
// given, and any reader takes it.
TEST_F(PngFileTest, StreamsHoldTheRowsGivenWhateverThePieces) {
    const int width = 300;
    const int height = 700;
    for (const TPngFormat format : {TPngFormat::Rgb8, TPngFormat::Rgb16, TPngFormat::Grey16}) {
        for (const int threads : {1, 3}) {
            TRenderThreadPool pool(threads);
            // Either one call with all 700 rows or 100 calls of 7 rows.
            for (const int band : {height, 7}) {
                // The path is the same for every combination, so each stream after the first also
                // has to replace an existing file.
                const fs::path path = folder / "s.png";
                TPngStream stream(path.string(), width, height, format, &pool);
                std::string error;
                ASSERT_TRUE(stream.Open(error)) << error;
                const std::vector<std::uint8_t> rows = TestRows(stream.RowBytes(), height);
                for (int y = 0; y < height; y += band) {
                    const std::size_t count = std::min(band, height - y) * stream.RowBytes();
                    ASSERT_TRUE(stream.AddRows(
                        std::span(rows).subspan(y * stream.RowBytes(), count), error))
                        << error;
                }
                ASSERT_TRUE(stream.Finish(error)) << error;
                EXPECT_EQ(StoredRows(path, format), rows)
                    << static_cast<int>(format) << ", " << threads << " threads, bands of " << band;
            }
        }
    }
    EXPECT_FALSE(fs::exists(folder / "s.png.part"));
}


// The file's bytes are a function of the image alone: written without a
// pool or on 1, 2 or 7 threads, the rows handed over all at once or in
// calls of any sizes (a row at a time, calls that end inside a piece or a
// batch, calls of no rows), the file is the same, byte for byte. Rows wider
// than a piece make pieces of one row each.
TEST_F(PngFileTest, TheBytesDependOnTheImageAlone) {
    const struct {
        int width;
        int height;
    } shapes[] = {{300, 1500}, {140000, 7}};
    const struct {
        int threads;             // 0: no pool
        // With {437, 438, 1} and 1500 rows the calls take 437, 438, 1, 437 and then the 187 that
        // are left.
        std::vector<int> calls;  // rows per call, repeated until the image is complete
    } cases[] = {
        {0, {1500}}, {1, {1500}}, {2, {1500}},          {7, {1500}},       {1, {1}},
        {2, {7}},    {7, {1}},    {7, {100, 0, 3, 250}}, {2, {437, 438, 1}},
    };
    for (const auto& shape : shapes) {
        for (const TPngFormat format : {TPngFormat::Rgb8, TPngFormat::Rgb16, TPngFormat::Grey16}) {
            // Starts empty for each shape and format, since only files of the same image can be
            // equal.
            std::string first;
            for (const auto& c : cases) {
                // The second run catches bytes that depend on how the threads happened to be
                // scheduled.
                for (int run = 0; run < 2; ++run) {
                    // Declared before the stream, so that it is destroyed after the stream that
                    // uses it.
                    std::unique_ptr<TRenderThreadPool> pool;
                    if (c.threads > 0) {
                        pool = std::make_unique<TRenderThreadPool>(c.threads);
                    }
                    const fs::path path = folder / "b.png";
                    TPngStream stream(path.string(), shape.width, shape.height, format,
                                      pool.get());
                    std::string error;
                    ASSERT_TRUE(stream.Open(error)) << error;
                    const std::size_t rowBytes = stream.RowBytes();
                    const std::vector<std::uint8_t> rows = TestRows(rowBytes, shape.height);
                    std::size_t call = 0;
                    // The call number advances even when a call hands over no rows; otherwise the
                    // 0 in a list would be repeated for ever.
                    for (int y = 0; y < shape.height; ++call) {
                        const int count =
                            std::min(c.calls[call % c.calls.size()], shape.height - y);
                        ASSERT_TRUE(stream.AddRows(
                            std::span(rows).subspan(y * rowBytes, count * rowBytes), error))
                            << error;
                        y += count;
                    }
                    ASSERT_TRUE(stream.Finish(error)) << error;
                    const std::string bytes = test_support::ReadText(path);
                    const std::string where =
                        std::to_string(shape.width) + " x " + std::to_string(shape.height) +
                        ", format " + std::to_string(static_cast<int>(format)) + ", " +
                        std::to_string(c.threads) + " threads, calls of " +
                        std::to_string(c.calls.front()) + "...";
                    // The first case, without a pool, sets the reference. Its rows and chunks are
                    // checked once, as every later file must equal it byte for byte. At least 4
                    // IDAT chunks show that the image was large enough to be stored in several
                    // parts.
                    if (first.empty()) {
                        first = bytes;
                        EXPECT_EQ(StoredRows(path, format), rows) << where;
                        EXPECT_GE(test_support::IdatChunks(bytes), 4U) << where;
                    }
                    // Comparing inside EXPECT_TRUE keeps the binary contents out of the failure
                    // message.
                    EXPECT_TRUE(bytes == first) << where << ", run " << run << ": "
                                                << bytes.size() << " bytes, not " << first.size();
                }
            }
        }
    }
}

// A stream that is not finished, or is given too many rows, leaves no file
// and no older image changed.
TEST_F(PngFileTest, AnUnfinishedStreamLeavesNothing) {
    const std::vector<std::uint32_t> old = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    std::string error;
    ASSERT_TRUE(WritePixels(folder / "old.png", old, 2, 2, error)) << error;
    const std::vector<std::uint8_t> before = StoredRows(folder / "old.png", TPngFormat::Rgb8);
    const std::vector<std::uint8_t> row(6, 7);
    {
        // The stream is destroyed at the end of this block with one of its two rows written and no
        // Finish; the image already at that path must survive.
        TPngStream dropped((folder / "old.png").string(), 2, 2, TPngFormat::Rgb8);
        ASSERT_TRUE(dropped.Open(error)) << error;
        ASSERT_TRUE(dropped.AddRows(row, error)) << error;
    }
    TPngStream early((folder / "early.png").string(), 2, 2, TPngFormat::Rgb8);
    ASSERT_TRUE(early.Open(error)) << error;
    ASSERT_TRUE(early.AddRows(row, error)) << error;
    EXPECT_FALSE(early.Finish(error));
    EXPECT_NE(error.find("early.png: cannot write: "), std::string::npos) << error;

    TPngStream over((folder / "over.png").string(), 2, 1, TPngFormat::Rgb8);
    ASSERT_TRUE(over.Open(error)) << error;
    const std::vector<std::uint8_t> rows(12, 7);
    // Twelve bytes are two whole rows of 6, so it is the image's height of 1 that makes the call
    // fail, not a broken row.
    EXPECT_FALSE(over.AddRows(rows, error));
    EXPECT_FALSE(over.Finish(error));

    EXPECT_EQ(StoredRows(folder / "old.png", TPngFormat::Rgb8), before);
    // The streams early and over still exist here, so a failed Finish must already have removed
    // whatever they wrote.
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"old.png"});
}

}  // namespace

namespace {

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
    // Infinities clamp to the ends of the range just as huge finite values do.
    EXPECT_EQ(Png16Sample(std::numeric_limits<double>::infinity()), 65535);
    EXPECT_EQ(Png16Sample(-std::numeric_limits<double>::infinity()), 0);
}

}  // namespace

}  // namespace pelmar
