/*
 * Tells when a file was saved or deleted by comparing its stat stamps, without reading its
 * contents. Poll reports a change once the stamp differs from seen_ and has held still for
 * SettleMilliseconds; TakeCurrent accepts the present state without a report.
 */
#include "platform/TFileWatch.h"

#include <sys/stat.h>

namespace pelmar {

TFileStamp TStatFileProbe::Stamp() {
    struct stat status {};
    if (stat(path_.c_str(), &status) != 0) {
        return {};
    }
    TFileStamp stamp;
    stamp.exists = true;
    stamp.device = static_cast<std::uint64_t>(status.st_dev);
    stamp.inode = static_cast<std::uint64_t>(status.st_ino);
    stamp.size = static_cast<std::int64_t>(status.st_size);
    stamp.modifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
    stamp.modifiedNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
    return stamp;
}

TSaveWatcher::TSaveWatcher(TFileProbe& probe, std::uint32_t now)
    : probe_(probe), latestSince_(now), lastLook_(now) {
    TakeCurrent(now);
}

void TSaveWatcher::TakeCurrent(std::uint32_t now) {
    seen_ = probe_.Stamp();
    latest_ = seen_;
    latestSince_ = now;
    lastLook_ = now;
}

TFileChange TSaveWatcher::Poll(std::uint32_t now) {
    // The unsigned difference survives a wrap of the clock: from 4294967290 to 4 it gives 10.
    if (static_cast<std::uint32_t>(now - lastLook_) < PollMilliseconds) {
        return TFileChange::None;
    }
    lastLook_ = now;
    const TFileStamp stamp = probe_.Stamp();
    if (!(stamp == latest_)) {
        // Still being written, or moved: wait until it holds still.
        latest_ = stamp;
        latestSince_ = now;
        return TFileChange::None;
    }
    // A stamp that returns to seen_ before it was reported counts as no change.
    if (latest_ == seen_ || static_cast<std::uint32_t>(now - latestSince_) < SettleMilliseconds) {
        return TFileChange::None;
    }
    // Marked as seen here, so later polls do not report the same change again.
    seen_ = latest_;
    return seen_.exists ? TFileChange::Saved : TFileChange::Deleted;
}

}  // namespace pelmar
