#include "platform/TFileWatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace pelmar {

namespace {

namespace fs = std::filesystem;

class TFakeProbe final : public TFileProbe {
public:
    TFileStamp Stamp() override {
        ++looks;
        return stamp;
    }
    TFileStamp stamp{true, 1, 10, 100, 1000, 0};
    int looks = 0;
};

TFileStamp Version(std::int64_t nanoseconds, std::int64_t size = 100) {
    return {true, 1, 10, size, 1000, nanoseconds};
}

// Drives a watcher through time in steps of 10 ms, applying the file's
// versions at their times; the times at which it reported each change.
struct TStep {
    std::uint32_t at;  // ms after the start
    TFileStamp stamp;  // the file from then on
};
struct TReport {
    std::uint32_t at;
    TFileChange change;
    bool operator==(const TReport&) const = default;
};

std::vector<TReport> Watch(const std::vector<TStep>& steps, std::uint32_t until,
                           std::uint32_t origin = 0) {
    TFakeProbe probe;
    TSaveWatcher watcher(probe, origin);
    std::vector<TReport> reports;
    std::size_t next = 0;
    for (std::uint32_t t = 0; t <= until; t += 10) {
        while (next < steps.size() && steps[next].at <= t) {
            probe.stamp = steps[next++].stamp;
        }
        const TFileChange change = watcher.Poll(origin + t);
        if (change != TFileChange::None) {
            reports.push_back({t, change});
        }
    }
    return reports;
}

TEST(SaveWatcher, ReportsEachSaveOnceAfterItSettles) {
    const TFileStamp missing{};
    const struct {
        const char* name;
        std::vector<TStep> steps;
        std::vector<TReport> reports;
    } cases[] = {
        {"nothing changes", {}, {}},
        // Seen at the look at 100 ms, reported once it has held still for
        // 200 ms: within the half second a user waits for.
        {"one write", {{50, Version(1)}}, {{300, TFileChange::Saved}}},
        {"a new size alone", {{50, Version(0, 101)}}, {{300, TFileChange::Saved}}},
        // Writes 80 ms apart: one save, reported after the last write.
        {"several writes",
         {{50, Version(1)}, {130, Version(2)}, {210, Version(3)}, {290, Version(4)}},
         {{500, TFileChange::Saved}}},
        {"two saves apart",
         {{50, Version(1)}, {1000, Version(2)}},
         {{300, TFileChange::Saved}, {1200, TFileChange::Saved}}},
        // Moved aside and written anew: the gap is no deletion.
        {"renamed away and back", {{50, missing}, {150, Version(5)}}, {{400, TFileChange::Saved}}},
        // Back to the version already seen: nothing to run.
        {"changed and changed back", {{50, Version(1)}, {150, Version(0)}}, {}},
        {"deleted, then back",
         {{50, missing}, {1000, Version(6)}},
         {{300, TFileChange::Deleted}, {1200, TFileChange::Saved}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Watch(c.steps, 2000), c.reports) << c.name;
    }
}

TEST(SaveWatcher, TimesWrapAroundTheClock) {
    // The millisecond clock wraps after 2^32 ms; a save across the wrap is
    // seen as one at the same delay.
    const std::uint32_t origin = 0xFFFFFFFFu - 120;
    EXPECT_EQ(Watch({{50, Version(1)}}, 1000, origin),
              (std::vector<TReport>{{300, TFileChange::Saved}}));
}

TEST(SaveWatcher, LooksAtMostEveryPollPeriodAndTakesTheCurrentVersion) {
    TFakeProbe probe;
    TSaveWatcher watcher(probe, 0);
    const int afterStart = probe.looks;
    for (std::uint32_t t = 0; t < 1000; ++t) {
        (void)watcher.Poll(t);
    }
    EXPECT_EQ(probe.looks - afterStart, 9);  // at 100, 200, ..., 900 ms

    // A change taken as seen (a run reads it) is not reported again.
    probe.stamp = Version(7);
    watcher.TakeCurrent(1000);
    for (std::uint32_t t = 1000; t < 2000; t += 10) {
        EXPECT_EQ(watcher.Poll(t), TFileChange::None) << t;
    }
    EXPECT_FALSE(watcher.Missing());
    probe.stamp = {};
    watcher.TakeCurrent(2000);
    EXPECT_TRUE(watcher.Missing());
}

class StatFileProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("pelmar-filewatch-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    void Write(const fs::path& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }

    fs::path folder;
};

TEST_F(StatFileProbeTest, TellsVersionsOfAFileApart) {
    const fs::path script = folder / "view.inc";
    TStatFileProbe probe(script.string());
    EXPECT_EQ(probe.Stamp(), TFileStamp{});  // missing

    Write(script, "int main() { return 0; }\n");
    const TFileStamp first = probe.Stamp();
    EXPECT_TRUE(first.exists);
    EXPECT_EQ(first.size, 25);
    EXPECT_EQ(probe.Stamp(), first);

    // Written in place with text of the same length, at another time.
    fs::last_write_time(script, fs::last_write_time(script) - std::chrono::seconds(5));
    const TFileStamp older = probe.Stamp();
    EXPECT_NE(older, first);
    EXPECT_EQ(older.inode, first.inode);

    // Replaced by rename: another file at the same path.
    const fs::path saved = folder / "view.inc.new";
    Write(saved, "int main() { return 0; }\n");
    fs::last_write_time(saved, fs::last_write_time(script));
    fs::rename(saved, script);
    const TFileStamp renamed = probe.Stamp();
    EXPECT_TRUE(renamed.exists);
    EXPECT_NE(renamed.inode, older.inode);

    fs::remove(script);
    EXPECT_FALSE(probe.Stamp().exists);
}

}  // namespace

}  // namespace pelmar
