#include "workspace/TFrameExport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "fixtures/TextureScenes.h"
#include "tests/ToolRun.h"
#include "texture/TTextureRenderer.h"
#include "texture/TTextureWarnings.h"

namespace pelmar {

namespace {

// The normal of a slope, as stored: flat is straight out of the surface; a
// slope tilts the normal against it; slopes too steep for doubles lie in the
// surface instead of giving nonsense.
TEST(PutNormal, TiltsAgainstTheSlopeAndStaysInRange) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct {
        double sx, sy;
        std::array<unsigned char, 3> stored;
    } cases[] = {
        {0.0, 0.0, {128, 128, 255}}, {1.0, 0.0, {37, 128, 218}},     {-1.0, 0.0, {218, 128, 218}},
        {0.0, 1.0, {128, 37, 218}},  {1e200, 0.0, {0, 128, 128}},    {inf, 0.0, {0, 128, 128}},
        {-inf, inf, {218, 37, 128}}, {1e-300, 0.0, {128, 128, 255}},
    };
    for (const auto& c : cases) {
        std::array<unsigned char, 3> out{};
        PutNormal(c.sx, c.sy, out.data());
        EXPECT_EQ(out, c.stored) << c.sx << ", " << c.sy;
    }
}


// A tiled granite with its height and normal maps, two bands tall and
// several compressed pieces in every file, written again and again on 1, 2
// and 7 threads: every file is the same, byte for byte.
TEST(TFrameExport, TheFilesAreTheSameOnEveryRunAndThreadCount) {
    const test_support::TScratchFolder scratch;
    TExportSettings settings;
    settings.width = 320;
    settings.height = 960;
    settings.tile = true;
    settings.heightMap = true;
    settings.normalStrength = 4.0;
    const TVector3 start{-160 * settings.spacing, -480 * settings.spacing, 0.0};
    const TTextureEntry entry = scenes::GraniteScene();
    std::array<std::string, 3> first;
    for (const int threads : {1, 2, 7}) {
        for (int run = 0; run < 2; ++run) {
            settings.threads = threads;
            TTextureRenderer renderer(threads);
            TTextureWarnings warnings;
            TFrameExport exporter(settings, renderer, warnings);
            TExportPaths paths;
            paths.color = (scratch.Path() / "tile.png").string();
            paths.height = (scratch.Path() / "tile-height.png").string();
            paths.normal = (scratch.Path() / "tile-normal.png").string();
            std::string error;
            ASSERT_TRUE(exporter.Export(entry, start, &paths, {}, error)) << error;
            const std::array<std::string, 3> files = {paths.color, paths.height, paths.normal};
            for (std::size_t k = 0; k < files.size(); ++k) {
                const std::string bytes = test_support::ReadText(files[k]);
                if (first[k].empty()) {
                    first[k] = bytes;
                    EXPECT_GE(test_support::IdatChunks(bytes), 3U) << files[k];
                }
                EXPECT_TRUE(bytes == first[k])
                    << files[k] << " on " << threads << " threads, run " << run << ": "
                    << bytes.size() << " bytes, not " << first[k].size();
            }
        }
    }
}

}  // namespace

}  // namespace pelmar
