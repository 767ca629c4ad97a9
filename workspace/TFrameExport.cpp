#include "workspace/TFrameExport.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>

#include "workspace/PngFile.h"
#include "texture/RenderTexture.h"
#include "platform/TCancelToken.h"
#include "texture/TRenderThreadPool.h"
#include "texture/TTextureRenderer.h"
#include "texture/TTextureWarnings.h"

namespace pelmar {

namespace {

// A band holds about this many pixels: large enough that the renderer's
// threads and the compressing threads each get a fair share, small enough
// that its buffers (four sets of colours for a tile) stay a few megabytes.
constexpr std::size_t kBandPixels = std::size_t{1} << 18;

// The four corners of the tile blend: the frame itself, moved one image
// width, one image height, and both.
constexpr int kTileSamples = 4;

// The height of a pattern value: where the colour map looks it up, 0..1;
// 0 for a value that is not a number.
[[nodiscard]] double HeightOf(double value) noexcept {
    const double position = ColorMapPosition(value);
    return std::isnan(position) ? 0.0 : position;
}

void PutSample16(std::uint16_t sample, unsigned char* out) noexcept {
    out[0] = static_cast<unsigned char>(sample >> 8);
    out[1] = static_cast<unsigned char>(sample & 0xFFu);
}

// A 16-bit sample in the machine's order, for a picture held in memory.
void PutNativeSample16(std::uint16_t sample, unsigned char* out) noexcept {
    std::memcpy(out, &sample, sizeof sample);
}

// A colour component as a float: a value beyond the float range, an
// infinity included, becomes the largest float of its sign (a script's
// filters may multiply colours past it); not a number stays not a number.
void PutFloat(double value, unsigned char* out) noexcept {
    constexpr double kLargest = std::numeric_limits<float>::max();
    const float sample = value > kLargest    ? std::numeric_limits<float>::max()
                         : value < -kLargest ? std::numeric_limits<float>::lowest()
                                             : static_cast<float>(value);
    std::memcpy(out, &sample, sizeof sample);
}

// The bytes of one pixel of the colour image.
[[nodiscard]] std::size_t ColorPixelBytes(const TExportSettings& s) noexcept {
    if (s.layout == TSampleLayout::Png) {
        return s.bits == 16 ? 6 : 3;
    }
    return s.bits == 32 ? 3 * sizeof(float) : s.bits == 16 ? 6 : 4;
}

}  // namespace

std::size_t ColorRowBytes(const TExportSettings& settings) noexcept {
    return static_cast<std::size_t>(settings.width) * ColorPixelBytes(settings);
}

std::size_t HeightRowBytes(const TExportSettings& settings) noexcept {
    return static_cast<std::size_t>(settings.width) * 2;
}

std::size_t NormalRowBytes(const TExportSettings& settings) noexcept {
    return static_cast<std::size_t>(settings.width) * 3;
}

bool TBufferRows::AddRows(std::span<const std::uint8_t> rows, std::string& error) {
    if (rows.size() > image_.size() - filled_) {
        error = "rows beyond the image";
        return false;
    }
    std::copy(rows.begin(), rows.end(), image_.begin() + static_cast<std::ptrdiff_t>(filled_));
    filled_ += rows.size();
    return true;
}

void PutRgb16(const TRenderColor& color, unsigned char* out) noexcept {
    PutSample16(Png16Sample(color.red), out);
    PutSample16(Png16Sample(color.green), out + 2);
    PutSample16(Png16Sample(color.blue), out + 4);
}

void PutNormal(double sx, double sy, unsigned char* out) noexcept {
    double x = -sx;
    double y = -sy;
    double z = 1.0;
    // Slopes whose squares could overflow are scaled down by their largest
    // component first; an infinite slope lies in the surface, a slope that
    // is not a number counts as none. Ordinary slopes skip all that.
    constexpr double kSafe = 1e150;
    if (!(std::abs(x) < kSafe && std::abs(y) < kSafe)) {
        x = std::isnan(x) ? 0.0 : x;
        y = std::isnan(y) ? 0.0 : y;
        if (std::isinf(x) || std::isinf(y)) {
            x = std::isinf(x) ? std::copysign(1.0, x) : 0.0;
            y = std::isinf(y) ? std::copysign(1.0, y) : 0.0;
            z = 0.0;
        }
        const double largest = std::max({std::abs(x), std::abs(y), z});
        x /= largest;
        y /= largest;
        z /= largest;
    }
    const double inverse = 1.0 / std::sqrt(x * x + y * y + z * z);
    // (c + 1) / 2 x 255, rounded half up: c is within -1..1, so the value
    // lies within 0..255 but for rounding, which the clamp takes back.
    const auto store = [](double c) {
        const double byte = (c + 1.0) * 127.5 + 0.5;
        return static_cast<unsigned char>(byte >= 255.0 ? 255.0 : byte <= 0.0 ? 0.0 : byte);
    };
    out[0] = store(x * inverse);
    out[1] = store(y * inverse);
    out[2] = store(z * inverse);
}

// One frame in progress: its row starts, its open images and its buffers.
class TFrameExport::TFrame {
public:
    TFrame(const TFrameExport& owner, const TTextureEntry& entry, const TVector3& start)
        : s_(owner.settings_),
          compressors_(owner.compressors_.get()),
          renderer_(owner.renderer_),
          warnings_(owner.warnings_),
          entry_(entry),
          columns_(static_cast<std::size_t>(s_.width)) {
        // Every row starts where a whole frame drawn at once starts it: the
        // start plus the row step, added row by row.
        rowStarts_.resize(static_cast<std::size_t>(s_.height));
        TVector3 rowStart = start;
        for (TVector3& p : rowStarts_) {
            p = rowStart;
            rowStart = rowStart + rowStep_;
        }
        const TVector3 across = columnStep_ * static_cast<double>(s_.width);
        const TVector3 up = rowStep_ * static_cast<double>(s_.height);
        offsets_[0] = TVector3{};
        offsets_[1] = across;
        offsets_[2] = up;
        offsets_[3] = across + up;
    }

    [[nodiscard]] int BandRows() const {
        return static_cast<int>(std::clamp<std::size_t>(kBandPixels / columns_, 1,
                                                        static_cast<std::size_t>(s_.height)));
    }

    bool Open(const TExportPaths& paths, std::string& error) {
        const auto open = [&](const std::string& path, TPngFormat format,
                              std::unique_ptr<TPngStream>& stream, TRowSink*& sink) {
            if (path.empty()) {
                return true;
            }
            stream = std::make_unique<TPngStream>(path, s_.width, s_.height, format, compressors_);
            sink = stream.get();
            return stream->Open(error);
        };
        return open(paths.color, s_.bits == 16 ? TPngFormat::Rgb16 : TPngFormat::Rgb8, color_,
                    sinks_.color) &&
               open(paths.height, TPngFormat::Grey16, height_, sinks_.height) &&
               open(paths.normal, TPngFormat::Rgb8, normal_, sinks_.normal);
    }

    void SetSinks(const TExportSinks& sinks) noexcept { sinks_ = sinks; }

    [[nodiscard]] bool Refused() const noexcept { return refused_; }

    // Draws buffer rows first .. first + count - 1 and hands them, top row
    // first, to the open images.
    bool Band(int first, int count, bool writing, std::string& error) {
        const std::size_t pixels = columns_ * static_cast<std::size_t>(count);
        const bool memory = s_.layout == TSampleLayout::Memory;
        // The colour image: 8-bit pixels straight from the renderer where
        // nothing is blended, else from the colours before packing.
        if (!s_.color) {
            // Only the maps are wanted.
        } else if (!s_.tile && s_.bits == 8) {
            Draw(pixels_, first, count, 0, [&](const TVector3& p, std::span<std::uint32_t> out) {
                return s_.reference ? RenderTextureReference(p, columnStep_, rowStep_, entry_, out,
                                                             s_.width, count, warnings_,
                                                             renderer_.CancelToken())
                                    : renderer_.Render(p, columnStep_, rowStep_, entry_, out,
                                                       s_.width, count, warnings_);
            });
            if (writing && sinks_.color != nullptr) {
                const std::size_t rowBytes = ColorRowBytes(s_);
                bytes_.resize(pixels * ColorPixelBytes(s_));
                EachRow(count, [&](int k) {
                    const std::span<const std::uint32_t> row =
                        std::span(pixels_).subspan(k * columns_, columns_);
                    const std::span<std::uint8_t> out =
                        std::span(bytes_).subspan((count - 1 - k) * rowBytes, rowBytes);
                    if (!memory) {
                        PixelRowsToRgb(row, s_.width, 1, out);
                        return;
                    }
                    for (std::size_t i = 0; i < columns_; ++i) {
                        out[4 * i] = static_cast<std::uint8_t>(row[i] >> 16);
                        out[4 * i + 1] = static_cast<std::uint8_t>(row[i] >> 8);
                        out[4 * i + 2] = static_cast<std::uint8_t>(row[i]);
                        out[4 * i + 3] = 255;
                    }
                });
                if (!sinks_.color->AddRows(bytes_, error)) {
                    return false;
                }
            }
        } else {
            Colors(first, count);
            if (writing && sinks_.color != nullptr) {
                const std::size_t pixelBytes = ColorPixelBytes(s_);
                bytes_.resize(pixels * pixelBytes);
                EachRow(count, [&](int k) {
                    const TRenderColor* row = colors_[0].data() + k * columns_;
                    unsigned char* out = bytes_.data() + static_cast<std::size_t>(count - 1 - k) *
                                                             columns_ * pixelBytes;
                    for (std::size_t i = 0; i < columns_; ++i, out += pixelBytes) {
                        if (s_.bits == 32) {
                            PutFloat(row[i].red, out);
                            PutFloat(row[i].green, out + sizeof(float));
                            PutFloat(row[i].blue, out + 2 * sizeof(float));
                        } else if (s_.bits == 16 && memory) {
                            PutNativeSample16(Png16Sample(row[i].red), out);
                            PutNativeSample16(Png16Sample(row[i].green), out + 2);
                            PutNativeSample16(Png16Sample(row[i].blue), out + 4);
                        } else if (s_.bits == 16) {
                            PutRgb16(row[i], out);
                        } else {
                            const std::uint32_t pixel = PackPixel(row[i]);
                            out[0] = static_cast<unsigned char>(pixel >> 16);
                            out[1] = static_cast<unsigned char>(pixel >> 8);
                            out[2] = static_cast<unsigned char>(pixel);
                            if (memory) {
                                out[3] = 255;
                            }
                        }
                    }
                });
                if (!sinks_.color->AddRows(bytes_, error)) {
                    return false;
                }
            }
        }
        if (!s_.heightMap && !s_.normalStrength) {
            return true;
        }
        // The heights of the band and of the rows just below and above it:
        // the bottom row's neighbour below is the top row for a tile, and
        // the row itself otherwise; the same at the top.
        const int low = std::max(first - 1, 0);
        const int high = std::min(first + count + 1, s_.height);
        heights_.resize(columns_ * static_cast<std::size_t>(count + 2));  // every row is written
        double* band = heights_.data() + columns_;                        // row first of the frame
        Heights(low, high - low, band + (low - first) * static_cast<std::ptrdiff_t>(columns_));
        double* below = band - columns_;
        double* above = band + static_cast<std::size_t>(count) * columns_;
        if (first == 0) {
            if (s_.tile) {
                Heights(s_.height - 1, 1, below);
            } else {
                std::copy(band, band + columns_, below);
            }
        }
        if (first + count == s_.height) {
            if (s_.tile) {
                Heights(0, 1, above);
            } else {
                std::copy(above - columns_, above, above);
            }
        }
        if (!writing) {
            return true;
        }
        if (sinks_.height != nullptr) {
            bytes_.resize(pixels * 2);
            EachRow(count, [&](int k) {
                const double* row = band + static_cast<std::size_t>(k) * columns_;
                unsigned char* out =
                    bytes_.data() + static_cast<std::size_t>(count - 1 - k) * columns_ * 2;
                for (std::size_t i = 0; i < columns_; ++i) {
                    if (memory) {
                        PutNativeSample16(Png16Sample(row[i]), out + 2 * i);
                    } else {
                        PutSample16(Png16Sample(row[i]), out + 2 * i);
                    }
                }
            });
            if (!sinks_.height->AddRows(bytes_, error)) {
                return false;
            }
        }
        if (sinks_.normal != nullptr) {
            Normals(first, count, band);
            if (!sinks_.normal->AddRows(bytes_, error)) {
                return false;
            }
        }
        return true;
    }

    bool Finish(std::string& error) {
        for (std::unique_ptr<TPngStream>* stream : {&color_, &height_, &normal_}) {
            if (*stream && !(*stream)->Finish(error)) {
                return false;
            }
        }
        return true;
    }

private:
    // Draws buffer rows first .. first + count - 1, moved by tile sample
    // offset, into buffer (made the band's size) by draw(start, buffer). A
    // frame the renderer refuses is shown once (the first refusal ends the
    // drawing) and its rows are left black. A band the cancel token stopped
    // is no refusal: the frame ends after it (Draw of TFrameExport).
    template <typename TPixel, typename TDraw>
    void Draw(std::vector<TPixel>& buffer, int first, int count, int offset, TDraw draw) {
        buffer.resize(columns_ * static_cast<std::size_t>(count));
        if (!refused_) {
            const TVector3 p = rowStarts_[static_cast<std::size_t>(first)] + offsets_[offset];
            if (draw(p, std::span<TPixel>(buffer))) {
                return;
            }
            const TCancelToken* cancel = renderer_.CancelToken();
            if (cancel != nullptr && cancel->Requested()) {
                return;
            }
            refused_ = true;
        }
        std::fill(buffer.begin(), buffer.end(), TPixel{});
    }

    // Runs row(k) for k = 0 .. count - 1, the rows shared out among the
    // compressing threads (idle while the band is made), or all here.
    template <typename TRow>
    void EachRow(int count, TRow row) {
        if (compressors_ == nullptr || count < 2) {
            for (int k = 0; k < count; ++k) {
                row(k);
            }
            return;
        }
        class TRowsTask final : public TRenderThreadPool::TTask {
        public:
            TRowsTask(TRow& row, int count) : row_(row), count_(count) {}
            void Run(int) noexcept override {
                for (int k = next_.fetch_add(1); k < count_; k = next_.fetch_add(1)) {
                    row_(k);
                }
            }

        private:
            TRow& row_;  // not owned
            int count_;
            std::atomic<int> next_{0};  // the next row nobody took yet
        };
        TRowsTask task(row, count);
        compressors_->Run(task);
    }

    // The band's colours into colors_[0], blended for a tile.
    void Colors(int first, int count) {
        const int samples = s_.tile ? kTileSamples : 1;
        for (int k = 0; k < samples; ++k) {
            Draw(colors_[k], first, count, k, [&](const TVector3& p, std::span<TRenderColor> out) {
                return s_.reference ? RenderTextureColors(p, columnStep_, rowStep_, entry_, out,
                                                          s_.width, count, warnings_,
                                                          renderer_.CancelToken())
                                    : renderer_.RenderColors(p, columnStep_, rowStep_, entry_, out,
                                                             s_.width, count, warnings_);
            });
        }
        if (!s_.tile) {
            return;
        }
        EachRow(count, [&](int r) {
            const double v = static_cast<double>(first + r) / s_.height;
            for (std::size_t i = 0; i < columns_; ++i) {
                const double u = static_cast<double>(i) / s_.width;
                const std::size_t at = static_cast<std::size_t>(r) * columns_ + i;
                const auto blend = [&](double TRenderColor::*component) {
                    return v * (u * (colors_[0][at].*component) +
                                (1.0 - u) * (colors_[1][at].*component)) +
                           (1.0 - v) * (u * (colors_[2][at].*component) +
                                        (1.0 - u) * (colors_[3][at].*component));
                };
                colors_[0][at] =
                    TRenderColor{blend(&TRenderColor::red), blend(&TRenderColor::green),
                                 blend(&TRenderColor::blue), 0.0};
            }
        });
    }

    // The heights of buffer rows first .. first + count - 1 into out,
    // blended for a tile.
    void Heights(int first, int count, double* out) {
        const int samples = s_.tile ? kTileSamples : 1;
        for (int k = 0; k < samples; ++k) {
            Draw(values_[k], first, count, k, [&](const TVector3& p, std::span<double> out) {
                return s_.reference
                           ? RenderPatternValuesReference(p, columnStep_, rowStep_, entry_, out,
                                                          s_.width, count, warnings_,
                                                          renderer_.CancelToken())
                           : renderer_.RenderPatternValues(p, columnStep_, rowStep_, entry_, out,
                                                           s_.width, count, warnings_);
            });
        }
        EachRow(count, [&](int r) {
            const double v = static_cast<double>(first + r) / s_.height;
            for (std::size_t i = 0; i < columns_; ++i) {
                const std::size_t at = static_cast<std::size_t>(r) * columns_ + i;
                if (!s_.tile) {
                    out[at] = HeightOf(values_[0][at]);
                    continue;
                }
                const double u = static_cast<double>(i) / s_.width;
                out[at] =
                    v * (u * HeightOf(values_[0][at]) + (1.0 - u) * HeightOf(values_[1][at])) +
                    (1.0 - v) *
                        (u * HeightOf(values_[2][at]) + (1.0 - u) * HeightOf(values_[3][at]));
            }
        });
    }

    // The band's normals into bytes_, top row first; band holds its heights
    // with a row of neighbours below and above.
    void Normals(int first, int count, const double* band) {
        bytes_.resize(columns_ * static_cast<std::size_t>(count) * 3);
        // Slopes per pixel of the viewer's view: this many of ours make one.
        const double scale = *s_.normalStrength * s_.viewSpacing / s_.spacing;
        const std::size_t last = columns_ - 1;
        const auto width = static_cast<std::ptrdiff_t>(columns_);
        EachRow(count, [&](int k) {
            const double* row = band + static_cast<std::size_t>(k) * columns_;
            const double* below = row - width;
            const double* above = row + width;
            unsigned char* out =
                bytes_.data() + static_cast<std::size_t>(count - 1 - k) * columns_ * 3;
            for (std::size_t i = 0; i < columns_; ++i, out += 3) {
                std::size_t left = i == 0 ? (s_.tile ? last : 0) : i - 1;
                std::size_t right = i == last ? (s_.tile ? 0 : last) : i + 1;
                double across = s_.tile ? 2.0
                                        : static_cast<double>(std::min(i, std::size_t{1}) +
                                                              std::min(last - i, std::size_t{1}));
                if (columns_ == 1) {
                    left = right = 0;
                    across = 1.0;  // a single column has no slope across
                }
                const double sx = (row[right] - row[left]) / across;
                // For rows, the neighbour rows hold the edge row itself where
                // there is nothing beyond it: the difference is then one-sided.
                const bool bottomEdge = !s_.tile && first + k == 0;
                const bool topEdge = !s_.tile && first + k == s_.height - 1;
                double down = 2.0 - (bottomEdge ? 1.0 : 0.0) - (topEdge ? 1.0 : 0.0);
                if (down <= 0.0) {
                    down = 1.0;  // a single row has no slope up
                }
                const double sy = (above[i] - below[i]) / down;
                PutNormal(scale * sx, scale * sy, out);
            }
        });
    }

    const TExportSettings& s_;
    TRenderThreadPool* compressors_;  // not owned; null for one thread
    TTextureRenderer& renderer_;      // not owned
    TTextureWarnings& warnings_;      // not owned
    const TTextureEntry& entry_;      // not owned
    const std::size_t columns_;
    const TVector3 columnStep_{s_.spacing, 0.0, 0.0};
    const TVector3 rowStep_{0.0, s_.spacing, 0.0};
    std::vector<TVector3> rowStarts_;
    TVector3 offsets_[kTileSamples];
    bool refused_ = false;                // the renderer refused the frame: it stays black
    TExportSinks sinks_;                  // where the images go (not owned by it)
    std::unique_ptr<TPngStream> color_;   // owned; null when not written
    std::unique_ptr<TPngStream> height_;  // owned
    std::unique_ptr<TPngStream> normal_;  // owned
    std::vector<std::uint32_t> pixels_;
    std::vector<TRenderColor> colors_[kTileSamples];
    std::vector<double> values_[kTileSamples];
    std::vector<double> heights_;
    std::vector<unsigned char> bytes_;
};

TFrameExport::TFrameExport(const TExportSettings& settings, TTextureRenderer& renderer,
                           TTextureWarnings& warnings)
    : settings_(settings),
      compressors_(settings.threads > 1 ? std::make_unique<TRenderThreadPool>(settings.threads)
                                        : nullptr),
      renderer_(renderer),
      warnings_(warnings) {}

TFrameExport::~TFrameExport() = default;

bool TFrameExport::Export(const TTextureEntry& entry, const TVector3& start,
                          const TExportPaths* paths, const std::function<void(int rows)>& rowsDone,
                          std::string& error) {
    patternFailed_ = false;
    refused_ = false;
    cancelled_ = false;
    TFrame frame(*this, entry, start);
    if (paths != nullptr && !frame.Open(*paths, error)) {
        return false;
    }
    return Draw(frame, paths != nullptr, rowsDone, error) && (paths == nullptr || frame.Finish(error));
}

bool TFrameExport::Export(const TTextureEntry& entry, const TVector3& start,
                          const TExportSinks& sinks, const std::function<void(int rows)>& rowsDone,
                          std::string& error) {
    patternFailed_ = false;
    refused_ = false;
    cancelled_ = false;
    TFrame frame(*this, entry, start);
    frame.SetSinks(sinks);
    return Draw(frame, true, rowsDone, error);
}

bool TFrameExport::Draw(TFrame& frame, bool writing, const std::function<void(int rows)>& rowsDone,
                        std::string& error) {
    const std::uint64_t failures = warnings_.PatternFailureCount();
    const int bandRows = frame.BandRows();
    const TCancelToken* cancel = renderer_.CancelToken();
    const auto stopped = [&] {
        if (cancel == nullptr || !cancel->Requested()) {
            return false;
        }
        // As for a failed pattern function, no image of the frame is left.
        cancelled_ = true;
        error.clear();
        return true;
    };
    for (int top = settings_.height; top > 0;) {
        if (stopped()) {
            return false;
        }
        const int first = std::max(top - bandRows, 0);
        const bool written = frame.Band(first, top - first, writing, error);
        // The band was stopped half-way: it must not reach the images.
        if (stopped()) {
            return false;
        }
        refused_ = frame.Refused();
        // A failed pattern function ends the frame: none of its images is
        // finished, so none is left.
        if (warnings_.PatternFailureCount() != failures) {
            patternFailed_ = true;
            error.clear();
            return false;
        }
        if (!written) {
            return false;
        }
        if (rowsDone) {
            rowsDone(top - first);
        }
        top = first;
    }
    return true;
}

}  // namespace pelmar
