#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "script/core/TMemoryBudget.h"
#include "script/core/TScriptException.h"
#include "script/core/TValue.h"

namespace pelmar {

// Items cut from large chunks in strict last-in first-out order: what a
// frame takes it gives back before the frame below it does. Chunks are kept
// for reuse, so once a run has reached its deepest recursion nothing is
// allocated any more; an item keeps its address while it is in use. The
// chunks together hold at most kMaxBytes. The chunks' memory is charged to
// the memory budget in force (TMemoryBudget) when a chunk is made and given
// back when it goes, so the budget in force must be the same then.
template <typename T>
class TChunkStack final {
public:
    // Where a frame began, to give everything after it back.
    struct TMark {
        T* top = nullptr;
        T* end = nullptr;
        std::size_t chunk = 0;
    };

    TChunkStack() = default;
    ~TChunkStack() { TMemoryBudget::Release(allocated * sizeof(T)); }
    TChunkStack(const TChunkStack&) = delete;
    TChunkStack& operator=(const TChunkStack&) = delete;

    // The most memory the chunks of one stack may take: as much as the
    // machine stack a recursion of the parse tree's evaluator may use, so
    // that a runaway recursion through a function of large frames ends
    // after a bounded amount of memory, as one of small frames ends at the
    // depth limit.
    static constexpr std::size_t kMaxBytes = std::size_t{128} << 20;

    // count items in a row; mark is where they began. Null, with nothing
    // taken, when the items would not fit in kMaxBytes, or when a chunk
    // for them would go over the memory budget (OverBudget tells which).
    [[nodiscard, gnu::always_inline]] T* Push(std::size_t count, TMark& mark) {
        mark = TMark{top, end, chunk};
        if (static_cast<std::size_t>(end - top) >= count) [[likely]] {
            T* items = top;
            top += count;
            return items;
        }
        return PushInNextChunk(count);
    }

    // Makes the first chunk the current one if nothing was ever pushed, so
    // that the stack emptied again by Pop returns to it rather than to no
    // chunk at all: a run that enters and leaves the stack over and over (a
    // pattern function, called point by point) then never pushes through
    // the slow path. One test, for whoever starts using the stack.
    [[gnu::always_inline]] void Open() {
        if (top == nullptr) [[unlikely]] {
            OpenFirstChunk();
        }
    }

    [[gnu::always_inline]] void Pop(const TMark& mark) noexcept {
        top = mark.top;
        end = mark.end;
        chunk = mark.chunk;
    }

    // Whether the last push that was refused went over the memory budget
    // (else it would not have fitted in kMaxBytes).
    [[nodiscard]] bool OverBudget() const noexcept { return overBudget; }

    // Calls visit on every item of every chunk, in use or not.
    template <typename TVisit>
    void ForEachItem(TVisit visit) {
        for (TChunk& chunk : chunks) {
            for (std::size_t item = 0; item < chunk.size; ++item) {
                visit(chunk.items[item]);
            }
        }
    }

private:
    struct TChunk {
        std::unique_ptr<T[]> items;  // owned
        std::size_t size = 0;
    };

    // The first chunk holds the frames of an ordinary recursion, so that
    // its calls seldom cross into the next one, and is small enough that a
    // short run makes little; later ones hold thousands of frames.
    static constexpr std::size_t kFirstChunk = std::max<std::size_t>(16, 16384 / sizeof(T));
    static constexpr std::size_t kLargestChunk = std::max<std::size_t>(16384, kFirstChunk);

    [[gnu::noinline]] void OpenFirstChunk() {
        if (PushInNextChunk(1) == nullptr) {
            TMemoryBudget::RaiseOverBudget();  // one item always fits in kMaxBytes
        }
        top = chunks.front().items.get();
    }

    // Push when the current chunk is full: at the start of the next one,
    // made or enlarged when it is missing or too small.
    [[gnu::noinline]] T* PushInNextChunk(std::size_t count) {
        const std::size_t next = top == nullptr ? 0 : chunk + 1;
        const std::size_t have = next < chunks.size() ? chunks[next].size : 0;
        if (have < count) {
            std::size_t size =
                next == 0 ? kFirstChunk : std::min(kLargestChunk, 2 * chunks[next - 1].size);
            size = std::max(size, count);
            if (count > kMaxBytes / sizeof(T) || allocated - have + size > kMaxBytes / sizeof(T)) {
                overBudget = false;
                return nullptr;
            }
            // The new chunk is charged before it is made; the one it
            // replaces, if any, goes back once it is gone.
            try {
                TMemoryBudget::Charge(size * sizeof(T));
            } catch (const TScriptException&) {
                overBudget = true;
                return nullptr;
            }
            try {
                if (next == chunks.size()) {
                    chunks.emplace_back();
                }
                chunks[next].items = std::make_unique<T[]>(size);
            } catch (...) {
                TMemoryBudget::Release(size * sizeof(T));
                throw;
            }
            TChunk& target = chunks[next];
            TMemoryBudget::Release(have * sizeof(T));
            allocated = allocated - have + size;
            target.size = size;
        }
        TChunk& target = chunks[next];
        chunk = next;
        top = target.items.get() + count;
        end = target.items.get() + target.size;
        return target.items.get();
    }

    std::vector<TChunk> chunks;  // owned; chunks[0 .. chunk] hold the frames in use
    std::size_t allocated = 0;   // items of all chunks
    T* top = nullptr;            // the next free item of the current chunk; null before the first
    T* end = nullptr;            // the end of the current chunk
    std::size_t chunk = 0;       // the current chunk
    bool overBudget = false;     // why the last refused push was refused
};

// The calls in progress of a run: how many script function calls there are
// (TCallDepth), and the storage of the activations that run in the execution
// form (TExecutionForm): each takes a frame of values (its locals and
// temporaries) and of references (where an operand is storage elsewhere)
// when it begins and gives them back when it ends.
//
// Values keep whatever the last frame left in them: an activation
// overwrites a local when it declares it and a temporary when it computes it.
//
// The execution form keeps its activations and the tries in progress here
// too (TFormStacks, its own types), made when it first runs on the frames:
// so a run's calls take memory of the run's, charged to its budget and
// given back when the frames go, on whatever thread they ran.
struct TFormStacks;
// Frees the execution form's stacks (defined with them).
struct TFormStacksDeleter {
    void operator()(TFormStacks* stacks) const noexcept;
};

struct TFrameStack final {
    TChunkStack<TValue> values;
    TChunkStack<TValue*> references;
    std::unique_ptr<TFormStacks, TFormStacksDeleter> form;  // owned; null until the form runs
    // Script function calls in progress, in either evaluator.
    std::size_t calls = 0;
    // Built-in functions and methods take their arguments in a list: the
    // lists of the calls in progress, the first listsInUse, kept for reuse.
    std::vector<std::unique_ptr<std::vector<TValue>>> lists;
    std::size_t listsInUse = 0;

    // Lets go of the texts that the values of calls that have ended still
    // hold (a frame leaves its values as they were, for the next one to
    // overwrite), giving their memory back: for frames no call uses any
    // more, such as main's once it has returned, while the run's textures
    // are drawn.
    void ReleaseTexts() noexcept {
        values.ForEachItem([](TValue& value) { value.ReleaseText(); });
        for (const std::unique_ptr<std::vector<TValue>>& list : lists) {
            for (TValue& value : *list) {
                value.ReleaseText();
            }
        }
    }
};

}  // namespace pelmar
