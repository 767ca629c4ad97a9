#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "script/core/TValue.h"

// The storage of the calls in progress that run in the execution form: each
// call takes a frame of values (its locals and temporaries) on entry and
// gives it back on exit, innermost first. Frames are cut from large chunks
// that are kept for the next calls, so a call allocates nothing once the
// run has reached its deepest recursion; a value keeps its address while
// its frame is in use, as pointers to a variable need.
//
// Values keep whatever the last frame left in them: a call overwrites a
// local when it declares it and a temporary when it computes it.
class TFrameStack final {
public:
    // Where a frame began, to return there.
    struct TMark {
        std::size_t chunk = 0;
        std::size_t used = 0;
    };

    TFrameStack() = default;
    TFrameStack(const TFrameStack&) = delete;
    TFrameStack& operator=(const TFrameStack&) = delete;

    // count values in a row, for one call; mark is where to return.
    [[nodiscard]] TValue* Push(std::size_t count, TMark& mark) {
        mark = TMark{chunk, used};
        TValue* frame = nullptr;
        if (chunk < chunks.size() && used + count <= chunks[chunk].size) [[likely]] {
            frame = chunks[chunk].values.get() + used;
            used += count;
        } else {
            frame = PushInNextChunk(count);
        }
        ++depth;
        return frame;
    }

    void Pop(const TMark& mark) noexcept {
        chunk = mark.chunk;
        used = mark.used;
        --depth;
    }

    // Frames in use.
    [[nodiscard]] std::size_t Depth() const noexcept { return depth; }

private:
    struct TChunk {
        std::unique_ptr<TValue[]> values;  // owned
        std::size_t size = 0;
    };

    // Push when the current chunk is full: the next one, made or enlarged
    // when it is missing or too small.
    TValue* PushInNextChunk(std::size_t count);

    std::vector<TChunk> chunks;  // owned; chunks[0 .. chunk] hold the frames in use
    std::size_t chunk = 0;       // the chunk the newest frame is in
    std::size_t used = 0;        // values of that chunk in use
    std::size_t depth = 0;       // frames in use
};
