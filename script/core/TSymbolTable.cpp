#include "script/core/TSymbolTable.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <string_view>

#include "script/core/TCallTrace.h"
#include "script/core/TClassRegistry.h"
#include "script/core/TFrameStack.h"
#include "script/core/TMemoryBudget.h"
#include "script/core/TNameTable.h"
#include "script/core/TScriptException.h"
#include "script/core/TValueHeap.h"

namespace pelmar {

namespace {

// The built-in type names and the kind of value each makes.
struct TTypeName {
    std::string_view name;
    TValueKind kind;
};

constexpr std::array<TTypeName, 5> kTypeNames = {{
    {"int", TValueKind::IntegerValue},
    {"long", TValueKind::IntegerValue},
    {"float", TValueKind::FloatingValue},
    {"double", TValueKind::FloatingValue},
    {"string", TValueKind::StringValue},
}};
static_assert(kTypeNames.size() == 5);

// Ids below this are kept in arrays indexed by id; the name table gives ids
// densely from 1, so every real id is below it. Other ids (negative, or
// absurdly large) still work, through slower paths.
constexpr int kIndexLimit = 1 << 20;

}  // namespace

// Every variable value of a run, owned here; tables borrow them while the
// variable's scope is open and give them back when it closes. Each value is
// charged to the memory budget when it is made, with its places in the
// lists, and given back with the pool.
class TSymbolTable::TVariablePool {
public:
    TVariablePool() = default;
    ~TVariablePool() { TMemoryBudget::Release(all.size() * kValueBytes); }
    TVariablePool(const TVariablePool&) = delete;
    TVariablePool& operator=(const TVariablePool&) = delete;

    // A value holding a copy of initial (its l-value flag included).
    TValue* Acquire(const TValue& initial) {
        if (free.empty()) [[unlikely]] {
            return Make(initial);
        }
        TValue* value = free.back();
        *value = initial;
        free.pop_back();
        return value;
    }

    // The variable has died: pointers to it become invalid, its text is
    // released, and the storage waits for the next declaration (which
    // overwrites the rest).
    void Release(TValue* value) noexcept {
        value->InvalidatePointers();
        if (value->IsString()) {
            DropText(*value);
        }
        free.push_back(value);
    }

private:
    // A value with its places in both lists, each of which may hold twice
    // the values' number of places, in bytes.
    static constexpr std::size_t kValueBytes = sizeof(TValue) + 4 * sizeof(void*);

    // A new value for the pool, when none is free.
    [[gnu::noinline]] TValue* Make(const TValue& initial) {
        TMemoryBudget::Charge(kValueBytes);
        try {
            // Release must not allocate: room for every value to be free,
            // grown geometrically (growing by one would reallocate the list
            // at every new value while a recursion deepens).
            if (free.capacity() < all.size() + 1) {
                free.reserve(std::max(all.size() + 1, 2 * free.capacity()));
            }
            all.push_back(std::make_unique<TValue>(initial));
        } catch (...) {
            TMemoryBudget::Release(kValueBytes);
            throw;
        }
        all.back()->SetStorage(TValueStorage::Variable);  // for life: the storage is reused
        return all.back().get();
    }

    // Out of line, so that releasing a number needs no room for a string.
    [[gnu::noinline]] static void DropText(TValue& value) noexcept { value = TValue(); }

    std::vector<std::unique_ptr<TValue>> all;  // owned: every variable value made in the run
    std::vector<TValue*> free;                 // values of all that no variable uses now
};

struct TSymbolTable::TRunStorage {
    TVariablePool pool;  // variable values
    TValueHeap heap;     // values made by new
    TCallTrace trace;    // where the error on its way has been
    TFrameStack frames;  // the calls in progress
};

TSymbolTable::TSymbolTable(TNameTable& names, TClassRegistry* registry,
                           TGlobalFunctionList* globals)
    : names(&names),
      registry(registry),
      globals(globals),
      ownStorage(std::make_unique<TRunStorage>()),
      storage(ownStorage.get()),
      pool(&ownStorage->pool),
      frames(&ownStorage->frames),
      ownFunctions(std::make_unique<TFunctionMap>()),
      functions(ownFunctions.get()),
      indexed(true) {}

TSymbolTable::TSymbolTable(const TSymbolTable& outer, int scopes)
    : names(outer.names),
      registry(outer.registry),
      globals(outer.globals),
      storage(outer.storage),
      pool(outer.pool),
      frames(outer.frames),
      functions(outer.functions),
      indexed(false) {
    if (scopes == 1 && BorrowOutermostScope(outer)) {
        return;
    }
    CopyScopesFrom(outer, scopes);
    // While a source is parsed the globals sit in the root's open scope and
    // no scope is closed yet; a function called by a global initial value
    // must still find the globals declared above it. So an outer table
    // without closed scopes lends its open scope as the outermost one. Once
    // main runs, the globals are a closed scope and this changes nothing.
    if (scopes > 0 && outer.savedCounts.Empty()) {
        const std::size_t total = outer.baseCount + outer.bindings.Size();
        ShareOldest(outer, total);
        savedCounts.Push(static_cast<int>(total));
    }
    currentCount = 0;
}

TSymbolTable::TSymbolTable(const TSymbolTable& run, TFrozenCopy)
    : names(run.names),
      registry(run.registry),
      globals(run.globals),
      ownStorage(std::make_unique<TRunStorage>()),
      storage(ownStorage.get()),
      pool(&ownStorage->pool),
      frames(&ownStorage->frames),
      functions(run.functions),
      indexed(true) {
    const std::size_t total = run.baseCount + run.bindings.Size();
    for (std::size_t position = 0; position < total; ++position) {
        const TBinding* entry = run.EntryAt(position);
        if (entry == nullptr) {
            continue;
        }
        PrepareBinding(entry->id);
        // A view of the run's value: its text is read where it is, once for
        // every table, however many copies read it.
        TValue* value = pool->Acquire(TValue::SharedView(*entry->value));
        value->ClearLValue();
        AppendBinding(entry->id, value, true);
        ++currentCount;
    }
}

TSymbolTable::~TSymbolTable() {
    while (!bindings.Empty()) {
        RemoveNewestBinding();
    }
}

bool TSymbolTable::BorrowOutermostScope(const TSymbolTable& outer) noexcept {
    // Every script function call comes here, with the caller's oldest
    // closed scope (the globals): borrowed directly as the prefix, which is
    // what CopyScopesFrom ends up doing, without its general steps.
    if (outer.savedCounts.Empty()) {
        return false;
    }
    const std::size_t total = std::min(static_cast<std::size_t>(std::max(outer.savedCounts[0], 0)),
                                       outer.baseCount + outer.bindings.Size());
    if (outer.base != nullptr && total > outer.baseCount) {
        return false;
    }
    if (total > 0) {
        base = outer.base == nullptr ? &outer : outer.base;
        baseCount = total;
    }
    savedCounts.Push(outer.savedCounts[0]);  // cannot grow: the stack is empty
    return true;
}

// TCallDepth

namespace {

constinit std::atomic<std::uint64_t> gTimesReached{0};

}  // namespace

void TCallDepth::RaiseTooDeep() {
    gTimesReached.fetch_add(1, std::memory_order_relaxed);
    RaiseScriptError("Function calls are too deeply nested.");
}

std::uint64_t TCallDepth::TimesReached() noexcept {
    return gTimesReached.load(std::memory_order_relaxed);
}

bool TSymbolTable::IsIndexable(int id) noexcept {
    return id >= 0 && id < kIndexLimit;
}

void TSymbolTable::TFunctionMap::Set(int id, TFunction* function) {
    if (IsIndexable(id)) {
        const auto index = static_cast<std::size_t>(id);
        if (index >= dense.size()) {
            dense.resize(index + 1, nullptr);
        }
        dense[index] = function;
    } else {
        sparse[id] = function;
    }
}

bool TSymbolTable::IsTypeName(const std::string& name) const {
    for (const TTypeName& type : kTypeNames) {
        if (type.name == name) {
            return true;
        }
    }
    return registry != nullptr && registry->HasClass(name);
}

std::unique_ptr<TValue> TSymbolTable::CreateValue(const std::string& typeName) {
    for (const TTypeName& type : kTypeNames) {
        if (type.name != typeName) {
            continue;
        }
        switch (type.kind) {
            case TValueKind::IntegerValue:
                return std::make_unique<TValue>(0);
            case TValueKind::FloatingValue:
                return std::make_unique<TValue>(0.0);
            default:
                return std::make_unique<TValue>(std::string());
        }
    }
    if (registry != nullptr) {
        if (TScriptObject* object = registry->CreateInstance(typeName)) {
            return std::make_unique<TValue>(object);
        }
    }
    return nullptr;
}

void TSymbolTable::PopScope() {
    for (int remaining = currentCount; remaining > 0; --remaining) {
        if (!bindings.Empty()) {
            RemoveNewestBinding();
        } else if (baseCount > 0) {
            --baseCount;  // a taken-over binding: its value stays the outer table's
        }
    }
    if (savedCounts.Empty()) {
        currentCount = 0;
        return;
    }
    currentCount = savedCounts.Back();
    savedCounts.Pop();
}

int TSymbolTable::IdOf(const std::string& name) {
    return names->IdOf(name);
}

std::string TSymbolTable::NameOf(int id) const {
    return names->NameOf(id);
}

int TSymbolTable::Declare(int id, const TValue& initial) {
    (void)DeclareValue(id, initial);
    return id;
}

TValue* TSymbolTable::DeclareValue(int id, const TValue& initial) {
    // 1. Room first, so that nothing below fails half way.
    PrepareBinding(id);
    TValue* value = pool->Acquire(initial);
    value->SetLValue();
    AppendBinding(id, value, true);
    ++currentCount;
    // 2. Only objects and pointers (which may lead to an object) take a name;
    //    the name is not looked up for the others.
    if (value->IsObject() || (value->IsPointer() && !value->GetPointer().IsNull())) {
        GiveName(*value, id);
    }
    return value;
}

void TSymbolTable::GiveName(TValue& value, int id) const {
    value.SetName(NameOf(id));
}

int TSymbolTable::DeclareByName(const std::string& name, const TValue& initial) {
    return Declare(IdOf(name), initial);
}

TValue* TSymbolTable::LookupVariableSlow(int id) const {
    if (indexed && IsIndexable(id)) {
        const auto index = static_cast<std::size_t>(id);
        if (index < newest.size() && newest[index].value != nullptr) {
            return newest[index].value;
        }
    } else {
        for (std::size_t position = bindings.Size(); position > 0; --position) {
            const TBinding& binding = bindings[position - 1];
            if (binding.id == id) {
                return binding.value;
            }
        }
    }
    return base != nullptr ? base->FindOwnBefore(id, baseCount) : nullptr;
}

TValue* TSymbolTable::FindOwnBefore(int id, std::size_t limit) const {
    limit = std::min(limit, bindings.Size());
    if (indexed && IsIndexable(id)) {
        const auto index = static_cast<std::size_t>(id);
        if (index >= newest.size()) {
            return nullptr;
        }
        int position = newest[index].position;
        while (position >= 0 && static_cast<std::size_t>(position) >= limit) {
            position = bindings[static_cast<std::size_t>(position)].previous;
        }
        return position >= 0 ? bindings[static_cast<std::size_t>(position)].value : nullptr;
    }
    for (std::size_t position = limit; position > 0; --position) {
        const TBinding& binding = bindings[position - 1];
        if (binding.id == id) {
            return binding.value;
        }
    }
    return nullptr;
}

void TSymbolTable::SetFunction(int id, TFunction* function) {
    functions->Set(id, function);
}

TFunction* TSymbolTable::GetFunction(int id) const {
    return FindFunction(id);
}

TFunction* TSymbolTable::TFunctionMap::GetSparse(int id) const {
    const auto found = sparse.find(id);
    return found != sparse.end() ? found->second : nullptr;
}

const TSymbolTable::TBinding* TSymbolTable::EntryAt(std::size_t position) const {
    if (position < baseCount) {
        return position < base->bindings.Size() ? &base->bindings[position] : nullptr;
    }
    position -= baseCount;
    return position < bindings.Size() ? &bindings[position] : nullptr;
}

int TSymbolTable::CopyScopesFrom(const TSymbolTable& outer, int scopes) {
    // 1. The scopes to take and the number of bindings they cover: the
    //    oldest entries of outer's list.
    const std::size_t taken =
        scopes > 0 ? std::min(static_cast<std::size_t>(scopes), outer.savedCounts.Size()) : 0;
    std::size_t total = 0;
    for (std::size_t scope = 0; scope < taken; ++scope) {
        total += static_cast<std::size_t>(std::max(outer.savedCounts[scope], 0));
    }
    total = std::min(total, outer.baseCount + outer.bindings.Size());

    // 2. Share them.
    ShareOldest(outer, total);
    for (std::size_t scope = 0; scope < taken; ++scope) {
        savedCounts.Push(outer.savedCounts[scope]);
    }

    // 3. The run's shared parts.
    names = outer.names;
    registry = outer.registry;
    globals = outer.globals;
    functions = outer.functions;
    storage = outer.storage;
    frames = outer.frames;
    return static_cast<int>(total);
}

void TSymbolTable::ShareOldest(const TSymbolTable& outer, std::size_t total) {
    // As this table's prefix when it has no bindings yet (the call
    // environment), else as copied bindings it does not own.
    std::size_t copyFrom = 0;
    if (total > 0 && base == nullptr && bindings.Empty()) {
        if (outer.base == nullptr) {
            base = &outer;
            baseCount = total;
        } else {
            base = outer.base;
            baseCount = std::min(total, outer.baseCount);
        }
        copyFrom = baseCount;
    }
    for (std::size_t position = copyFrom; position < total; ++position) {
        if (const TBinding* found = outer.EntryAt(position)) {
            const TBinding entry = *found;  // outer may be this table, whose bindings may move
            PrepareBinding(entry.id);
            AppendBinding(entry.id, entry.value, false);
        }
    }
}

TGlobalFunctionList* TSymbolTable::GetGlobalFunctions() const {
    return globals;
}

TValueHeap& TSymbolTable::GetHeap() const noexcept {
    return storage->heap;
}

TCallTrace& TSymbolTable::GetTrace() const noexcept {
    return storage->trace;
}

int TSymbolTable::VariableCount() const noexcept {
    return static_cast<int>(baseCount + bindings.Size());
}

int TSymbolTable::ClosedScopeCount() const noexcept {
    return static_cast<int>(savedCounts.Size());
}

inline void TSymbolTable::PrepareBinding(int id) {
    bindings.Reserve(bindings.Size() + 1);
    if (indexed && IsIndexable(id) && static_cast<std::size_t>(id) >= newest.size()) {
        newest.resize(static_cast<std::size_t>(id) + 1);
    }
}

inline void TSymbolTable::AppendBinding(int id, TValue* value, bool owned) noexcept {
    const int position = static_cast<int>(bindings.Size());
    int previous = -1;
    if (indexed && IsIndexable(id)) {
        TNewest& newestOfId = newest[static_cast<std::size_t>(id)];
        previous = newestOfId.position;
        newestOfId = TNewest{position, value};
    }
    bindings.Push(TBinding{id, previous, value, owned});  // cannot grow: prepared
}

inline void TSymbolTable::RemoveNewestBinding() noexcept {
    const TBinding binding = bindings.Back();
    bindings.Pop();
    if (indexed && IsIndexable(binding.id)) {
        newest[static_cast<std::size_t>(binding.id)] =
            binding.previous >= 0
                ? TNewest{binding.previous, bindings[static_cast<std::size_t>(binding.previous)].value}
                : TNewest{};
    }
    if (binding.owned) {
        pool->Release(binding.value);
    }
}

}  // namespace pelmar
