#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "workspace/TRowSink.h"

namespace pelmar {

// PNG files written the way pelmar-render needs them: row by row while the
// image is still being rendered, compressed on several threads, and complete
// under their name or not there at all.
//
// An image is written unnamed in its folder (O_TMPFILE) and named when
// complete, or, where the file system cannot do that, written as PATH.part
// and renamed. A failed write (a full disk, the file size limit) removes what
// it wrote, and so does SIGINT, SIGTERM, SIGHUP or SIGQUIT ending the process
// while a PATH.part exists (the first file opened installs handlers for those
// of them that still have their default action; they remove the files, then
// end the process as the signal would have). Only SIGKILL during a PATH.part
// write can leave that file behind. An image already under the name is
// replaced whole. The file's bytes are synced to the disk before it is
// named, and its folder after, so that not even a power cut leaves an empty
// or partial file under the name. Errors are one line naming the file.
//
// Compression: every row is filtered with PNG's Up filter and deflated at
// the fastest level of a fast deflate encoder. The image is cut into pieces
// of whole rows, counted from its top row, each about 256 KB of raw rows:
// the cuts depend on the image's size and format alone, so that the same
// rows give the same file byte for byte whatever the threads and however
// the rows are handed to AddRows. The rows are filtered as they come into a
// batch of pieces, one per thread up to 2 MB of rows (the memory a piece
// holds while it waits, about three times its rows, stays a few megabytes
// whatever the threads); a full batch, and the image's last rows,
// are deflated side by side, each piece on its own and ending on a byte
// boundary (a sync flush), so that the pieces together are one deflate
// stream; each piece is an IDAT chunk, and the stream's checksum is combined
// from the pieces'. At most a batch of pieces is held at a time, never the
// whole image. The file is an ordinary PNG that any reader takes.

class TRenderThreadPool;

enum class TPngFormat {
    Rgb8,    // three 8-bit samples a pixel
    Rgb16,   // three 16-bit samples a pixel, high byte first
    Grey16,  // one 16-bit sample a pixel, high byte first
};

class TPngStream final : public TRowSink {
public:
    // Nothing is touched on disk until Open. With a pool, as many pieces are
    // deflated at once as it has threads (at most eight); without
    // one, one at a time. The threads change how fast, never what is
    // written. The pool must not be running anything else during AddRows.
    TPngStream(std::string path, int width, int height, TPngFormat format,
               TRenderThreadPool* pool = nullptr);
    // A stream not finished removes what it wrote.
    ~TPngStream();

    TPngStream(const TPngStream&) = delete;
    TPngStream& operator=(const TPngStream&) = delete;

    // Opens the file and writes the header; false with error set on failure.
    [[nodiscard]] bool Open(std::string& error);

    // Bytes of one row as PNG stores it, without the filter byte.
    [[nodiscard]] std::size_t RowBytes() const noexcept;

    // Appends whole rows, top row first, RowBytes() bytes each, samples as
    // PNG stores them; any number at a time, the file is the same. Rows
    // beyond the image's height are an error.
    [[nodiscard]] bool AddRows(std::span<const std::uint8_t> rows, std::string& error) override;

    // After the last row: ends the file and gives it its name.
    [[nodiscard]] bool Finish(std::string& error);

private:
    struct TPiece;
    class TPendingFile;

    // Filters count rows, the first below the raw row above (null at the
    // image's top), into the batch after its batchRows_ rows.
    void FilterRows(const std::uint8_t* rows, const std::uint8_t* above, std::size_t count);
    // Deflates the batch's pieces and writes them; the batch is then empty.
    bool WriteBatch(std::string& error);

    std::string path_;
    int width_;
    int height_;
    TPngFormat format_;
    TRenderThreadPool* pool_;  // not owned; null: one thread
    int rowsAdded_ = 0;
    bool started_ = false;                // the first piece was written
    std::uint32_t adler_ = 1;             // checksum of the rows (filtered) written so far
    std::size_t pieceRows_ = 1;           // rows of every piece but the image's last
    std::size_t batchRows_ = 0;           // rows filtered into pieces_, not yet written
    std::vector<std::uint8_t> lastRow_;   // the raw row above the next one given
    std::vector<TPiece> pieces_;          // owned; the batch, reused
    std::vector<std::vector<std::uint8_t>> levelBuffers_;  // owned; the encoder's memory, a thread each
    std::unique_ptr<TPendingFile> file_;  // owned; the file while it is written
};

// Bottom-up 0x00RRGGBB pixel rows as RGB bytes, each buffer row rows[k]
// into out's row count - 1 - k (the order of a PNG, top row first).
void PixelRowsToRgb(std::span<const std::uint32_t> rows, int width, int count,
                    std::span<std::uint8_t> out) noexcept;

// One colour component as a 16-bit sample: clamped to 0..1 (not a number
// counts as 0), times 65535, rounded to nearest.
[[nodiscard]] std::uint16_t Png16Sample(double component) noexcept;

}  // namespace pelmar
