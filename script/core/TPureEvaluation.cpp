/*
 * A thread evaluates purely while its thread-local pointer current is set; TScope sets it on
 * construction and clears it on destruction. Built-in calls made in between go through
 * CallBuiltIn, which takes the function from the scope's table and remembers it by call site. That
 * memory stays with the thread from scope to scope and is emptied when a scope brings a table with
 * another serial. CallBuiltIn and TreeLock read through current and so need a live scope, while
 * the Raise functions work without one.
 */
#include "script/core/TPureEvaluation.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "script/core/TScriptException.h"
#include "script/core/TScriptObject.h"
#include "script/core/TValue.h"

namespace pelmar {

namespace {

// Tables may be constructed on several threads at once. Relaxed order is enough because only the
// uniqueness of each number matters, not its order against other memory.
constinit std::atomic<std::uint64_t> gTables{0};

}  // namespace

// The + 1 makes the first serial 1, so the 0 in a new TState belongs to no table.
TPureFunctionTable::TPureFunctionTable() noexcept
    : serial_(gTables.fetch_add(1, std::memory_order_relaxed) + 1) {}

// Replacing a function keeps the serial, so a thread that has already remembered a call site goes
// on using the earlier function; the table has to be filled before evaluation starts.
void TPureFunctionTable::Add(std::string_view name, TPureFunction function) {
    for (auto& entry : entries_) {
        if (entry.first == name) {
            entry.second = function;
            return;
        }
    }
    entries_.emplace_back(std::string(name), function);
}

void TPureFunctionTable::Refuse(std::string_view name) {
    if (!IsRefused(name)) {
        refused_.emplace_back(name);
    }
}

bool TPureFunctionTable::IsRefused(std::string_view name) const noexcept {
    return std::find(refused_.begin(), refused_.end(), name) != refused_.end();
}

// Sorts views of the names rather than entries_, which keeps its order; the views stay valid
// because nothing is added meanwhile.
std::string TPureFunctionTable::Names() const {
    std::vector<std::string_view> names;
    for (const auto& entry : entries_) {
        names.push_back(entry.first);
    }
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string_view name : names) {
        if (!list.empty()) {
            list += ", ";
        }
        list += name;
    }
    return list;
}

TPureFunction TPureFunctionTable::Find(std::string_view name) const noexcept {
    for (const auto& entry : entries_) {
        if (entry.first == name) {
            return entry.second;
        }
    }
    return nullptr;
}

// What a scope puts in force, and the functions the calls found, by site: a
// pattern function calls the same few built-ins at every point.
struct TPureEvaluation::TState {
    struct TSlot {
        const void* site = nullptr;
        TPureFunction function = nullptr;
    };
    // A power of two, so that masking with kSlots - 1 gives an index from 0 to 63.
    static constexpr std::size_t kSlots = 64;

    const TPureFunctionTable* functions = nullptr;  // not owned
    const void* context = nullptr;                  // not owned
    std::recursive_mutex* treeLock = nullptr;       // not owned
    // What found belongs to: the serial of a table (a function is called
    // for every point, each time under a new scope).
    std::uint64_t serial = 0;
    std::array<TSlot, kSlots> found{};
};

TPureEvaluation::TScope::TScope(const TPureFunctionTable& functions, const void* context,
                                std::recursive_mutex& treeLock) noexcept {
    // One state for each thread, which outlives the scope; this is what lets the functions found
    // at one point be reused at the next.
    thread_local TState state;
    // A remembered function is only right for the table it came from, so another serial empties
    // all slots before the scope takes effect.
    if (state.serial != functions.Serial()) {
        state.found = {};
        state.serial = functions.Serial();
    }
    state.functions = &functions;
    state.context = context;
    state.treeLock = &treeLock;
    current = &state;
}

TPureEvaluation::TScope::~TScope() {
    // Sets null rather than an earlier value, so the end of an inner scope would also end the
    // purity of an outer one.
    current = nullptr;
}

void TPureEvaluation::CallBuiltIn(const void* site, const std::string& name,
                                  std::span<const TValue> arguments, TValue& result) {
    TState& state = *current;
    // The shift drops the four lowest bits, which tend to be alike in aligned addresses. A hash of
    // 0x12340 becomes 0x1234, and masked with 63 gives slot 52; 0x12740 lands there too.
    TState::TSlot& slot =
        state.found[(std::hash<const void*>{}(site) >> 4) & (TState::kSlots - 1)];
    // Comparing the whole address keeps sites that share a slot apart: they displace each other
    // and cost a new search, but never get each other's function. An empty slot holds a null site,
    // so callers must pass a real address.
    if (slot.site != site) {
        const TPureFunction function = state.functions->Find(name);
        // The refusals are consulted only when Find has nothing, so a name that was both added and
        // refused can be called.
        if (function == nullptr && state.functions->IsRefused(name)) {
            RaiseScriptError(
                "A pattern function may not print, read input or call a function that changes "
                "something: " +
                QuotedText(name));
        }
        if (function == nullptr) {
            RaiseScriptErrorWithDetail("Unknown function: " + QuotedText(name),
                                       "  a pattern function may call the script's functions "
                                       "and these built-ins: " +
                                           state.functions->Names() + "\n");
        }
        // Reached only with a function in hand; a call that raised leaves the slot as it was and
        // raises again next time.
        slot = TState::TSlot{site, function};
    }
    slot.function(arguments, result, state.context);
}

std::recursive_mutex& TPureEvaluation::TreeLock() noexcept {
    return *current->treeLock;
}

void TPureEvaluation::RaiseChange() {
    RaiseScriptError("A pattern function may read globals but not change them.");
}

void TPureEvaluation::RaiseUnsafe(std::string_view what) {
    RaiseScriptError(
        "A pattern function may not use pointers, new or delete, make objects or call methods "
        "that change them: " +
        QuotedText(what));
}

// Has to run before the method does, since it only asks the object about the name and cannot undo
// a change. The error names class and method joined by a dot.
void TPureEvaluation::CheckMethod(const TScriptObject& object, const std::string& method) {
    if (!object.ChangesNothing(method)) {
        RaiseUnsafe(object.GetClassName() + "." + method);
    }
}

void TPureEvaluation::RaiseStepsExhausted() {
    RaiseScriptError("A pattern function took more than " + std::to_string(kStepsPerCall) +
                     " steps at one point.");
}

}  // namespace pelmar
