#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "script/core/TFrameStack.h"
#include "script/core/TInlineStack.h"
#include "script/core/TValue.h"

namespace pelmar {

class TCallTrace;
class TClassRegistry;
class TFunction;
class TGlobalFunctionList;
class TNameTable;
class TValueHeap;

// The environment in which code is parsed and run: variables in nested
// scopes, script functions by name id, and the links to the class registry,
// the global function objects and the heap of values made by `new`.
//
// One root table serves a run (the first constructor). Each call of a script
// function runs in a call environment made from the caller's table (the
// second constructor), which sees the caller's outermost closed scope (the
// global variables while a script runs; while the source is parsed, the
// root's open scope, where the globals are being declared) and nothing of
// its local variables. (The execution form keeps its locals in frames of
// its own and needs no call environment: TFrameStack.)
//
// The variable list. Conceptually a table holds a list of (id, value)
// bindings, oldest first, cut into scopes: consecutive runs whose lengths are
// the saved counts (closed scopes, oldest first) and the current count (the
// innermost, open scope). Invariant: list length == sum of saved counts +
// current count. Lookup takes the newest binding of an id, so inner scopes
// hide outer ones and a later declaration in one scope hides an earlier one.
//
// How the list is stored, so that a call costs no copying and lookups no walk
// over the program's variables:
// - The list is a borrowed prefix followed by the table's own bindings. The
//   prefix is the first baseCount bindings of the base table's own bindings;
//   scopes taken over from an outer table become this prefix, shared, not
//   copied. A base never has a prefix of its own (the prefix of a prefix is
//   taken from the same base), and a base keeps the borrowed bindings while
//   the borrower lives: scopes nest strictly, the caller waits while the
//   callee runs. Only when taken-over scopes reach past the outer table's
//   prefix into its own bindings (more than one scope taken from a call
//   environment) are those bindings copied, as bindings the table does not own.
// - Root tables keep an index: for each id the position of its newest own
//   binding, and in each binding the position of the previous one of the same
//   id. Lookup is one step; lookup of the prefix of a base skips the few
//   newer bindings past the prefix. Call environments scan their own
//   bindings newest first (a function's parameters and locals), then the
//   prefix through their base's index.
// - Variable values live in a per-run pool of separately allocated TValues:
//   their addresses stay fixed while their scope is open (pointers and
//   expression nodes refer to them), and a value whose scope closes is
//   reused by a later declaration (after its pointers were invalidated), so
//   declaring a variable allocates nothing in the steady state. Their
//   storage is marked TValueStorage::Variable.
//
// Ownership: a table owns the values of the bindings it declared itself
// (Declare) until their scope closes or the table is destroyed; values of
// taken-over scopes stay the outer table's, whatever this table pops. The
// root owns the pool, the heap of `new` values, the call trace and the
// function map; call environments share them. A call environment must not outlive the table it
// was made from, and that table must not pop the scopes it lent meanwhile.
class TSymbolTable final {
public:
    // A root table: no variables, no scopes, its own function map, heap and
    // variable storage. Names are interned in names, which must outlive the
    // table and everything parsed with it. The registry and the function
    // list may be null.
    TSymbolTable(TNameTable& names, TClassRegistry* registry, TGlobalFunctionList* globals);
    // A call environment: empty, then CopyScopesFrom(outer, scopes), with a
    // fresh empty innermost scope. When outer has no closed scope (the root
    // while the source is parsed, its open scope holding the globals
    // declared so far), its open scope is taken as the one closed scope.
    TSymbolTable(const TSymbolTable& outer, int scopes);
    // A table for code that may read the variables of run but change none
    // of them (TPureEvaluation): in its one open scope a copy of every
    // variable run sees, which cannot be assigned; run's name table,
    // registry, function list and function map; a pool, heap, trace and
    // frames of its own, so that tables made from one run may each serve a
    // thread of their own at the same time. A copy of a text shares the
    // run's text (TValue::SharedView), so a long global text is held once
    // however many tables read it. run must outlive the table and bind no
    // function meanwhile, and its variables must stay as they are: the
    // copies are made now and named nothing.
    struct TFrozenCopy {
        explicit TFrozenCopy() = default;
    };
    TSymbolTable(const TSymbolTable& run, TFrozenCopy);
    TSymbolTable(const TSymbolTable&) = delete;
    TSymbolTable& operator=(const TSymbolTable&) = delete;

    // Slot 0. Frees the values this table still owns and, for a root, the
    // function map (not the functions), the heap and the variable storage.
    virtual ~TSymbolTable();
    // Slot 1. "int", "long", "float", "double", "string" or a registered class.
    [[nodiscard]] virtual bool IsTypeName(const std::string& name) const;
    // Slot 2. A new value of the type, owned by the caller: integer 0,
    // floating 0.0, empty string, or an object value referring to a new
    // instance of the class (owned by the registry). Null for no type.
    [[nodiscard]] virtual std::unique_ptr<TValue> CreateValue(const std::string& typeName);
    // Slot 3.
    virtual void PushScope() {
        savedCounts.Push(currentCount);
        currentCount = 0;
    }
    // Slot 4. Closes the innermost scope; its own values die (pointers to
    // them become invalid). Without an open scope to return to, the current
    // scope is emptied and stays the innermost one.
    virtual void PopScope();
    // Slots 5 and 6: the name table the root was given.
    virtual int IdOf(const std::string& name);
    [[nodiscard]] virtual std::string NameOf(int id) const;
    // Slot 7. A new variable in the innermost scope: a copy of initial with
    // the l-value flag set; an object it holds, directly or through pointers,
    // takes the variable's name. Returns id.
    virtual int Declare(int id, const TValue& initial);
    // Slot 8. Declare(IdOf(name), initial).
    virtual int DeclareByName(const std::string& name, const TValue& initial);
    // Slot 9. The newest variable with the id, or null.
    [[nodiscard]] virtual TValue* LookupVariable(int id) const;
    // Slot 10. Binds (or rebinds) the id to the script function, not owned.
    virtual void SetFunction(int id, TFunction* function);
    // Slot 11. The script function bound to the id, or null.
    [[nodiscard]] virtual TFunction* GetFunction(int id) const;
    // Slot 12. Takes over the oldest `scopes` closed scopes of outer (fewer
    // when outer has fewer) as closed scopes of this table, sharing their
    // values, and outer's name table, registry, function list, function map
    // and heap. Returns the number of variables taken over.
    virtual int CopyScopesFrom(const TSymbolTable& outer, int scopes);
    // Slot 13.
    [[nodiscard]] virtual TGlobalFunctionList* GetGlobalFunctions() const;

    // Operations beyond the language's slots.

    // The values made by `new` in this run.
    [[nodiscard]] TValueHeap& GetHeap() const noexcept;
    // Where an error that is on its way through this run has been (see
    // TCallTrace).
    [[nodiscard]] TCallTrace& GetTrace() const noexcept;
    // The run's calls in progress and the frames of the activations that
    // run in the execution form.
    [[nodiscard]] TFrameStack& GetFrames() const noexcept { return *frames; }
    // The run's script function calls in progress (TCallDepth).
    [[nodiscard]] std::size_t CallsInProgress() const noexcept { return frames->calls; }
    // LookupVariable's first step, inline: the newest of this table's own
    // variables with the id, through the index of a root table, by a walk
    // over the few own variables of a call environment (a function's
    // parameters and locals); null when there is none, and then only
    // LookupVariable can tell.
    [[nodiscard]] TValue* FindOwn(int id) const noexcept {
        if (indexed) {
            return static_cast<unsigned>(id) < newest.size()
                       ? newest[static_cast<std::size_t>(id)].value
                       : nullptr;
        }
        for (std::size_t position = bindings.Size(); position > 0; --position) {
            const TBinding& binding = bindings[position - 1];
            if (binding.id == id) {
                return binding.value;
            }
        }
        return nullptr;
    }
    // GetFunction, inline for the common case: every call asks.
    [[nodiscard]] TFunction* FindFunction(int id) const {
        const auto index = static_cast<std::size_t>(id);  // a negative id does not fit
        if (index < functions->dense.size()) {
            return functions->dense[index];
        }
        return IsIndexable(id) ? nullptr : functions->GetSparse(id);
    }
    // Declare, giving the new variable itself instead of the id.
    TValue* DeclareValue(int id, const TValue& initial);
    // Length of the variable list (taken-over variables included).
    [[nodiscard]] int VariableCount() const noexcept;
    // Number of closed scopes (the saved counts).
    [[nodiscard]] int ClosedScopeCount() const noexcept;

private:
    struct TBinding {
        int id;         // the variable's name id
        int previous;   // root index: position of the previous own binding of id, or -1
        TValue* value;  // the variable; owned through the pool if owned, else the outer table's
        bool owned;     // declared by this table (freed when popped)
    };
    struct TRunStorage;   // pool, heap, trace and frames of a run, owned by the root
    class TVariablePool;  // the run's variable values
    // Script functions by name id, owned by the root.
    struct TFunctionMap {
        std::vector<TFunction*> dense;     // by id for the indexable ids; null where unbound
        std::map<int, TFunction*> sparse;  // the other ids

        void Set(int id, TFunction* function);
        [[nodiscard]] TFunction* GetSparse(int id) const;
    };

    [[nodiscard]] static bool IsIndexable(int id) noexcept;
    // LookupVariable past the root's index (call environments, odd ids).
    [[nodiscard]] TValue* LookupVariableSlow(int id) const;
    [[nodiscard]] TValue* FindOwnBefore(int id, std::size_t limit) const;
    // Names what value holds after the variable id; out of line, so that
    // declaring a number or string needs no room for the name.
    [[gnu::noinline]] void GiveName(TValue& value, int id) const;
    // The constructor's common case: a call environment of one scope whose
    // outermost closed scope is the outer table's, borrowed as the prefix.
    // False, with nothing changed, when the general steps are needed.
    bool BorrowOutermostScope(const TSymbolTable& outer) noexcept;
    [[nodiscard]] const TBinding* EntryAt(std::size_t position) const;
    // Shares the oldest total bindings of outer's list (see CopyScopesFrom).
    void ShareOldest(const TSymbolTable& outer, std::size_t total);
    void PrepareBinding(int id);
    void AppendBinding(int id, TValue* value, bool owned) noexcept;
    void RemoveNewestBinding() noexcept;

    TNameTable* names;                        // the run's name table, not owned
    TClassRegistry* registry;                 // not owned; may be null
    TGlobalFunctionList* globals;             // not owned; may be null
    std::unique_ptr<TRunStorage> ownStorage;  // root only: the run's pool and heap
    TRunStorage* storage;                     // the run's pool and heap, not owned
    TVariablePool* pool;                      // where this table's own values come from, not owned
    TFrameStack* frames;                      // the run's, not owned
    std::unique_ptr<TFunctionMap> ownFunctions;  // root only
    TFunctionMap* functions;                     // shared function map, not owned
    const TSymbolTable* base = nullptr;          // whose own bindings the prefix borrows, not owned
    std::size_t baseCount = 0;                   // length of the borrowed prefix
    TInlineStack<TBinding, 8> bindings;          // own bindings, oldest first
    TInlineStack<int, 8> savedCounts;            // closed scopes' lengths, oldest first
    int currentCount = 0;                        // length of the innermost scope
    // Root index entry of an id: its newest own binding.
    struct TNewest {
        int position = -1;         // in bindings; -1 when the id has none
        TValue* value = nullptr;   // that binding's value (not owned), null when none
    };
    std::vector<TNewest> newest;  // root index, by id
    bool indexed;             // whether newest and previous are kept
};

// One script function call in progress, for as long as it lives. A run may
// have MaxDepth of them: a deeper recursion ends in the script error
// "Function calls are too deeply nested." (as when the stack runs low). At
// this depth a runaway recursion ends within a second; ordinary recursive
// programs stay far below it. The call of main by the runner and the
// top-level statements do not count.
class TCallDepth final {
public:
    static constexpr std::size_t MaxDepth = 100'000;

    // Raises the error above when MaxDepth calls are in progress.
    explicit TCallDepth(const TSymbolTable& caller) : calls(caller.GetFrames().calls) {
        if (calls >= MaxDepth) [[unlikely]] {
            RaiseTooDeep();
        }
        ++calls;
    }
    ~TCallDepth() { --calls; }
    TCallDepth(const TCallDepth&) = delete;
    TCallDepth& operator=(const TCallDepth&) = delete;

    // "Function calls are too deeply nested."
    [[noreturn]] static void RaiseTooDeep();
    // How often calls in the process have met the limit so far, of depth or
    // of the stack: where a recursion ends depends on the build and on the
    // evaluator (the parse tree's recursion takes the machine's stack, the
    // execution form's does not), so a harness comparing runs leaves out
    // those that met it.
    [[nodiscard]] static std::uint64_t TimesReached() noexcept;

private:
    std::size_t& calls;  // the run's count, not owned
};

// Inline, since every evaluation of a variable asks: in a root table (the
// globals and main's variables) one index step.
inline TValue* TSymbolTable::LookupVariable(int id) const {
    if (TValue* variable = FindOwn(id)) {
        return variable;
    }
    return LookupVariableSlow(id);
}

}  // namespace pelmar
