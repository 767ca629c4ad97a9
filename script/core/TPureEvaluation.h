#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmar {

class TScriptObject;
class TValue;

// A built-in function that changes nothing: the same arguments give the same
// value on any thread at any time. context is the one the evaluation was
// given (TPureEvaluation::TScope), for functions whose value depends on it
// (the noise of the pattern being drawn); the others ignore it. Raises as
// the function does when called as a plain function.
using TPureFunction = void (*)(std::span<const TValue> arguments, TValue& result,
                               const void* context);

// The built-in functions a pure evaluation may call, by name. Each table
// has a number of its own for the life of the process, so that what a thread
// remembers of one table is never taken for another's. A thread remembers
// the calls by the address of their nodes: the code that a table answers
// must live at least as long as the table (a run's table and its parse
// trees live and die together).
class TPureFunctionTable final {
public:
    TPureFunctionTable() noexcept;

    // A later Add of the same name replaces the earlier one.
    void Add(std::string_view name, TPureFunction function);
    // A built-in that exists but changes something (print, rand, the
    // texture functions): calling it is the rule's error, not an unknown
    // function.
    void Refuse(std::string_view name);
    // Null when the table has no function of that name.
    [[nodiscard]] TPureFunction Find(std::string_view name) const noexcept;
    [[nodiscard]] bool IsRefused(std::string_view name) const noexcept;
    // The names of the functions, sorted, separated by ", ".
    [[nodiscard]] std::string Names() const;
    [[nodiscard]] std::uint64_t Serial() const noexcept { return serial_; }

private:
    std::vector<std::pair<std::string, TPureFunction>> entries_;  // in the order added
    std::vector<std::string> refused_;
    std::uint64_t serial_;
};

// Evaluation that may read what lies outside the calls it runs but change
// nothing of it: how a texture's pattern function runs, for every point of a
// frame, on several threads at once, after main has returned. What it may
// not do is an error that names the rule, raised before anything changed:
//   - assign to, increment or decrement anything but its own variables
//     (a global copied for the evaluation cannot be assigned; see
//     TSymbolTable's frozen copy);
//   - call a built-in function that is not in its table of pure functions
//     (printing, reading input, the texture functions, rand);
//   - use pointers (& * ->), new or delete, make objects, or call a method
//     that could change its object (TScriptObject::ChangesNothing).
// Objects keep their names (a variable that takes an object names it only
// outside pure evaluation), so that no shared object is written.
//
// Parse trees keep results in their nodes, so a function that runs its
// parse tree runs under the evaluation's tree lock: one thread at a time.
class TPureEvaluation final {
public:
    // The most evaluation steps one call of a pattern function may take
    // (see TStepBudget): a runaway loop ends after a few milliseconds.
    static constexpr std::uint64_t kStepsPerCall = 1'000'000;

    // Evaluation on the calling thread is pure while the scope lives:
    // built-ins come from functions, with context; trees run under
    // treeLock. All three must outlive the scope. Scopes do not nest.
    class TScope final {
    public:
        TScope(const TPureFunctionTable& functions, const void* context,
               std::recursive_mutex& treeLock) noexcept;
        ~TScope();
        TScope(const TScope&) = delete;
        TScope& operator=(const TScope&) = delete;
    };

    TPureEvaluation() = delete;

    // Whether evaluation on the calling thread is pure.
    [[nodiscard]] static bool Active() noexcept { return current != nullptr; }

    // The built-in function name called with arguments, from the table of
    // the scope: the rule's error when the table refuses it, "Unknown
    // function: " when it has no such function. site identifies the call
    // (its node), so that the next call there finds it at once.
    static void CallBuiltIn(const void* site, const std::string& name,
                            std::span<const TValue> arguments, TValue& result);
    // The lock under which parse trees run; only while Active.
    [[nodiscard]] static std::recursive_mutex& TreeLock() noexcept;

    // The error of a change to something that is not the evaluation's own.
    [[noreturn]] static void RaiseChange();
    // The error of pointers, new, delete and objects; what names the thing.
    [[noreturn]] static void RaiseUnsafe(std::string_view what);
    // The error of RaiseUnsafe unless object's method changes nothing.
    static void CheckMethod(const TScriptObject& object, const std::string& method);
    // The error of a call that used up kStepsPerCall.
    [[noreturn]] static void RaiseStepsExhausted();

private:
    struct TState;

    // The calling thread's evaluation; null when it is not pure.
    static inline thread_local constinit TState* current = nullptr;
};

}  // namespace pelmar
