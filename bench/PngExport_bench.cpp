// A 4096 x 4096 granite, the viewer's first view drawn in 16 times the
// pixels, as pelmar-render --resolution 4096x4096 makes it: drawn alone (what
// --time measures), drawn and written in each of the tool's outputs, and the
// drawn pixels written by each PNG encoder we measured before choosing one.
//
//   pelmar_export_bench
//   pelmar_export_bench --benchmark_filter=Encode
//   pelmar_export_bench --benchmark_filter=EncodeStream   (ours on 1, 2, 4 and all threads)
//
// Real (wall-clock) time: drawing and compressing use every core. The images
// go to a scratch folder under the system's temporary folder, removed at the
// end.

#include <png.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "workspace/PngFile.h"
#include "workspace/TFrameExport.h"
#include "fixtures/TextureScenes.h"
#include "texture/TRenderThreadPool.h"
#include "texture/TTextureRenderer.h"
#include "texture/TTextureWarnings.h"

namespace pelmar {

namespace {

namespace fs = std::filesystem;

constexpr int kSide = 4096;

const fs::path& Scratch() {
    static const fs::path folder = [] {
        fs::path path = fs::temp_directory_path() /
                        ("pelmar_export_bench_" + std::to_string(static_cast<long>(::getpid())));
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

// The viewer's 256 x 256 view at depth 0 in kSide x kSide pixels.
TExportSettings Settings() {
    TExportSettings settings;
    settings.width = kSide;
    settings.height = kSide;
    settings.viewSpacing = scenes::kZoom;
    settings.spacing = scenes::kZoom * scenes::kFrameSize / kSide;
    return settings;
}

TVector3 Start(const TExportSettings& settings) {
    return TVector3{-(kSide / 2) * settings.spacing, -(kSide / 2) * settings.spacing, 0.0};
}

// Draws (and, with paths, writes) the frame as pelmar-render does.
void Export(benchmark::State& state, TExportSettings settings, bool write) {
    TTextureRenderer renderer;
    TTextureWarnings warnings;
    settings.threads = renderer.ThreadCount();
    const TTextureEntry entry = scenes::GraniteScene();
    TExportPaths paths;
    paths.color = (Scratch() / "export.png").string();
    if (settings.heightMap) {
        paths.height = (Scratch() / "export-height.png").string();
    }
    if (settings.normalStrength) {
        paths.normal = (Scratch() / "export-normal.png").string();
    }
    TFrameExport exporter(settings, renderer, warnings);
    for (auto _ : state) {
        std::string error;
        if (!exporter.Export(entry, Start(settings), write ? &paths : nullptr, {}, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    state.counters["threads"] = settings.threads;
}

void BM_DrawOnly(benchmark::State& state) {
    Export(state, Settings(), false);
}

void BM_Png8(benchmark::State& state) {
    Export(state, Settings(), true);
}

void BM_Png16(benchmark::State& state) {
    TExportSettings settings = Settings();
    settings.bits = 16;
    Export(state, settings, true);
}

void BM_Tile(benchmark::State& state) {
    TExportSettings settings = Settings();
    settings.tile = true;
    Export(state, settings, true);
}

void BM_HeightAndNormalMaps(benchmark::State& state) {
    TExportSettings settings = Settings();
    settings.heightMap = true;
    settings.normalStrength = 4.0;
    Export(state, settings, true);
}

// The drawn frame's RGB rows, top row first, drawn once.
const std::vector<std::uint8_t>& Rows() {
    static const std::vector<std::uint8_t> rows = [] {
        TTextureRenderer renderer;
        TTextureWarnings warnings;
        const TExportSettings settings = Settings();
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kSide) * kSide);
        renderer.Render(Start(settings), TVector3{settings.spacing, 0.0, 0.0},
                        TVector3{0.0, settings.spacing, 0.0}, scenes::GraniteScene(), pixels, kSide,
                        kSide, warnings);
        std::vector<std::uint8_t> bytes(pixels.size() * 3);
        PixelRowsToRgb(pixels, kSide, kSide, bytes);
        return bytes;
    }();
    return rows;
}

// libpng at a compression level and with a filter choice; level -1 and
// filters 0 are its defaults (level 6, every filter tried on every row).
void EncodeLibpng(benchmark::State& state, int level, int filters) {
    const std::vector<std::uint8_t>& rows = Rows();
    const std::string path = (Scratch() / "libpng.png").string();
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png)) != 0) {
            png_destroy_write_struct(&png, &info);
            std::fclose(file);
            state.SkipWithError("libpng failed");
            return;
        }
        png_init_io(png, file);
        if (level >= 0) {
            png_set_compression_level(png, level);
        }
        if (filters != 0) {
            png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
        }
        png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < kSide; ++y) {
            png_write_row(png, rows.data() + static_cast<std::size_t>(y) * kSide * 3);
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
    }
    state.counters["MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
}

void BM_EncodeLibpngDefault(benchmark::State& state) {
    EncodeLibpng(state, -1, 0);
}

void BM_EncodeLibpngLevel1Up(benchmark::State& state) {
    EncodeLibpng(state, 1, PNG_FILTER_UP);
}

void BM_EncodeLibpngLevel1Paeth(benchmark::State& state) {
    EncodeLibpng(state, 1, PNG_FILTER_PAETH);
}

// Ours: Up filter and the fast deflate encoder, in pieces on threads threads,
// the rows given in the bands the tool gives them.
void EncodeStream(benchmark::State& state, int threads) {
    const std::vector<std::uint8_t>& rows = Rows();
    const std::string path = (Scratch() / "stream.png").string();
    const std::size_t band = std::size_t{64} * kSide * 3;
    TRenderThreadPool pool(threads);
    for (auto _ : state) {
        TPngStream stream(path, kSide, kSide, TPngFormat::Rgb8, &pool);
        std::string error;
        bool written = stream.Open(error);
        for (std::size_t at = 0; written && at < rows.size(); at += band) {
            written = stream.AddRows(std::span(rows).subspan(at, band), error);
        }
        if (!written || !stream.Finish(error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    state.counters["MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
    state.counters["threads"] = threads;
}

void BM_EncodeStreamOneThread(benchmark::State& state) {
    EncodeStream(state, 1);
}

void BM_EncodeStream(benchmark::State& state) {
    EncodeStream(state, TTextureRenderer().ThreadCount());
}

// On a few threads: the speed-up where every thread has a core of its own,
// even on a machine shared with other work.
void BM_EncodeStreamThreads(benchmark::State& state) {
    EncodeStream(state, static_cast<int>(state.range(0)));
}

}  // namespace

BENCHMARK(BM_DrawOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Png8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Png16)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Tile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_HeightAndNormalMaps)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_EncodeLibpngDefault)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_EncodeLibpngLevel1Up)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_EncodeLibpngLevel1Paeth)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_EncodeStreamOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_EncodeStream)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_EncodeStreamThreads)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

int ToolMain(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(Scratch(), ignored);
    return 0;
}

}  // namespace pelmar

int main(int argc, char** argv) {
    return pelmar::ToolMain(argc, argv);
}
