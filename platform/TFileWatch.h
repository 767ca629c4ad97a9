#pragma once

#include <cstdint>
#include <string>

namespace pelmar {

// Following a file on disk: telling when it has been saved, or deleted, by
// looking at it now and then.
//
// Editors save in different ways: some write the file in place, in one
// write or several; some write a new file and rename it over the old one;
// some move the old one aside first. None of them says when it is done. So
// the file is looked at by path every PollMilliseconds, and a change counts
// once the file has stayed as it is for SettleMilliseconds: a save made of
// several writes, or a rename that leaves the path empty for a moment, is
// one change, seen after its last step.

// What tells one version of a file from another: where its data lives,
// how long it is and when it was last written, to the nanosecond.
struct TFileStamp {
    bool exists = false;                   // false when the path names nothing (all else 0)
    std::uint64_t device = 0;              // file system the file lives on
    std::uint64_t inode = 0;               // the file within it; new after a rename-save
    std::int64_t size = 0;                 // bytes
    std::int64_t modifiedSeconds = 0;      // last write, seconds since the epoch
    std::int64_t modifiedNanoseconds = 0;  // and the nanoseconds within that second

    bool operator==(const TFileStamp&) const = default;
};

// Looks at the watched file.
class TFileProbe {
public:
    virtual ~TFileProbe() = default;
    // The file as it is now.
    [[nodiscard]] virtual TFileStamp Stamp() = 0;
};

// The file at a path, looked at with stat(2), which follows symbolic links.
class TStatFileProbe final : public TFileProbe {
public:
    explicit TStatFileProbe(std::string path) : path_(std::move(path)) {}
    [[nodiscard]] TFileStamp Stamp() override;

private:
    std::string path_;  // as given, relative to the working folder or absolute
};

// What a look at the file found.
enum class TFileChange {
    None,     // nothing new, or a change still settling
    Saved,    // the file exists and differs from the version last taken
    Deleted,  // the file is gone and has stayed gone
};

// Decides, from looks at a file at given times, when it has been saved.
//
// Times are milliseconds of a clock that wraps around after 2^32; only
// differences of times are used, so the wrap does no harm.
class TSaveWatcher final {
public:
    static constexpr std::uint32_t PollMilliseconds = 100;
    static constexpr std::uint32_t SettleMilliseconds = 200;

    // Takes the file as it is now as the version already seen.
    TSaveWatcher(TFileProbe& probe, std::uint32_t now);

    // Takes the file as it is now as the version seen, so that only later
    // changes count: called when a run is about to read the file. A change
    // made while the run reads it counts as one save after the run.
    void TakeCurrent(std::uint32_t now);

    // Looks at the file when PollMilliseconds have passed since the last
    // look. Saved or Deleted once per change, when the file has differed
    // from the version seen and stayed the same for SettleMilliseconds;
    // that version is then the one seen.
    [[nodiscard]] TFileChange Poll(std::uint32_t now);

    // Whether the version seen is a missing file.
    [[nodiscard]] bool Missing() const noexcept { return !seen_.exists; }

private:
    TFileProbe& probe_;          // not owned
    TFileStamp seen_;            // the version last acted on
    TFileStamp latest_;          // the version found by the last look
    std::uint32_t latestSince_;  // ms: when latest_ was first found
    std::uint32_t lastLook_;     // ms: when the file was last looked at
};

}  // namespace pelmar
