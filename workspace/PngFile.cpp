#include "workspace/PngFile.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <isa-l/igzip_lib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <new>

#include "texture/TRenderThreadPool.h"

namespace pelmar {

namespace {

// 1. Pending names. A file is written without a name where the file system
//    allows it (O_TMPFILE): a process killed meanwhile, even by SIGKILL,
//    leaves nothing behind. Elsewhere, and for the moment between naming it
//    and renaming it over an older image, it has the name PATH.part, which a
//    signal that ends the process removes first. A few images may be open at
//    once (a colour image with its height and normal maps), each in a slot.

constexpr std::size_t kPendingSlots = 8;
constexpr std::size_t kPendingNameBytes = 4096;

// The temporary names in use, for the signal handler: a slot's name is
// written only while its flag is 0.
char gPendingNames[kPendingSlots][kPendingNameBytes];
volatile std::sig_atomic_t gPendingSet[kPendingSlots] = {};
std::mutex gPendingMutex;  // guards the choice of a free slot

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Of C++ linkage, so that it stays inside the library: with C linkage it
// would be a global name even here, one a program might have too.
void RemovePendingAndDie(int signal) {
    for (std::size_t slot = 0; slot < kPendingSlots; ++slot) {
        if (gPendingSet[slot] != 0) {
            ::unlink(gPendingNames[slot]);
        }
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

// Marks name as a temporary to remove if the process is ended; the slot, or
// -1 when no slot is free or the name is too long to be kept (the file is
// then written all the same).
int SetPending(const std::string& name) {
    if (name.size() >= kPendingNameBytes) {
        return -1;
    }
    const std::lock_guard lock(gPendingMutex);
    for (std::size_t slot = 0; slot < kPendingSlots; ++slot) {
        if (gPendingSet[slot] == 0) {
            std::memcpy(gPendingNames[slot], name.c_str(), name.size() + 1);
            gPendingSet[slot] = 1;
            return static_cast<int>(slot);
        }
    }
    return -1;
}

void ClearPending(int& slot) {
    if (slot >= 0) {
        const std::lock_guard lock(gPendingMutex);
        gPendingSet[slot] = 0;
    }
    slot = -1;
}

// Writes all bytes to fd; false with errno set.
bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = ::write(fd, bytes + done, size - done);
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

// Writes the parts one after the other to fd, as few calls as the system
// takes; parts is used up. False with errno set.
bool WriteAllParts(int fd, std::span<iovec> parts) {
    while (!parts.empty()) {
        const int count = static_cast<int>(std::min<std::size_t>(parts.size(), IOV_MAX));
        ssize_t written = ::writev(fd, parts.data(), count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // Skip what was written: whole parts, then the start of the next.
        while (!parts.empty() && static_cast<std::size_t>(written) >= parts.front().iov_len) {
            written -= static_cast<ssize_t>(parts.front().iov_len);
            parts = parts.subspan(1);
        }
        if (written > 0) {
            parts.front().iov_base = static_cast<std::uint8_t*>(parts.front().iov_base) + written;
            parts.front().iov_len -= static_cast<std::size_t>(written);
        }
    }
    return true;
}

// 2. The PNG format's numbers.

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t kFilterUp = 2;
// The zlib header of a stream with a 32 KB window made at the fastest level.
constexpr std::uint8_t kZlibHeader[2] = {0x78, 0x01};

void PutBigEndian(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

// The image is cut into pieces of whole rows, counted from its top row:
// kPieceBytes of raw rows or a little more, at least one row. The cuts, and
// so the file's bytes, depend on the image alone, never on the threads or on
// how the rows are handed over. A piece is large enough that deflating it on
// a thread of its own is worth it and that the deflate dictionary starting
// afresh at each piece costs little, small enough that many pieces wait for
// a batch in a few megabytes.
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

// A batch, the pieces filtered before they are deflated side by side, holds
// as many pieces as the pool has threads, but at most this many raw bytes:
// each piece of a batch holds its rows, room for its part and the encoder's
// memory of its thread, about three times its raw bytes.
constexpr std::size_t kBatchBytes = std::size_t{2} << 20;

// Rows given at once are filtered on the pool's threads from this many raw
// bytes on; fewer are not worth waking the threads.
constexpr std::size_t kParallelFilterBytes = std::size_t{256} << 10;

// A piece the first room does not hold is deflated again in twice the room,
// this many times at most.
constexpr int kDeflateAttempts = 4;

// Filters a raw row with PNG's Up filter into out, filter byte first: each
// byte minus the byte above it. above is null for the image's top row,
// which is kept as is.
void FilterUp(const std::uint8_t* row, const std::uint8_t* above, std::size_t rowBytes,
              std::uint8_t* out) noexcept {
    *out++ = kFilterUp;
    if (above == nullptr) {
        std::memcpy(out, row, rowBytes);
        return;
    }
    for (std::size_t i = 0; i < rowBytes; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
    }
}

}  // namespace

// The file while it is written: unnamed, or under PATH.part.
class TPngStream::TPendingFile {
public:
    explicit TPendingFile(std::string path) : path_(std::move(path)) {}
    ~TPendingFile() { Abandon(); }

    TPendingFile(const TPendingFile&) = delete;
    TPendingFile& operator=(const TPendingFile&) = delete;

    bool Open(std::string& error) {
        InstallSignalCleanup();
        std::filesystem::path folder = std::filesystem::path(path_).parent_path();
        if (folder.empty()) {
            folder = ".";
        }
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            unnamed_ = true;
            return true;
        }
        const std::string part = path_ + ".part";
        slot_ = SetPending(part);
        fd_ = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            error = std::strerror(errno);
            ClearPending(slot_);
            return false;
        }
        unnamed_ = false;
        return true;
    }

    bool Write(const std::uint8_t* bytes, std::size_t size, std::string& error) {
        if (!WriteAll(fd_, bytes, size)) {
            error = std::strerror(errno);
            return false;
        }
        return true;
    }

    bool Write(std::span<iovec> parts, std::string& error) {
        if (!WriteAllParts(fd_, parts)) {
            error = std::strerror(errno);
            return false;
        }
        return true;
    }

    // Gives the complete file its name; on failure nothing is left. The
    // bytes reach the disk before the name does, and the name after it, so
    // that a power cut leaves the older file or the whole new one under the
    // name, never an empty one.
    bool Commit(std::string& error) {
        const std::string part = path_ + ".part";
        if (::fsync(fd_) != 0) {
            error = std::strerror(errno);
            return Fail();
        }
        bool named = false;
        if (unnamed_) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd_);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                named = true;
            } else if (errno == EEXIST) {
                // An older image: name the new one beside it, then rename over it.
                slot_ = SetPending(part);
                ::unlink(part.c_str());
                if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, part.c_str(), AT_SYMLINK_FOLLOW) !=
                        0 ||
                    ::rename(part.c_str(), path_.c_str()) != 0) {
                    error = std::strerror(errno);
                    ::unlink(part.c_str());
                    ClearPending(slot_);
                    return Fail();
                }
                ClearPending(slot_);
                named = true;
            } else {
                error = std::strerror(errno);
                return Fail();
            }
        }
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            error = std::strerror(errno);
            if (named) {
                ::unlink(path_.c_str());
            } else {
                ::unlink(part.c_str());
                ClearPending(slot_);
            }
            return false;
        }
        if (!named) {
            if (::rename(part.c_str(), path_.c_str()) != 0) {
                error = std::strerror(errno);
                ::unlink(part.c_str());
                ClearPending(slot_);
                return false;
            }
            ClearPending(slot_);
        }
        return SyncFolder(error);
    }

    // Closes the file and removes what it wrote.
    void Abandon() {
        if (fd_ < 0) {
            return;
        }
        ::close(fd_);
        fd_ = -1;
        if (!unnamed_) {
            ::unlink((path_ + ".part").c_str());
            ClearPending(slot_);
        }
    }

private:
    bool Fail() {
        Abandon();
        return false;
    }

    // The folder's entries to the disk: the new name. The file is whole
    // under it already; an error here says the name may not last.
    bool SyncFolder(std::string& error) const {
        std::filesystem::path folder = std::filesystem::path(path_).parent_path();
        if (folder.empty()) {
            folder = ".";
        }
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) {
            error = "the folder cannot be written: " + std::string(std::strerror(errno));
            if (fd >= 0) {
                ::close(fd);
            }
            return false;
        }
        ::close(fd);
        return true;
    }

    std::string path_;
    int fd_ = -1;
    bool unnamed_ = false;
    int slot_ = -1;  // the pending slot of PATH.part, -1 for none
};

// One piece of the image: its rows filtered as they are given, deflated by
// one thread when its batch is complete.
struct TPngStream::TPiece {
    std::vector<std::uint8_t> filtered;  // room for a whole piece's rows, each after its filter byte
    std::size_t filteredBytes = 0;       // of filtered, those of the piece's rows
    bool last = false;                   // holds the image's last row: the stream ends here
    std::vector<std::uint8_t> deflated;  // room for the piece's part of the deflate stream
    std::size_t deflatedBytes = 0;       // the part's length
    std::uint32_t adler = 1;             // checksum of the filtered bytes
    std::uint32_t crc = 0;               // CRC of the part, for its chunk's
    bool ok = false;                     // the part is complete
    // The piece's chunk around the part: length, type and the zlib header
    // before the first piece; the stream's checksum after the last, and the
    // CRC.
    std::uint8_t head[8 + 2] = {};
    std::size_t headBytes = 0;
    std::uint8_t tail[4 + 4] = {};
    std::size_t tailBytes = 0;

    // levelBuffer is the encoder's memory, ISAL_DEF_LVL1_DEFAULT bytes,
    // cleared before the piece is deflated.
    void Deflate(std::vector<std::uint8_t>& levelBuffer) noexcept {
        ok = false;
        adler = isal_adler32(1, filtered.data(), filteredBytes);
        // The encoder ends its blocks differently when its output runs out
        // and is continued in more room, so each part is made in one call,
        // into room that depends on the piece alone. Deflate never grows
        // data by more than a few bytes per 64 KB block; should a part not
        // fit all the same, it is made again from the start in twice the
        // room, the same on every run.
        std::size_t room = filteredBytes + filteredBytes / 8 + 1024;
        for (int attempt = 0; attempt < kDeflateAttempts; ++attempt, room *= 2) {
            if (room > std::numeric_limits<std::uint32_t>::max()) {
                return;
            }
            try {
                if (deflated.size() < room) {
                    deflated.resize(room);
                }
            } catch (const std::bad_alloc&) {
                return;
            }
            // The encoder's memory starts clear for every piece: what an
            // earlier piece left in it changes the matches it finds (the
            // output stays valid, but its bytes would depend on which
            // thread's memory deflated the piece before).
            std::fill(levelBuffer.begin(), levelBuffer.end(), std::uint8_t{0});
            isal_zstream stream{};
            isal_deflate_init(&stream);
            stream.level = 1;
            stream.level_buf = levelBuffer.data();
            stream.level_buf_size = static_cast<std::uint32_t>(levelBuffer.size());
            stream.gzip_flag = IGZIP_DEFLATE;
            stream.end_of_stream = last ? 1 : 0;
            stream.flush = last ? NO_FLUSH : SYNC_FLUSH;
            stream.next_in = filtered.data();
            stream.avail_in = static_cast<std::uint32_t>(filteredBytes);
            stream.next_out = deflated.data();
            stream.avail_out = static_cast<std::uint32_t>(room);
            if (isal_deflate(&stream) != COMP_OK) {
                return;
            }
            if (stream.avail_out > 0 && stream.avail_in == 0 &&
                (!last || stream.internal_state.state == ZSTATE_END)) {
                deflatedBytes = room - stream.avail_out;
                crc = static_cast<std::uint32_t>(crc32_z(0, deflated.data(), deflatedBytes));
                ok = true;
                return;
            }
        }
    }
};

TPngStream::TPngStream(std::string path, int width, int height, TPngFormat format,
                       TRenderThreadPool* pool)
    : path_(std::move(path)), width_(width), height_(height), format_(format), pool_(pool) {}

TPngStream::~TPngStream() = default;

std::size_t TPngStream::RowBytes() const noexcept {
    const std::size_t samples = format_ == TPngFormat::Grey16 ? 1 : 3;
    const std::size_t bytes = format_ == TPngFormat::Rgb8 ? 1 : 2;
    return static_cast<std::size_t>(std::max(width_, 0)) * samples * bytes;
}

bool TPngStream::Open(std::string& error) {
    if (width_ <= 0 || height_ <= 0) {
        error = path_ + ": no image to write";
        return false;
    }
    file_ = std::make_unique<TPendingFile>(path_);
    std::string why;
    if (!file_->Open(why)) {
        file_.reset();
        error = path_ + ": cannot write: " + why;
        return false;
    }
    std::uint8_t header[8 + 25];
    std::memcpy(header, kSignature, 8);
    std::uint8_t* chunk = header + 8;
    PutBigEndian(chunk, 13);
    std::memcpy(chunk + 4, "IHDR", 4);
    PutBigEndian(chunk + 8, static_cast<std::uint32_t>(width_));
    PutBigEndian(chunk + 12, static_cast<std::uint32_t>(height_));
    chunk[16] = format_ == TPngFormat::Rgb8 ? 8 : 16;   // bits a sample
    chunk[17] = format_ == TPngFormat::Grey16 ? 0 : 2;  // grey or RGB
    chunk[18] = 0;                                      // deflate
    chunk[19] = 0;                                      // adaptive filtering
    chunk[20] = 0;                                      // not interlaced
    PutBigEndian(chunk + 21, static_cast<std::uint32_t>(crc32(0, chunk + 4, 17)));
    if (!file_->Write(header, sizeof header, why)) {
        file_.reset();
        error = path_ + ": cannot write: " + why;
        return false;
    }
    // The batch: a piece a thread, within kBatchBytes and the image.
    const std::size_t rowBytes = RowBytes();
    pieceRows_ = std::max<std::size_t>((kPieceBytes + rowBytes - 1) / rowBytes, 1);
    const std::size_t imagePieces =
        (static_cast<std::size_t>(height_) + pieceRows_ - 1) / pieceRows_;
    const std::size_t threads =
        pool_ != nullptr ? static_cast<std::size_t>(pool_->ThreadCount()) : 1;
    const std::size_t batch = std::clamp<std::size_t>(
        std::min({threads, kBatchBytes / (pieceRows_ * rowBytes), imagePieces}), 1, threads);
    pieces_.resize(batch);
    const std::size_t rowsHeld = std::min(pieceRows_, static_cast<std::size_t>(height_));
    for (TPiece& piece : pieces_) {
        piece.filtered.resize(rowsHeld * (rowBytes + 1));
    }
    levelBuffers_.assign(batch, std::vector<std::uint8_t>(ISAL_DEF_LVL1_DEFAULT));
    lastRow_.reserve(rowBytes);
    return true;
}

bool TPngStream::AddRows(std::span<const std::uint8_t> rows, std::string& error) {
    if (!file_) {
        error = path_ + ": cannot write: the file is not open";
        return false;
    }
    const std::size_t rowBytes = RowBytes();
    const std::size_t count = rows.size() / rowBytes;
    if (count * rowBytes != rows.size() || count > static_cast<std::size_t>(height_ - rowsAdded_)) {
        file_.reset();
        error = path_ + ": cannot write: rows beyond the image";
        return false;
    }
    // The rows are filtered into the batch's pieces, which are deflated and
    // written when the batch is full or holds the image's last row; rows of
    // a batch not yet full wait for the next call.
    const std::size_t capacity = pieces_.size() * pieceRows_;
    const std::uint8_t* above = rowsAdded_ == 0 ? nullptr : lastRow_.data();
    std::size_t done = 0;
    while (done < count) {
        const std::size_t taken = std::min(capacity - batchRows_, count - done);
        const std::uint8_t* first = rows.data() + done * rowBytes;
        FilterRows(first, above, taken);
        above = first + (taken - 1) * rowBytes;
        done += taken;
        batchRows_ += taken;
        rowsAdded_ += static_cast<int>(taken);
        if ((batchRows_ == capacity || rowsAdded_ == height_) && !WriteBatch(error)) {
            file_.reset();
            return false;
        }
    }
    if (count > 0) {
        lastRow_.assign(above, above + rowBytes);
    }
    return true;
}

void TPngStream::FilterRows(const std::uint8_t* rows, const std::uint8_t* above,
                            std::size_t count) {
    const std::size_t rowBytes = RowBytes();
    const std::size_t start = batchRows_;
    const auto filter = [&](std::size_t from, std::size_t to) {
        for (std::size_t r = from; r < to; ++r) {
            const std::size_t at = start + r;
            TPiece& piece = pieces_[at / pieceRows_];
            FilterUp(rows + r * rowBytes, r == 0 ? above : rows + (r - 1) * rowBytes, rowBytes,
                     piece.filtered.data() + (at % pieceRows_) * (rowBytes + 1));
        }
    };
    if (pool_ == nullptr || pool_->ThreadCount() == 1 || count * rowBytes < kParallelFilterBytes) {
        filter(0, count);
        return;
    }
    // Participant k of n filters the k-th of n equal runs of rows.
    class TFilterTask final : public TRenderThreadPool::TTask {
    public:
        TFilterTask(const decltype(filter)& filter, std::size_t count, std::size_t participants)
            : filter_(filter), count_(count), participants_(participants) {}
        void Run(int participant) noexcept override {
            const auto k = static_cast<std::size_t>(participant);
            filter_(count_ * k / participants_, count_ * (k + 1) / participants_);
        }

    private:
        const decltype(filter)& filter_;  // not owned
        std::size_t count_;
        std::size_t participants_;
    };
    TFilterTask task(filter, count, static_cast<std::size_t>(pool_->ThreadCount()));
    pool_->Run(task);
}

bool TPngStream::WriteBatch(std::string& error) {
    const std::size_t rowBytes = RowBytes();
    const std::size_t count = (batchRows_ + pieceRows_ - 1) / pieceRows_;
    for (std::size_t k = 0; k < count; ++k) {
        TPiece& piece = pieces_[k];
        piece.filteredBytes = std::min(pieceRows_, batchRows_ - k * pieceRows_) * (rowBytes + 1);
        piece.last = rowsAdded_ == height_ && k + 1 == count;
    }
    batchRows_ = 0;
    if (count == 1 || pool_ == nullptr) {
        for (std::size_t k = 0; k < count; ++k) {
            pieces_[k].Deflate(levelBuffers_[0]);
        }
    } else {
        // Each participant with encoder memory of its own deflates the
        // pieces nobody took yet, so that a thread that starts late holds
        // nobody up.
        class TPiecesTask final : public TRenderThreadPool::TTask {
        public:
            TPiecesTask(std::vector<TPiece>& pieces, std::size_t count,
                        std::vector<std::vector<std::uint8_t>>& levelBuffers)
                : pieces_(pieces), count_(count), levelBuffers_(levelBuffers) {}
            void Run(int participant) noexcept override {
                const auto k = static_cast<std::size_t>(participant);
                if (k >= levelBuffers_.size()) {
                    return;
                }
                for (std::size_t p = next_.fetch_add(1); p < count_; p = next_.fetch_add(1)) {
                    pieces_[p].Deflate(levelBuffers_[k]);
                }
            }

        private:
            std::vector<TPiece>& pieces_;  // not owned
            std::size_t count_;
            std::vector<std::vector<std::uint8_t>>& levelBuffers_;  // not owned
            std::atomic<std::size_t> next_{0};                      // the next piece nobody took
        };
        TPiecesTask task(pieces_, count, levelBuffers_);
        pool_->Run(task);
    }
    // The chunks, written in one go: a chunk is its length, its type, its
    // data (the zlib header before the first piece, the checksum after the
    // last), and the CRC of type and data, combined with the piece's own,
    // made on its thread.
    std::vector<iovec> parts;
    parts.reserve(3 * count);
    for (std::size_t k = 0; k < count; ++k) {
        TPiece& piece = pieces_[k];
        if (!piece.ok) {
            error = path_ + ": cannot write: the image cannot be compressed";
            return false;
        }
        const bool first = !started_;
        started_ = true;
        adler_ = first ? piece.adler
                       : static_cast<std::uint32_t>(adler32_combine(
                             adler_, piece.adler, static_cast<z_off_t>(piece.filteredBytes)));
        piece.headBytes = first ? 10 : 8;
        piece.tailBytes = 4;
        if (piece.last) {
            PutBigEndian(piece.tail, adler_);
            piece.tailBytes = 8;
        }
        const std::size_t dataBytes =
            (piece.headBytes - 8) + piece.deflatedBytes + (piece.tailBytes - 4);
        PutBigEndian(piece.head, static_cast<std::uint32_t>(dataBytes));
        std::memcpy(piece.head + 4, "IDAT", 4);
        if (first) {
            std::memcpy(piece.head + 8, kZlibHeader, 2);
        }
        uLong crc = crc32(0, piece.head + 4, static_cast<uInt>(piece.headBytes - 4));
        crc = crc32_combine(crc, piece.crc, static_cast<z_off_t>(piece.deflatedBytes));
        crc = crc32(crc, piece.tail, static_cast<uInt>(piece.tailBytes - 4));
        PutBigEndian(piece.tail + piece.tailBytes - 4, static_cast<std::uint32_t>(crc));
        parts.push_back(iovec{piece.head, piece.headBytes});
        parts.push_back(iovec{piece.deflated.data(), piece.deflatedBytes});
        parts.push_back(iovec{piece.tail, piece.tailBytes});
    }
    std::string why;
    if (!file_->Write(parts, why)) {
        error = path_ + ": cannot write: " + why;
        return false;
    }
    return true;
}

bool TPngStream::Finish(std::string& error) {
    if (!file_) {
        error = path_ + ": cannot write: the file is not open";
        return false;
    }
    if (rowsAdded_ != height_) {
        file_.reset();
        error = path_ + ": cannot write: the image is not complete";
        return false;
    }
    std::uint8_t end[12];
    PutBigEndian(end, 0);
    std::memcpy(end + 4, "IEND", 4);
    PutBigEndian(end + 8, static_cast<std::uint32_t>(crc32(0, end + 4, 4)));
    std::string why;
    if (!file_->Write(end, sizeof end, why) || !file_->Commit(why)) {
        file_.reset();
        error = path_ + ": cannot write: " + why;
        return false;
    }
    file_.reset();
    return true;
}

void PixelRowsToRgb(std::span<const std::uint32_t> rows, int width, int count,
                    std::span<std::uint8_t> out) noexcept {
    const auto columns = static_cast<std::size_t>(width);
    for (int k = 0; k < count; ++k) {
        const std::uint32_t* source = rows.data() + static_cast<std::size_t>(k) * columns;
        std::uint8_t* row = out.data() + static_cast<std::size_t>(count - 1 - k) * columns * 3;
        for (std::size_t x = 0; x < columns; ++x) {
            const std::uint32_t pixel = source[x];
            row[3 * x] = static_cast<std::uint8_t>(pixel >> 16);
            row[3 * x + 1] = static_cast<std::uint8_t>(pixel >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(pixel);
        }
    }
}

std::uint16_t Png16Sample(double component) noexcept {
    const double clamped = component >= 0.0 ? (component <= 1.0 ? component : 1.0) : 0.0;
    return static_cast<std::uint16_t>(clamped * 65535.0 + 0.5);
}

}  // namespace pelmar
