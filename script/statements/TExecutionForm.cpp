#include "script/statements/TExecutionForm.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "script/core/OperatorRules.h"
#include "script/core/TCallTrace.h"
#include "script/core/TExpression.h"
#include "script/core/TFrameStack.h"
#include "script/core/TFunction.h"
#include "script/core/TGlobalFunctionList.h"
#include "script/core/TOperator.h"
#include "script/core/TPureEvaluation.h"
#include "script/core/TScriptException.h"
#include "script/core/TScriptObject.h"
#include "script/core/TStepBudget.h"
#include "script/core/TSymbolTable.h"
#include "script/statements/TBlockStatement.h"
#include "script/statements/TControlStatements.h"
#include "script/statements/TDeclarationStatement.h"
#include "script/statements/TExceptionStatements.h"
#include "script/statements/TExpressionStatement.h"
#include "script/statements/TStatement.h"

namespace pelmar {

// The evaluator switch

namespace {

TEvaluator EvaluatorFromEnvironment() noexcept {
    const char* chosen = std::getenv("PELMAR_EVALUATOR");
    return chosen != nullptr && std::string_view(chosen) == "tree" ? TEvaluator::Tree
                                                                   : TEvaluator::ExecutionForm;
}

std::atomic<TEvaluator>& ChosenEvaluator() noexcept {
    static std::atomic<TEvaluator> chosen{EvaluatorFromEnvironment()};
    return chosen;
}

}  // namespace

TEvaluator GetEvaluator() noexcept {
    return ChosenEvaluator().load(std::memory_order_relaxed);
}

void SetEvaluator(TEvaluator evaluator) noexcept {
    ChosenEvaluator().store(evaluator, std::memory_order_relaxed);
}

// The code
//
// The execution form is register code: a list of instructions per function
// (or top-level statement), run by one loop (Run below) that keeps the
// activations of script calls on a stack of its own, so a script call is no
// call of C++ and recursion takes no machine stack.
//
// An activation's values are reached from one base: its temporaries from the
// base up (place 0, 1, ...), its completion value just below (place -1: the
// value of the statement that ran last, which a function body that ends
// without return gives), its locals below that (local n at place -2 - n).
// Its references (where an operand is storage elsewhere: a global, what a
// pointer points to, an operand an operator handed back) are reached from a
// second base, one per temporary place.
//
// Expressions are lowered so that each node's value ends at the node's own
// place, its operands at the places above it; the right operand first, as
// the language evaluates it. An operand is read in place where it can be: a
// local, a literal of the parse tree. The rules of OperatorRules.h have an
// instruction each for every way of reading their operands; every other
// operator is applied through its object.

namespace {

using operator_rules::TRule;

constexpr int kCompletionPlace = -1;

[[nodiscard]] constexpr int LocalPlace(int local) noexcept {
    return -2 - local;
}

// How an instruction reads an operand.
enum class TKind : std::uint8_t {
    Slot,       // a value place of the activation: a local or a temporary
    Constant,   // a literal or type name of the parse tree, read where it is
    Reference,  // storage found when the operand was evaluated (a reference place)
};

// The ways a rule reads its two operands.
enum class TVariant : std::uint8_t { SS, SK, KS };

// clang-format off
#define PELMAR_VM_RULES(X) \
    X(Plus) X(Minus) X(Multiply) X(Divide) X(Modulo) X(Less) X(Greater) X(LessEqual) \
    X(GreaterEqual) X(Equal) X(NotEqual) X(And) X(Or)
#define PELMAR_VM_TESTS(X) \
    X(Less) X(Greater) X(LessEqual) X(GreaterEqual) X(Equal) X(NotEqual) X(And) X(Or)
#define PELMAR_VM_ARITHMETIC(X) X(Plus) X(Minus) X(Multiply) X(Divide)
// clang-format on

// The lists of instructions come from the macros above, which the formatter
// would indent as code.
// clang-format off
enum class TOp : std::uint16_t {
// V[a] = the rule on (b, c), for each way of reading them.
#define PELMAR_VM_RULE_OPS(R) R##SS, R##SK, R##KS,
    PELMAR_VM_RULES(PELMAR_VM_RULE_OPS)
#undef PELMAR_VM_RULE_OPS
// Jump to a unless the rule holds for (b, c).
#define PELMAR_VM_TEST_OPS(R) Unless##R##SS, Unless##R##SK, Unless##R##KS,
    PELMAR_VM_TESTS(PELMAR_VM_TEST_OPS)
#undef PELMAR_VM_TEST_OPS
// The same for operands whose kind the code knows: two integers or two
// floating values (TTyped); the arithmetic either into a temporary or into a
// local of the result's kind.
#define PELMAR_VM_TYPED_VARIANTS(N) N##SS, N##SK, N##KS,
#define PELMAR_VM_ARITH_OPS(R)                    \
    PELMAR_VM_TYPED_VARIANTS(R##Integer)          \
    PELMAR_VM_TYPED_VARIANTS(R##Floating)         \
    PELMAR_VM_TYPED_VARIANTS(R##IntegerToLocal)   \
    PELMAR_VM_TYPED_VARIANTS(R##FloatingToLocal)
    PELMAR_VM_ARITHMETIC(PELMAR_VM_ARITH_OPS)
#undef PELMAR_VM_ARITH_OPS
#define PELMAR_VM_TYPED_TEST_OPS(R)                   \
    PELMAR_VM_TYPED_VARIANTS(R##Integer)              \
    PELMAR_VM_TYPED_VARIANTS(R##Floating)             \
    PELMAR_VM_TYPED_VARIANTS(Unless##R##Integer)      \
    PELMAR_VM_TYPED_VARIANTS(Unless##R##Floating)
    PELMAR_VM_TESTS(PELMAR_VM_TYPED_TEST_OPS)
#undef PELMAR_VM_TYPED_TEST_OPS
#undef PELMAR_VM_TYPED_VARIANTS
    Copy,            // V[a] = operand b
    LoadGlobal,      // V[a] = the global named c (found now)
    FindGlobal,      // R[a] = the global named c
    Keep,            // keeps R[a] while the left operand runs (as TKeptOperand)
    Recover,         // R[a] = the operand kept
    CompletionZero,  // the completion value becomes the integer 0
    AssignLocal,     // local a = operand c, converted (=)
    Apply,           // R[a] = the operator object's work on (b, c); span in the instruction
    UnlessTrue,      // jump to a unless operand b is true
    Jump,            // to a
    Budget,          // a step of the budget
    BudgetJump,      // a step of the budget, then jump to a
    Call,            // V[a] = the function named by the site, arguments V[b .. b+c)
    Object,          // V[a] = the object of operand b ("object is expected.")
    Method,          // V[a] = the method of the site on V[d], arguments V[b .. b+c)
    NewValue,        // V[a] = a new value of the type named by operand b (not yet in the heap)
    NewFinish,       // V[a] = pointer to V[a] made in the heap, initial values V[b .. b+c)
    AssignIntegerLocal,   // local a = operand c, both integers the code knows
    AssignFloatingLocal,  // local a = operand c, both floating values the code knows
    Declare,         // local a = the template, or operand b converted to its kind
    DeclareInteger,  // local a = operand b, an integer the code knows, of an integer type
    DeclareFloating, // local a = operand b, a floating value the code knows, of a floating type
    DeclareGlobal,   // the global named c = the template, or operand b converted
    Construct,       // the parenthesised list V[b .. b+c) for local a
    ConstructGlobal, // the same for the global named a
    BindArgument,    // local a = argument b of the call, or the template
    AssignArgument,  // local a = argument b converted, if the call has one
    Release,         // the locals [a, b) die
    TryBegin,        // a try: an error goes to a; locals [0, b) stay
    TryEnd,          // the innermost try ends
    Throw,           // raises operand b's text
    Return,          // the activation ends with operand b as its value
};
// clang-format on

// What a call instruction calls: the parse tree's call node (name, line).
struct TCallSite {
    int id = 0;
    const TFunctionCallNode* node = nullptr;  // not owned
};

struct TInstruction {
    TOp op = TOp::Jump;
    TKind kindB = TKind::Slot;  // how operand b is read
    TKind kindC = TKind::Slot;  // how operand c is read
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::int32_t c = 0;
    std::int32_t line = 0;         // the line an error here notes in the trace; 0: none
    std::int32_t span = 0;         // Apply: places above a its operands' subtrees used
    std::int32_t d = 0;            // Method: the place of the object
    TValue* constantB = nullptr;   // operand b when it is a constant
    TValue* constantC = nullptr;   // operand c when it is a constant
    const void* object = nullptr;  // TOperator, TCallSite, template value, as the op needs
};

// Where a lowered expression's value is.
struct TOperand {
    TKind kind = TKind::Slot;
    int place = 0;               // a value place (Slot) or a reference place (Reference)
    TValue* constant = nullptr;  // Constant
    bool kept = false;           // Reference: kept by Keep, to be recovered
    // The value's kind when the code knows it: a literal's, a local's in
    // code that can change no local's kind, a result of those.
    bool typed = false;
    TValueKind type = TValueKind::IntegerValue;
};

[[nodiscard]] TOperand Typed(TOperand operand, TValueKind type) noexcept {
    operand.typed = true;
    operand.type = type;
    return operand;
}

}  // namespace

struct TExecutionForm::TCode {
    const TFunction* function = nullptr;  // not owned; what the code is the form of, if a function
    std::vector<TInstruction> instructions;
    std::deque<TCallSite> sites;  // instructions point into it: the elements never move
    std::size_t parameters = 0;
    int locals = 0;       // frame: locals,
    int temporaries = 0;  // temporaries, the completion value;
    int references = 0;   // a reference per temporary, when the code uses any

    [[nodiscard]] std::size_t Values() const noexcept {
        return static_cast<std::size_t>(locals) + 1 + static_cast<std::size_t>(temporaries);
    }
};

namespace {

using TCode = TExecutionForm::TCode;

// Running

// One activation of a form.
struct TActivation {
    const TCode* code = nullptr;
    TActivation* caller = nullptr;           // null for the first of a run
    const TInstruction* returnTo = nullptr;  // the caller's next instruction
    TValue* base = nullptr;
    TValue** references = nullptr;
    TValue* result = nullptr;           // where the caller takes the result
    const TValue* arguments = nullptr;  // the caller's argument values
    std::size_t argumentCount = 0;
    TChunkStack<TValue>::TMark valuesMark;       // where its values,
    TChunkStack<TValue*>::TMark referencesMark;  // references
    TChunkStack<TActivation>::TMark mark;        // and this record began
    std::uint32_t tries = 0;                     // its tries in progress
    bool counted = false;  // a call of a function, counted in TFrameStack::calls
};

// A try in progress.
struct THandler {
    TActivation* activation;     // whose, not owned
    const TInstruction* target;  // where its catch statement begins
    int live;                    // locals [0, live) of the activation stay
};

}  // namespace

// The activations and tries of every run in progress on a run's frames, the
// innermost last; a run uses those above where it began. Kept for reuse;
// an activation keeps its address while it lasts. The room of the tries is
// charged to the memory budget as it grows.
struct TFormStacks {
    TFormStacks() = default;
    ~TFormStacks() { TMemoryBudget::Release(handlers.capacity() * sizeof(THandler)); }
    TFormStacks(const TFormStacks&) = delete;
    TFormStacks& operator=(const TFormStacks&) = delete;

    TChunkStack<TActivation> activations;
    std::vector<THandler> handlers;
};

void TFormStacksDeleter::operator()(TFormStacks* stacks) const noexcept {
    delete stacks;
}

namespace {

// Room for one more try, charged first.
[[gnu::noinline]] void GrowHandlers(std::vector<THandler>& handlers) {
    const std::size_t grown = std::max<std::size_t>(16, 2 * handlers.capacity());
    const std::size_t bytes = (grown - handlers.capacity()) * sizeof(THandler);
    TMemoryBudget::Charge(bytes);
    try {
        handlers.reserve(grown);
    } catch (...) {
        TMemoryBudget::Release(bytes);
        throw;
    }
}

// An instruction whose error notes no line: where an activation converts its
// result, as the tree's function does after its body has run.
const TInstruction kNoLine{};

// A local dies with its scope: pointers to it become invalid, its text is
// let go and its place is no variable any more.
inline void Release(TValue& local) noexcept {
    local.InvalidatePointers();
    local.SetStorage(TValueStorage::Transient);
    if (local.IsString()) {
        local = TValue();
    }
}

inline void ReleaseLocals(TValue* base, int begin, int end) noexcept {
    for (int local = begin; local < end; ++local) {
        Release(base[LocalPlace(local)]);
    }
}

[[gnu::noinline]] void NameLocal(TValue& local, int id, TSymbolTable& globals) {
    local.SetName(globals.NameOf(id));
}

// A local takes its value the way a table's variable does: assignable, and
// an object it holds takes the variable's name.
inline void MakeVariable(TValue& local, int id, TSymbolTable& globals) {
    local.SetLValue();
    local.SetStorage(TValueStorage::Variable);
    if (local.IsObject() || local.IsPointer()) [[unlikely]] {
        NameLocal(local, id, globals);
    }
}

// Operand b or c of an instruction, read the way its kind says.
[[gnu::always_inline]] inline TValue& Operand(TKind kind, std::int32_t index, TValue* constant,
                                              TValue* base, TValue** references) {
    switch (kind) {
        case TKind::Slot:
            return base[index];
        case TKind::Constant:
            return *constant;
        case TKind::Reference:
            break;
    }
    return *references[index];
}

[[gnu::always_inline]] inline TValue& OperandB(const TInstruction& in, TValue* base,
                                               TValue** references) {
    return Operand(in.kindB, in.b, in.constantB, base, references);
}

[[gnu::always_inline]] inline TValue& OperandC(const TInstruction& in, TValue* base,
                                               TValue** references) {
    return Operand(in.kindC, in.c, in.constantC, base, references);
}

template <TVariant Variant>
[[gnu::always_inline]] inline TValue& Left(const TInstruction& in, TValue* base) {
    if constexpr (Variant == TVariant::KS) {
        return *in.constantB;
    } else {
        return base[in.b];
    }
}

template <TVariant Variant>
[[gnu::always_inline]] inline const TValue& Right(const TInstruction& in, TValue* base) {
    if constexpr (Variant == TVariant::SK) {
        return *in.constantC;
    } else {
        return base[in.c];
    }
}

template <TRule Rule, TVariant Variant>
[[gnu::always_inline]] inline void RuleStep(const TInstruction& in, TValue* base) {
    (void)operator_rules::Apply<Rule>(Left<Variant>(in, base), Right<Variant>(in, base),
                                      base[in.a]);
}

template <TRule Rule, TVariant Variant>
[[gnu::always_inline]] inline bool Holds(const TInstruction& in, TValue* base) {
    using enum TRule;
    using operator_rules::TOrder;
    const TValue& left = Left<Variant>(in, base);
    const TValue& right = Right<Variant>(in, base);
    if constexpr (Rule == Less) {
        return operator_rules::Compare<TOrder::Less>(left, right);
    } else if constexpr (Rule == Greater) {
        return operator_rules::Compare<TOrder::Greater>(left, right);
    } else if constexpr (Rule == LessEqual) {
        return operator_rules::Compare<TOrder::LessEqual>(left, right);
    } else if constexpr (Rule == GreaterEqual) {
        return operator_rules::Compare<TOrder::GreaterEqual>(left, right);
    } else if constexpr (Rule == Equal) {
        return operator_rules::Equal(left, right);
    } else if constexpr (Rule == NotEqual) {
        return !operator_rules::Equal(left, right);
    } else if constexpr (Rule == And) {
        return operator_rules::And(left, right);
    } else {
        static_assert(Rule == Or, "only comparisons and logical operators are tested");
        return operator_rules::Or(left, right);
    }
}

// The rules on two integers or two floating values, for operands whose
// kind the code knows: what the rules of OperatorRules.h do for such
// operands, without asking the kinds.
template <TRule Rule, bool Floating, TVariant Variant, bool ToLocal>
[[gnu::always_inline]] inline void Arithmetic(const TInstruction& in, TValue* base) {
    using enum TRule;
    TValue& left = Left<Variant>(in, base);
    const TValue& right = Right<Variant>(in, base);
    TValue& out = base[in.a];
    using TRules = operator_rules::TArithmetic<Rule>;
    if constexpr (Floating) {
        const double a = left.FloatingPart();
        const double b = right.FloatingPart();
        if constexpr (Rule == Divide) {
            if (b == 0.0) [[unlikely]] {
                operator_rules::DivideOther(left, right, out);  // "divide by zero."
                return;
            }
        }
        const double value = TRules::Floating(a, b);
        if constexpr (ToLocal) {
            out.ReplaceFloating(value);
        } else {
            out.StoreFloating(value);
        }
    } else if constexpr (Rule == Divide) {
        // Zero and -1 take the rule's own way; never lowered to a local.
        operator_rules::Divide(left, right, out);
    } else {
        const std::int32_t value = TRules::Integers(left.IntegerPart(), right.IntegerPart());
        if constexpr (ToLocal) {
            out.ReplaceInteger(value);
        } else {
            out.StoreInteger(value);
        }
    }
}

// A comparison or logical rule on two numbers of one kind.
template <TRule Rule, typename T>
[[nodiscard, gnu::always_inline]] inline bool RuleHolds(T a, T b) {
    using enum TRule;
    using operator_rules::Holds;
    using operator_rules::TOrder;
    if constexpr (Rule == Less) {
        return Holds<TOrder::Less>(a, b);
    } else if constexpr (Rule == Greater) {
        return Holds<TOrder::Greater>(a, b);
    } else if constexpr (Rule == LessEqual) {
        return Holds<TOrder::LessEqual>(a, b);
    } else if constexpr (Rule == GreaterEqual) {
        return Holds<TOrder::GreaterEqual>(a, b);
    } else if constexpr (Rule == Equal) {
        return a == b;
    } else if constexpr (Rule == NotEqual) {
        return a != b;
    } else if constexpr (Rule == And) {
        return a != 0 && b != 0;
    } else {
        static_assert(Rule == Or);
        return a != 0 || b != 0;
    }
}

template <TRule Rule, bool Floating, TVariant Variant>
[[gnu::always_inline]] inline bool TypedHolds(const TInstruction& in, TValue* base) {
    if constexpr (!Floating) {
        return RuleHolds<Rule>(Left<Variant>(in, base).IntegerPart(),
                               Right<Variant>(in, base).IntegerPart());
    } else if constexpr (Rule == TRule::And || Rule == TRule::Or) {
        // The truth of a floating value goes through its integer: never lowered.
        return Holds<Rule, Variant>(in, base);
    } else {
        return RuleHolds<Rule>(Left<Variant>(in, base).FloatingPart(),
                               Right<Variant>(in, base).FloatingPart());
    }
}

// The operator object's work; an operand it hands back that is a temporary
// of its own subtree, which the parent's next operand overwrites, is moved
// to the instruction's place.
[[gnu::noinline]] void ApplyStep(const TInstruction& in, TValue* base, TValue** references,
                                 TSymbolTable& globals) {
    auto& op = *static_cast<TOperator*>(const_cast<void*>(in.object));
    TValue& out = base[in.a];
    TValue* value =
        op.Apply(&OperandB(in, base, references), &OperandC(in, base, references), globals, out);
    if (value > &out && value <= &out + in.span) {
        out = *value;
        value = &out;
    }
    references[in.a] = value;
}

[[gnu::noinline]] void FindGlobal(const TInstruction& in, TValue** references,
                                  TSymbolTable& globals) {
    if (TValue* variable = globals.LookupVariable(in.c)) {
        references[in.a] = variable;
        return;
    }
    RaiseNamedError("Undefined variable: ", globals.NameOf(in.c));
}

[[gnu::noinline]] void LoadGlobal(const TInstruction& in, TValue* base, TSymbolTable& globals) {
    if (const TValue* variable = globals.LookupVariable(in.c)) {
        base[in.a] = *variable;
        return;
    }
    RaiseNamedError("Undefined variable: ", globals.NameOf(in.c));
}

// A right operand that is storage elsewhere, kept while the left one runs,
// which may call script functions or delete values: a variable as itself, a
// value made by new by its pointer (the left side may delete it), anything
// else copied (a re-entered tree may change it).
[[gnu::noinline]] void Keep(const TInstruction& in, TValue* base, TValue** references) {
    TValue* target = references[in.a];
    TValue& kept = base[in.a];
    switch (target->GetStorage()) {
        case TValueStorage::Variable:
            return;
        case TValueStorage::Heap:
            kept.StorePointer(TPointer::To(*target));
            references[in.a] = nullptr;
            return;
        case TValueStorage::Transient:
            if (target != &kept) {
                kept = *target;
            }
            references[in.a] = &kept;
            return;
    }
}

[[gnu::noinline]] void Recover(const TInstruction& in, TValue* base, TValue** references) {
    if (references[in.a] != nullptr) {
        return;
    }
    TValue* target = base[in.a].GetPointer().FindTarget();
    if (target == nullptr) {
        RaiseScriptError("invalid pointer reference");
    }
    references[in.a] = target;
}

// The arguments of a built-in function or method in a list of the run's,
// for as long as the call lasts.
class TArgumentList final {
public:
    TArgumentList(TFrameStack& frames, std::span<const TValue> values)
        : frames(frames), list(Take(frames)) {
        // A copy the memory budget refuses leaves the list to the next call.
        try {
            list.assign(values.begin(), values.end());
        } catch (...) {
            --frames.listsInUse;
            throw;
        }
    }
    ~TArgumentList() { --frames.listsInUse; }
    TArgumentList(const TArgumentList&) = delete;
    TArgumentList& operator=(const TArgumentList&) = delete;

private:
    static std::vector<TValue>& Take(TFrameStack& frames) {
        if (frames.listsInUse == frames.lists.size()) [[unlikely]] {
            frames.lists.push_back(std::make_unique<std::vector<TValue>>());
        }
        return *frames.lists[frames.listsInUse++];
    }

    TFrameStack& frames;  // not owned

public:
    std::vector<TValue>& list;  // not owned
};

// No script function has the name: the global function objects, newest first.
[[gnu::noinline]] void CallBuiltIn(const TCallSite& site, std::span<const TValue> arguments,
                                   TSymbolTable& globals, TValue& result) {
    if (TPureEvaluation::Active()) [[unlikely]] {
        TErrorNote builtIn(
            [&globals, &site] { LeaveBuiltInOnError(globals, nullptr, *site.node); });
        TPureEvaluation::CallBuiltIn(site.node, site.node->GetName(), arguments, result);
        builtIn.Disarm();
        return;
    }
    TGlobalFunctionList* functions = globals.GetGlobalFunctions();
    bool answered = false;
    if (functions != nullptr) {
        TArgumentList list(globals.GetFrames(), arguments);
        // A built-in that gives no value (the texture functions) leaves its
        // result alone: the call's value is then 0, and no l-value, as a
        // call node of the tree starts out, not what the register held.
        result = TValue();
        TErrorNote builtIn(
            [&globals, &site] { LeaveBuiltInOnError(globals, nullptr, *site.node); });
        answered = functions->CallFunction(site.node->GetName(), list.list, &result) != 0;
        builtIn.Disarm();
    }
    if (!answered) {
        RaiseUnknownFunction(site.node->GetName());
    }
}

[[gnu::noinline]] void CallMethod(const TInstruction& in, TValue* base, TSymbolTable& globals) {
    const auto& site = *static_cast<const TCallSite*>(in.object);
    TScriptObject* target = base[in.d].GetObject();
    if (TPureEvaluation::Active()) [[unlikely]] {
        TPureEvaluation::CheckMethod(*target, site.node->GetName());
    }
    TArgumentList list(globals.GetFrames(),
                       std::span<const TValue>(base + in.b, static_cast<std::size_t>(in.c)));
    TErrorNote builtIn(
        [&globals, target, &site] { LeaveBuiltInOnError(globals, target, *site.node); });
    base[in.a] = TValue();  // as for a built-in function (CallBuiltIn)
    const bool answered = target->InvokeMethod(site.node->GetName(), list.list, &base[in.a]) != 0;
    builtIn.Disarm();
    if (!answered) {
        RaiseNamedError("Unknown method: ", site.node->GetName());
    }
}

[[gnu::noinline]] void CallTree(TFunction& function, std::span<const TValue> arguments,
                                TSymbolTable& globals, TValue& result) {
    // A parse tree keeps its results in its nodes: one thread at a time.
    if (TPureEvaluation::Active()) [[unlikely]] {
        const std::lock_guard tree(TPureEvaluation::TreeLock());
        function.Invoke(arguments, globals, result);
        return;
    }
    function.Invoke(arguments, globals, result);
}

[[gnu::noinline]] void NewValue(const TInstruction& in, TValue* base, TValue** references,
                                TSymbolTable& globals) {
    base[in.a] = *TOperatorNew::MakeValue(OperandB(in, base, references), globals);
}

[[gnu::noinline]] void NewFinish(const TInstruction& in, TValue* base, TSymbolTable& globals) {
    std::vector<TValue> initial(base + in.b, base + in.b + in.c);
    (void)TOperatorNew::Finish(std::make_unique<TValue>(base[in.a]), initial, globals, base[in.a]);
}

// A local's first value: the template, or the template converted from the
// value after "=".
inline void Declare(const TInstruction& in, TValue* base, TValue** references,
                    TSymbolTable& globals) {
    TValue& local = base[in.a];
    const auto& initial = *static_cast<const TValue*>(in.object);
    if (in.kindB == TKind::Constant && in.constantB == nullptr) {
        local = initial;
    } else {
        const TValue& value = OperandB(in, base, references);
        local = initial;
        local.Assign(value);
    }
    MakeVariable(local, in.c, globals);
}

[[gnu::noinline]] void DeclareGlobal(const TInstruction& in, TValue* base, TValue** references,
                                     TSymbolTable& globals) {
    TValue initial = *static_cast<const TValue*>(in.object);
    if (!(in.kindB == TKind::Constant && in.constantB == nullptr)) {
        initial.Assign(OperandB(in, base, references));
    }
    (void)globals.DeclareValue(in.c, initial);
}

// The parenthesised list of a declaration, which sees the new variable.
[[gnu::noinline]] void Construct(TValue& variable, const TInstruction& in, TValue* base) {
    const std::span<const TValue> values(base + in.b, static_cast<std::size_t>(in.c));
    if (variable.IsObject()) {
        if (TPureEvaluation::Active()) [[unlikely]] {
            TPureEvaluation::RaiseUnsafe(variable.GetObject()->GetClassName() + "(...)");
        }
        std::vector<TValue> list(values.begin(), values.end());
        variable.GetObject()->Construct(list);
    } else if (values.size() > 1) {
        RaiseScriptError("Too many initial-value arguments.");
    } else {
        variable.Assign(values.front());
    }
}

// A function's result: value converted to the kind of the return template,
// in one step for a number of that kind.
inline void Convert(TValue& result, const TValue& returnTemplate, const TValue& value) {
    const TValueKind kind = returnTemplate.GetKind();
    if (value.GetKind() == kind) {
        if (kind == TValueKind::IntegerValue) {
            result.StoreInteger(value.GetInteger());
            return;
        }
        if (kind == TValueKind::FloatingValue) {
            result.StoreFloating(value.GetFloating());
            return;
        }
    }
    result = returnTemplate;
    result.Assign(value);
}

// Gives the innermost activation's storage back.
inline void Leave(TFrameStack& frames, TChunkStack<TActivation>& activations,
                  TActivation& self) noexcept {
    ReleaseLocals(self.base, 0, self.code->locals);
    frames.values.Pop(self.valuesMark);
    if (self.references != nullptr) {
        frames.references.Pop(self.referencesMark);
    }
    if (self.counted) {
        --frames.calls;
    }
    activations.Pop(self.mark);
}

// "Function calls are too deeply nested.", or the memory budget's error
// when the stack that refused a push did so for the budget.
template <typename T>
[[noreturn]] void RaiseRefused(const TChunkStack<T>& stack) {
    if (stack.OverBudget()) {
        TMemoryBudget::RaiseOverBudget();
    }
    TCallDepth::RaiseTooDeep();
}

// Gives back what a new activation took before its frames ran out, and
// raises "Function calls are too deeply nested." (or the budget's error).
[[noreturn, gnu::noinline]] void RaiseOutOfFrames(TFrameStack& frames,
                                                  TChunkStack<TActivation>& activations,
                                                  const TActivation& self, bool values) {
    if (values) {
        frames.values.Pop(self.valuesMark);
    }
    activations.Pop(self.mark);
    if (values) {
        RaiseRefused(frames.references);
    }
    RaiseRefused(frames.values);
}

// A new activation of code, the innermost. "Function calls are too deeply
// nested." when the frames of the run would take too much memory, the
// memory budget's error when they would take more than the budget.
inline TActivation* Enter(TFrameStack& frames, TChunkStack<TActivation>& activations,
                          const TCode& code, std::span<const TValue> arguments, TValue& result,
                          TActivation* caller, const TInstruction* returnTo, bool counted) {
    TChunkStack<TActivation>::TMark mark;
    TActivation* self = activations.Push(1, mark);
    if (self == nullptr) [[unlikely]] {
        RaiseRefused(activations);
    }
    self->mark = mark;
    TValue* values = frames.values.Push(code.Values(), self->valuesMark);
    if (values == nullptr) [[unlikely]] {
        RaiseOutOfFrames(frames, activations, *self, false);
    }
    self->references = nullptr;
    if (code.references != 0) {
        self->references =
            frames.references.Push(static_cast<std::size_t>(code.references), self->referencesMark);
        if (self->references == nullptr) [[unlikely]] {
            RaiseOutOfFrames(frames, activations, *self, true);
        }
    }
    self->code = &code;
    self->caller = caller;
    self->returnTo = returnTo;
    self->result = &result;
    self->arguments = arguments.data();
    self->argumentCount = arguments.size();
    self->tries = 0;
    self->counted = counted;
    self->base = values + code.locals + 1;
    if (counted) {
        ++frames.calls;
    }
    return self;
}

// The checks of a call the form makes of a form (TCallStart's, but for the
// stack, which such calls do not use).
inline void CheckCall(const TFrameStack& frames, const TCode& code, std::size_t arguments) {
    if (frames.calls >= TCallDepth::MaxDepth) [[unlikely]] {
        TCallDepth::RaiseTooDeep();
    }
    TStepBudget::Take();
    if (arguments > code.parameters) [[unlikely]] {
        code.function->RaiseTooManyArguments(code.parameters, arguments);
    }
}

// Runs code until its activation ends: the loop of the execution form.
void Run(const TCode& entry, std::span<const TValue> arguments, TSymbolTable& globals,
         TValue& result, bool counted) {
    TFrameStack& frames = globals.GetFrames();
    if (frames.form == nullptr) [[unlikely]] {
        frames.form.reset(new TFormStacks);
    }
    std::vector<THandler>& handlers = frames.form->handlers;
    TChunkStack<TActivation>& activations = frames.form->activations;
    const std::size_t handlersAtStart = handlers.size();
    activations.Open();
    frames.values.Open();
    frames.references.Open();
    // The innermost activation, its code, values and references.
    TActivation* self =
        Enter(frames, activations, entry, arguments, result, nullptr, nullptr, counted);
    const TInstruction* instructions = entry.instructions.data();
    const TInstruction* pc = instructions;
    TValue* base = self->base;
    TValue** references = self->references;
    for (;;) {
        try {
            for (;;) {
                const TInstruction& in = *pc;
                switch (in.op) {
#define PELMAR_VM_RULE_CASES(R)                     \
    case TOp::R##SS:                                \
        RuleStep<TRule::R, TVariant::SS>(in, base); \
        break;                                      \
    case TOp::R##SK:                                \
        RuleStep<TRule::R, TVariant::SK>(in, base); \
        break;                                      \
    case TOp::R##KS:                                \
        RuleStep<TRule::R, TVariant::KS>(in, base); \
        break;
                    PELMAR_VM_RULES(PELMAR_VM_RULE_CASES)
#undef PELMAR_VM_RULE_CASES
#define PELMAR_VM_TEST_CASES(R)                         \
    case TOp::Unless##R##SS:                            \
        if (!Holds<TRule::R, TVariant::SS>(in, base)) { \
            pc = instructions + in.a;                   \
            continue;                                   \
        }                                               \
        break;                                          \
    case TOp::Unless##R##SK:                            \
        if (!Holds<TRule::R, TVariant::SK>(in, base)) { \
            pc = instructions + in.a;                   \
            continue;                                   \
        }                                               \
        break;                                          \
    case TOp::Unless##R##KS:                            \
        if (!Holds<TRule::R, TVariant::KS>(in, base)) { \
            pc = instructions + in.a;                   \
            continue;                                   \
        }                                               \
        break;
                    PELMAR_VM_TESTS(PELMAR_VM_TEST_CASES)
#undef PELMAR_VM_TEST_CASES
#define PELMAR_VM_ARITH_CASE(R, NAME, FLOATING, TO_LOCAL, VARIANT)             \
    case TOp::R##NAME##VARIANT:                                                \
        Arithmetic<TRule::R, FLOATING, TVariant::VARIANT, TO_LOCAL>(in, base); \
        break;
#define PELMAR_VM_ARITH_CASES(R)                             \
    PELMAR_VM_ARITH_CASE(R, Integer, false, false, SS)       \
    PELMAR_VM_ARITH_CASE(R, Integer, false, false, SK)       \
    PELMAR_VM_ARITH_CASE(R, Integer, false, false, KS)       \
    PELMAR_VM_ARITH_CASE(R, Floating, true, false, SS)       \
    PELMAR_VM_ARITH_CASE(R, Floating, true, false, SK)       \
    PELMAR_VM_ARITH_CASE(R, Floating, true, false, KS)       \
    PELMAR_VM_ARITH_CASE(R, IntegerToLocal, false, true, SS) \
    PELMAR_VM_ARITH_CASE(R, IntegerToLocal, false, true, SK) \
    PELMAR_VM_ARITH_CASE(R, IntegerToLocal, false, true, KS) \
    PELMAR_VM_ARITH_CASE(R, FloatingToLocal, true, true, SS) \
    PELMAR_VM_ARITH_CASE(R, FloatingToLocal, true, true, SK) \
    PELMAR_VM_ARITH_CASE(R, FloatingToLocal, true, true, KS)
                    PELMAR_VM_ARITHMETIC(PELMAR_VM_ARITH_CASES)
#undef PELMAR_VM_ARITH_CASES
#undef PELMAR_VM_ARITH_CASE
#define PELMAR_VM_TYPED_VALUE_CASE(R, NAME, FLOATING, VARIANT)                                    \
    case TOp::R##NAME##VARIANT:                                                                   \
        base[in.a].StoreInteger(TypedHolds<TRule::R, FLOATING, TVariant::VARIANT>(in, base) ? 1   \
                                                                                            : 0); \
        break;
#define PELMAR_VM_TYPED_TEST_CASE(R, NAME, FLOATING, VARIANT)               \
    case TOp::Unless##R##NAME##VARIANT:                                     \
        if (!TypedHolds<TRule::R, FLOATING, TVariant::VARIANT>(in, base)) { \
            pc = instructions + in.a;                                       \
            continue;                                                       \
        }                                                                   \
        break;
#define PELMAR_VM_TYPED_TEST_CASES(R)                 \
    PELMAR_VM_TYPED_VALUE_CASE(R, Integer, false, SS) \
    PELMAR_VM_TYPED_VALUE_CASE(R, Integer, false, SK) \
    PELMAR_VM_TYPED_VALUE_CASE(R, Integer, false, KS) \
    PELMAR_VM_TYPED_VALUE_CASE(R, Floating, true, SS) \
    PELMAR_VM_TYPED_VALUE_CASE(R, Floating, true, SK) \
    PELMAR_VM_TYPED_VALUE_CASE(R, Floating, true, KS) \
    PELMAR_VM_TYPED_TEST_CASE(R, Integer, false, SS)  \
    PELMAR_VM_TYPED_TEST_CASE(R, Integer, false, SK)  \
    PELMAR_VM_TYPED_TEST_CASE(R, Integer, false, KS)  \
    PELMAR_VM_TYPED_TEST_CASE(R, Floating, true, SS)  \
    PELMAR_VM_TYPED_TEST_CASE(R, Floating, true, SK)  \
    PELMAR_VM_TYPED_TEST_CASE(R, Floating, true, KS)
                    PELMAR_VM_TESTS(PELMAR_VM_TYPED_TEST_CASES)
#undef PELMAR_VM_TYPED_TEST_CASES
#undef PELMAR_VM_TYPED_TEST_CASE
#undef PELMAR_VM_TYPED_VALUE_CASE
                    case TOp::Copy:
                        base[in.a] = OperandB(in, base, references);
                        break;
                    case TOp::LoadGlobal:
                        LoadGlobal(in, base, globals);
                        break;
                    case TOp::FindGlobal:
                        FindGlobal(in, references, globals);
                        break;
                    case TOp::Keep:
                        Keep(in, base, references);
                        break;
                    case TOp::Recover:
                        Recover(in, base, references);
                        break;
                    case TOp::CompletionZero:
                        base[kCompletionPlace].StoreInteger(0);
                        break;
                    case TOp::AssignLocal:
                        (void)operator_rules::Assign(base[in.a], OperandC(in, base, references));
                        break;
                    case TOp::Apply:
                        ApplyStep(in, base, references, globals);
                        break;
                    case TOp::UnlessTrue:
                        if (!OperandB(in, base, references).IsTrue()) {
                            pc = instructions + in.a;
                            continue;
                        }
                        break;
                    case TOp::Jump:
                        pc = instructions + in.a;
                        continue;
                    case TOp::Budget:
                        TStepBudget::Take();
                        break;
                    case TOp::BudgetJump:
                        TStepBudget::Take();
                        pc = instructions + in.a;
                        continue;
                    case TOp::Call: {
                        const auto& site = *static_cast<const TCallSite*>(in.object);
                        const std::span<const TValue> values(base + in.b,
                                                             static_cast<std::size_t>(in.c));
                        TValue& out = base[in.a];
                        TFunction* function = globals.FindFunction(site.id);
                        if (function == nullptr) {
                            CallBuiltIn(site, values, globals, out);
                            break;
                        }
                        const TExecutionForm* form = function->Form();
                        if (form == nullptr) {
                            CallTree(*function, values, globals, out);
                            break;
                        }
                        const TCode& code = form->Code();
                        CheckCall(frames, code, values.size());
                        self = Enter(frames, activations, code, values, out, self, pc + 1, true);
                        base = self->base;
                        references = self->references;
                        instructions = code.instructions.data();
                        pc = instructions;
                        continue;
                    }
                    case TOp::Object:
                        base[in.a] = TValue(OperandB(in, base, references).GetObject());
                        break;
                    case TOp::Method:
                        CallMethod(in, base, globals);
                        break;
                    case TOp::NewValue:
                        NewValue(in, base, references, globals);
                        break;
                    case TOp::NewFinish:
                        NewFinish(in, base, globals);
                        break;
                    case TOp::AssignIntegerLocal:
                        base[in.a].ReplaceInteger(OperandC(in, base, references).IntegerPart());
                        break;
                    case TOp::AssignFloatingLocal:
                        base[in.a].ReplaceFloating(OperandC(in, base, references).FloatingPart());
                        break;
                    case TOp::Declare:
                        Declare(in, base, references, globals);
                        break;
                    case TOp::DeclareInteger: {
                        TValue& local = base[in.a];
                        local.StoreInteger(OperandB(in, base, references).IntegerPart());
                        local.SetLValue();
                        local.SetStorage(TValueStorage::Variable);
                        break;
                    }
                    case TOp::DeclareFloating: {
                        TValue& local = base[in.a];
                        local.StoreFloating(OperandB(in, base, references).FloatingPart());
                        local.SetLValue();
                        local.SetStorage(TValueStorage::Variable);
                        break;
                    }
                    case TOp::DeclareGlobal:
                        DeclareGlobal(in, base, references, globals);
                        break;
                    case TOp::Construct:
                        Construct(base[in.a], in, base);
                        break;
                    case TOp::ConstructGlobal:
                        Construct(*globals.LookupVariable(in.a), in, base);
                        break;
                    case TOp::BindArgument: {
                        TValue& local = base[in.a];
                        const auto& initial = *static_cast<const TValue*>(in.object);
                        if (static_cast<std::size_t>(in.b) < self->argumentCount) {
                            const TValue& argument = self->arguments[in.b];
                            const TValueKind kind = initial.GetKind();
                            if (argument.GetKind() == kind && (kind == TValueKind::IntegerValue ||
                                                               kind == TValueKind::FloatingValue ||
                                                               kind == TValueKind::StringValue)) {
                                local = argument;
                            } else {
                                local = initial;
                                local.Assign(argument);
                            }
                        } else {
                            local = initial;
                        }
                        MakeVariable(local, in.c, globals);
                        break;
                    }
                    case TOp::AssignArgument:
                        if (static_cast<std::size_t>(in.b) < self->argumentCount) {
                            base[in.a].Assign(self->arguments[in.b]);
                        }
                        break;
                    case TOp::Release:
                        ReleaseLocals(base, in.a, in.b);
                        break;
                    case TOp::TryBegin:
                        if (handlers.size() == handlers.capacity()) [[unlikely]] {
                            GrowHandlers(handlers);
                        }
                        handlers.push_back(THandler{self, instructions + in.a, in.b});
                        ++self->tries;
                        break;
                    case TOp::TryEnd:
                        handlers.pop_back();
                        --self->tries;
                        break;
                    case TOp::Throw: {
                        // A text is quoted where it is, not copied whole first.
                        const TValue& thrown = OperandB(in, base, references);
                        RaiseThrown(thrown.IsString() ? std::string_view(thrown.GetText())
                                                      : std::string_view(thrown.ToString()));
                    }
                    case TOp::Return: {
                        const TValue& value = OperandB(in, base, references);
                        // An error of the conversion notes no line.
                        pc = &kNoLine;
                        if (self->code->function != nullptr) {
                            Convert(*self->result, *self->code->function->ReturnTemplate(), value);
                        } else {
                            *self->result = value;
                        }
                        if (self->tries != 0) [[unlikely]] {
                            handlers.resize(handlers.size() - self->tries);
                        }
                        TActivation* caller = self->caller;
                        const TInstruction* next = self->returnTo;
                        Leave(frames, activations, *self);
                        if (caller == nullptr) {
                            return;
                        }
                        self = caller;
                        base = self->base;
                        references = self->references;
                        instructions = self->code->instructions.data();
                        pc = next;
                        continue;
                    }
                }
                ++pc;
            }
        } catch (const TScriptException&) {
            // A try of this run takes the error: the activations it is in
            // are left, and the locals of its scopes die.
            if (handlers.size() > handlersAtStart) {
                const THandler handler = handlers.back();
                handlers.pop_back();
                while (self != handler.activation) {
                    TActivation* caller = self->caller;
                    Leave(frames, activations, *self);
                    self = caller;
                }
                --self->tries;
                ReleaseLocals(self->base, handler.live, self->code->locals);
                globals.GetTrace().Clear();
                base = self->base;
                references = self->references;
                instructions = self->code->instructions.data();
                pc = handler.target;
                continue;
            }
            // Else every activation of the run is left, each noting the line
            // that was running in it.
            TCallTrace& trace = globals.GetTrace();
            while (self != nullptr) {
                trace.NoteLine(pc->line);
                if (self->code->function != nullptr) {
                    self->code->function->LeaveOnError(globals);
                }
                TActivation* caller = self->caller;
                pc = self->returnTo != nullptr ? self->returnTo - 1 : nullptr;
                Leave(frames, activations, *self);
                self = caller;
            }
            throw;
        } catch (...) {
            while (self != nullptr) {
                TActivation* caller = self->caller;
                Leave(frames, activations, *self);
                self = caller;
            }
            handlers.resize(handlersAtStart);
            throw;
        }
    }
}

// Lowering

// The code cannot have an execution form (see TExecutionForm).
struct TNotLowerable {};

// What a lowered expression's value is needed for.
enum class TUse : std::uint8_t {
    Copy,     // copied now: a global's value may be read now
    Operand,  // read when the operator runs, after its other operand
    Storage,  // the storage itself (assigned, incremented, pointed to)
};

// Whether evaluating the tree may run script functions or destroy values.
bool MayDisturb(const TExpression& tree) {
    // A left chain is followed in a loop, as it may be long.
    const TExpression* link = &tree;
    while (const auto* node = dynamic_cast<const TOperatorNode*>(link)) {
        const TOperator& op = node->GetOperator();
        if (dynamic_cast<const TOperatorDelete*>(&op) != nullptr || MayDisturb(*node->GetRight())) {
            return true;
        }
        for (const std::unique_ptr<TExpression>& operand : op.GetOperandTrees()) {
            if (MayDisturb(*operand)) {
                return true;
            }
        }
        link = node->GetLeft();
    }
    return dynamic_cast<const TFunctionCallNode*>(link) != nullptr;
}

// A leaf: evaluating it has no effect and may only fail to find a name.
bool IsLeaf(const TExpression& tree) {
    return dynamic_cast<const TVariableNode*>(&tree) != nullptr ||
           dynamic_cast<const TLiteralNode*>(&tree) != nullptr ||
           dynamic_cast<const TTypeNameNode*>(&tree) != nullptr;
}

[[nodiscard]] constexpr bool IsTested(TRule rule) noexcept {
    using enum TRule;
    return rule == Less || rule == Greater || rule == LessEqual || rule == GreaterEqual ||
           rule == Equal || rule == NotEqual || rule == And || rule == Or;
}

constexpr int kRules = 13;  // Plus .. Or: the rules with instructions of their own
static_assert(static_cast<int>(TRule::Or) == kRules - 1);
static_assert(static_cast<int>(TOp::UnlessLessSS) == 3 * kRules);

[[nodiscard]] TOp RuleOp(TRule rule, TVariant variant) noexcept {
    return static_cast<TOp>(3 * static_cast<int>(rule) + static_cast<int>(variant));
}

[[nodiscard]] TOp TestOp(TRule rule, TVariant variant) noexcept {
    return static_cast<TOp>(3 * kRules +
                            3 * (static_cast<int>(rule) - static_cast<int>(TRule::Less)) +
                            static_cast<int>(variant));
}

// The instructions for operands of known kinds (see the enumeration).
constexpr int kTests = 8;       // Less .. Or
constexpr int kArithmetic = 4;  // Plus .. Divide
constexpr int kTypedArithmetic = 3 * kRules + 3 * kTests;
constexpr int kTypedTests = kTypedArithmetic + 12 * kArithmetic;
static_assert(static_cast<int>(TOp::PlusIntegerSS) == kTypedArithmetic);
static_assert(static_cast<int>(TOp::LessIntegerSS) == kTypedTests);
static_assert(static_cast<int>(TOp::Copy) == kTypedTests + 12 * kTests);

[[nodiscard]] TOp TypedArithmeticOp(TRule rule, bool floating, bool toLocal,
                                    TVariant variant) noexcept {
    return static_cast<TOp>(kTypedArithmetic + 12 * static_cast<int>(rule) +
                            3 * ((toLocal ? 2 : 0) + (floating ? 1 : 0)) +
                            static_cast<int>(variant));
}

[[nodiscard]] TOp TypedTestOp(TRule rule, bool floating, bool test, TVariant variant) noexcept {
    return static_cast<TOp>(kTypedTests +
                            12 * (static_cast<int>(rule) - static_cast<int>(TRule::Less)) +
                            3 * ((test ? 2 : 0) + (floating ? 1 : 0)) + static_cast<int>(variant));
}

// Whether a typed arithmetic instruction writes to a temporary (which the
// fused assignment of its value may redirect to a local).
[[nodiscard]] bool IsTypedArithmeticToTemporary(TOp op) noexcept {
    const int index = static_cast<int>(op) - kTypedArithmetic;
    return index >= 0 && index < 12 * kArithmetic && (index % 12) < 6;
}

[[nodiscard]] bool IsNumber(TValueKind kind) noexcept {
    return kind == TValueKind::IntegerValue || kind == TValueKind::FloatingValue;
}

// The code takes the address of something or deletes: a local's kind may
// change, so the lowering starts again without knowing any (see
// TLowering::typedLocals).
struct TUntyped {};

class TLowering final {
public:
    // typedLocals: whether the code may treat every local as of its declared
    // kind. It may unless it takes an address (another function could then
    // delete through the pointer) or deletes (delete makes the integer 0 a
    // null pointer): nothing else changes a variable's kind.
    TLowering(TCode& code, bool typedLocals) : code(code), typedLocals(typedLocals) {}

    // Lowering of expressions: the value of tree, computed (if it must be)
    // at place, using the places above it.
    TOperand Expression(const TExpression& tree, int place, TUse use);
    // The value of tree, copied at once into place.
    void Into(const TExpression& tree, int place);
    // Jumps when tree is false; returns the jump to patch.
    std::size_t Unless(const TExpression& tree);

    // Lowering of statements, whose value goes to the completion value when
    // valueUsed.
    void Statement(const TStatement& statement, bool valueUsed);
    void Statements(const TBlockStatement& block, bool valueUsed);
    void TopLevel(const TStatement& statement);
    void Parameter(const TDeclarationStatement& parameter, std::size_t index);
    // The end of a function body or top-level statement: the completion
    // value is the result.
    void End();

    void OpenScope() { scopes.push_back(TScope{nextLocal, {}}); }
    // The locals the closing scope held: [its first local, locals in use).
    std::pair<int, int> CloseScope() {
        const int begin = scopes.back().begin;
        const int end = nextLocal;
        nextLocal = begin;
        scopes.pop_back();
        return {begin, end};
    }

private:
    struct TName {
        int id = 0;
        int local = 0;
        TValueKind kind = TValueKind::IntegerValue;  // the declared kind
    };
    struct TScope {
        int begin = 0;             // its first local
        std::vector<TName> names;  // oldest first
    };
    // Where break, continue and return go from a loop's body or a catch
    // statement (where all three end the catch statement).
    struct TTargets {
        bool loop = false;                   // else a catch statement
        int live = 0;                        // locals that stay when jumping out
        std::size_t tries = 0;               // tries open outside
        std::vector<std::size_t> breaks;     // jumps to the end, to patch
        std::vector<std::size_t> continues;  // jumps to the next round, to patch
    };

    std::size_t Emit(TInstruction in) {
        in.line = line;
        // Code that finds storage elsewhere has a reference per temporary.
        if (in.op == TOp::Apply || in.op == TOp::FindGlobal) {
            code.references = 1;
        }
        code.instructions.push_back(in);
        return code.instructions.size() - 1;
    }
    [[nodiscard]] std::size_t Here() const { return code.instructions.size(); }
    void Patch(std::size_t jump, std::size_t target) {
        code.instructions[jump].a = static_cast<std::int32_t>(target);
    }
    void Reach(int place) { code.temporaries = std::max(code.temporaries, place + 1); }

    // The newest local named id in the open scopes, or null.
    [[nodiscard]] const TName* FindLocal(int id) const {
        for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope) {
            for (auto name = scope->names.rbegin(); name != scope->names.rend(); ++name) {
                if (name->id == id) {
                    return &*name;
                }
            }
        }
        return nullptr;
    }
    int DeclareLocal(int id, TValueKind kind) {
        const int local = nextLocal++;
        code.locals = std::max(code.locals, nextLocal);
        scopes.back().names.push_back(TName{id, local, kind});
        return local;
    }
    // The local of a place, when it is one of a kind the code knows.
    [[nodiscard]] bool IsTypedLocal(const TOperand& operand) const {
        return operand.kind == TKind::Slot && operand.place < kCompletionPlace && operand.typed;
    }
    // Releases the locals [begin, end) of the open scopes, unless all are
    // numbers of the kinds the code knows: nothing points to them, and they
    // hold no text.
    void ReleaseRange(int begin, int end) {
        if (end <= begin) {
            return;
        }
        if (typedLocals) {
            bool needed = false;
            for (const TScope& scope : scopes) {
                for (const TName& name : scope.names) {
                    needed = needed || (name.local >= begin && name.local < end &&
                                        name.kind != TValueKind::IntegerValue &&
                                        name.kind != TValueKind::FloatingValue);
                }
            }
            if (!needed) {
                return;
            }
        }
        Emit(TInstruction{.op = TOp::Release, .a = begin, .b = end});
    }
    // A statement in a place where it may or may not run (a branch, a loop's
    // body, a try): one that declares into the open scope makes the code's
    // variables depend on the run.
    void Dependent(const TStatement& statement, bool valueUsed) {
        if (statement.DeclaresInOpenScope()) {
            throw TNotLowerable{};
        }
        Statement(statement, valueUsed);
    }

    // Sets operand b or c of an instruction.
    static void SetB(TInstruction& in, const TOperand& operand) {
        in.kindB = operand.kind;
        in.b = operand.place;
        in.constantB = operand.constant;
    }
    static void SetC(TInstruction& in, const TOperand& operand) {
        in.kindC = operand.kind;
        in.c = operand.place;
        in.constantC = operand.constant;
    }
    // An operand as a rule reads it: a value place or a constant. Storage
    // elsewhere is read now, into place.
    TOperand Readable(const TOperand& operand, int place);
    TOperand Variable(const TVariableNode& variable, int place, TUse use);
    TOperand CallNode(const TFunctionCallNode& call, int place);
    TOperand Prefix(const TOperatorNode& node, int place);
    // A chain of binary operators down the left side, in the order the tree
    // evaluates it; with testTarget, the top one as a jump (see Unless).
    TOperand Chain(const TOperatorNode& top, int place, std::size_t* testJump);
    // The operator on two operands, its value at place.
    TOperand Binary(TOperator& op, const TOperand& left, const TOperand& right, int place, int span,
                    std::size_t* testJump);
    // The arguments into the row of places from row on.
    void Row(const std::vector<std::unique_ptr<TExpression>>& arguments, int row);
    // Jumps out to the end of target, or to its next round (break,
    // continue); with no target (outside every loop and catch statement)
    // ends the code as «return 0;» would.
    void JumpOut(TTargets* target, bool toContinue);

    TCode& code;
    bool typedLocals;
    std::vector<TScope> scopes;
    std::vector<TTargets*> targets;  // not owned; innermost last
    std::size_t tries = 0;           // tries open
    int nextLocal = 0;
    int line = 0;  // the line errors of the instructions emitted now note
};

TOperand TLowering::Readable(const TOperand& operand, int place) {
    if (operand.kind != TKind::Reference) {
        return operand;
    }
    if (operand.kept) {
        TInstruction recover{.op = TOp::Recover, .a = operand.place};
        Emit(recover);
    }
    TInstruction copy{.op = TOp::Copy, .kindB = TKind::Reference, .a = place, .b = operand.place};
    Emit(copy);
    Reach(place);
    return TOperand{TKind::Slot, place, nullptr, false};
}

TOperand TLowering::Variable(const TVariableNode& variable, int place, TUse use) {
    if (const TName* local = FindLocal(variable.GetId())) {
        const TOperand operand{TKind::Slot, LocalPlace(local->local), nullptr, false};
        return typedLocals ? Typed(operand, local->kind) : operand;
    }
    Reach(place);
    if (use == TUse::Copy) {
        Emit(TInstruction{.op = TOp::LoadGlobal, .a = place, .c = variable.GetId()});
        return TOperand{TKind::Slot, place, nullptr, false};
    }
    Emit(TInstruction{.op = TOp::FindGlobal, .a = place, .c = variable.GetId()});
    return TOperand{TKind::Reference, place, nullptr, false};
}

TOperand TLowering::Expression(const TExpression& tree, int place, TUse use) {
    if (const auto* literal = dynamic_cast<const TLiteralNode*>(&tree)) {
        // ++ changes a literal for every later evaluation, as in the tree;
        // only the operator whose operand it is can, and delete alone
        // changes its kind.
        TValue& value = const_cast<TLiteralNode*>(literal)->Value();
        return Typed(TOperand{TKind::Constant, 0, &value, false}, value.GetKind());
    }
    if (const auto* type = dynamic_cast<const TTypeNameNode*>(&tree)) {
        TValue& value = const_cast<TValue&>(type->GetValue());
        return Typed(TOperand{TKind::Constant, 0, &value, false}, value.GetKind());
    }
    if (const auto* variable = dynamic_cast<const TVariableNode*>(&tree)) {
        return Variable(*variable, place, use);
    }
    if (const auto* call = dynamic_cast<const TFunctionCallNode*>(&tree)) {
        return CallNode(*call, place);
    }
    if (const auto* node = dynamic_cast<const TOperatorNode*>(&tree)) {
        return node->IsPrefix() ? Prefix(*node, place) : Chain(*node, place, nullptr);
    }
    throw TNotLowerable{};
}

void TLowering::Into(const TExpression& tree, int place) {
    const TOperand operand = Expression(tree, place, TUse::Copy);
    if (operand.kind == TKind::Slot && operand.place == place) {
        return;
    }
    TInstruction copy{.op = TOp::Copy, .a = place};
    SetB(copy, operand);
    Emit(copy);
    Reach(place);
}

std::size_t TLowering::Unless(const TExpression& tree) {
    if (const auto* node = dynamic_cast<const TOperatorNode*>(&tree)) {
        if (!node->IsPrefix() && IsTested(node->GetOperator().Rule())) {
            std::size_t jump = 0;
            (void)Chain(*node, 0, &jump);
            return jump;
        }
    }
    const TOperand operand = Expression(tree, 0, TUse::Operand);
    TInstruction test{.op = TOp::UnlessTrue};
    SetB(test, operand);
    return Emit(test);
}

void TLowering::Row(const std::vector<std::unique_ptr<TExpression>>& arguments, int row) {
    // Each argument is copied into its place at once; each may use every
    // place past it, where the later ones are still to come.
    for (std::size_t position = 0; position < arguments.size(); ++position) {
        Into(*arguments[position], row + static_cast<int>(position));
    }
}

TOperand TLowering::CallNode(const TFunctionCallNode& call, int place) {
    const int saved = line;
    if (call.GetLine() != 0) {
        line = call.GetLine();
    }
    code.sites.push_back(TCallSite{call.GetId(), &call});
    const TCallSite* site = &code.sites.back();
    const auto* method = dynamic_cast<const TMethodCallNode*>(&call);
    const auto count = static_cast<std::int32_t>(call.GetArguments().size());
    Reach(place);
    if (method != nullptr) {
        // The object is found before the arguments are evaluated; a local
        // of an object kind the code knows holds its object for good.
        const TOperand object = Expression(method->GetObjectTree(), place + 1, TUse::Operand);
        TInstruction in{.op = TOp::Method, .a = place, .b = place + 1, .c = count, .object = site};
        if (IsTypedLocal(object) && object.type == TValueKind::ObjectValue) {
            in.d = object.place;
        } else {
            TInstruction take{.op = TOp::Object, .a = place + 1};
            SetB(take, object);
            Emit(take);
            Reach(place + 1);
            in.b = place + 2;
            in.d = place + 1;
        }
        Row(call.GetArguments(), in.b);
        Emit(in);
    } else {
        Row(call.GetArguments(), place + 1);
        Emit(TInstruction{.op = TOp::Call, .a = place, .b = place + 1, .c = count, .object = site});
    }
    line = saved;
    return TOperand{TKind::Slot, place, nullptr, false};
}

TOperand TLowering::Prefix(const TOperatorNode& node, int place) {
    auto& op = const_cast<TOperator&>(node.GetOperator());
    if (typedLocals && (dynamic_cast<const TOperatorAddress*>(&op) != nullptr ||
                        dynamic_cast<const TOperatorDelete*>(&op) != nullptr)) {
        throw TUntyped{};
    }
    Reach(place);
    if (dynamic_cast<const TOperatorNew*>(&op) != nullptr) {
        // The type's value first, then its initial values, each copied.
        const TOperand type = Expression(*node.GetRight(), place + 1, TUse::Operand);
        TInstruction make{.op = TOp::NewValue, .a = place};
        SetB(make, type);
        Emit(make);
        const auto& arguments = op.GetOperandTrees();
        for (std::size_t position = 0; position < arguments.size(); ++position) {
            Into(*arguments[position], place + 1 + static_cast<int>(position));
        }
        Emit(TInstruction{.op = TOp::NewFinish,
                          .a = place,
                          .b = place + 1,
                          .c = static_cast<std::int32_t>(arguments.size())});
        return TOperand{TKind::Slot, place, nullptr, false};
    }
    const TOperand operand = Expression(*node.GetRight(), place + 1, TUse::Storage);
    const auto* zero = dynamic_cast<const TLiteralNode*>(node.GetLeft());
    TInstruction apply{.op = TOp::Apply, .a = place, .object = &op};
    SetB(apply, TOperand{TKind::Constant, 0, &const_cast<TLiteralNode*>(zero)->Value(), false});
    SetC(apply, operand);
    // An operand it hands back lies above place, up to the highest place used.
    apply.span = std::max(code.temporaries - 1 - place, 0);
    Emit(apply);
    return TOperand{TKind::Reference, place, nullptr, false};
}

TOperand TLowering::Chain(const TOperatorNode& top, int place, std::size_t* testJump) {
    // The links from the top down, each a binary node on the left of the one
    // above; the foot is what stands on the left of the last.
    std::vector<const TOperatorNode*> links{&top};
    while (const auto* below = dynamic_cast<const TOperatorNode*>(links.back()->GetLeft())) {
        if (below->IsPrefix()) {
            break;
        }
        links.push_back(below);
    }
    const TExpression& foot = *links.back()->GetLeft();
    const std::size_t count = links.size();
    // Whether what runs after each link's right operand (the rights below
    // it and the foot) may disturb it, from the foot up.
    std::vector<bool> disturbs(count);
    bool below = MayDisturb(foot);
    for (std::size_t position = count; position-- > 0;) {
        disturbs[position] = below;
        below = below || MayDisturb(*links[position]->GetRight());
    }
    Reach(place);
    // The right operands from the top down; each whose value lies at a
    // place keeps that place while the others run.
    std::vector<TOperand> rights(count);
    int next = place + 1;
    for (std::size_t position = 0; position < count; ++position) {
        // A global's value may be read now when only leaves run before the
        // operator does.
        const bool onlyLeaves = count == 1 && IsLeaf(foot);
        TOperand right =
            Expression(*links[position]->GetRight(), next, onlyLeaves ? TUse::Copy : TUse::Operand);
        if (right.kind == TKind::Reference && disturbs[position]) {
            Emit(TInstruction{.op = TOp::Keep, .a = right.place});
            right.kept = true;
        }
        if (right.kind != TKind::Constant && right.place == next) {
            ++next;
        }
        rights[position] = right;
    }
    const int footPlace = next;
    // The foot is the bottom operator's left operand: its storage for an
    // operator that may assign to it, else its value.
    const TRule bottom = links.back()->GetOperator().Rule();
    TOperand value =
        Expression(foot, footPlace,
                   bottom == TRule::Other || bottom == TRule::Assign ? TUse::Storage : TUse::Copy);
    Reach(footPlace);
    const int span = code.temporaries - 1 - place;
    // The operators from the bottom up, each on the value below it.
    for (std::size_t position = count; position-- > 0;) {
        const bool topmost = position == 0;
        auto& op = const_cast<TOperator&>(links[position]->GetOperator());
        value = Binary(op, value, rights[position], topmost ? place : footPlace, span,
                       topmost ? testJump : nullptr);
    }
    return value;
}

// The kind of a rule's value, when the code knows its operands' kinds (or
// needs not: comparisons and logical operators give integers).
[[nodiscard]] std::optional<TValueKind> ResultKind(TRule rule, const TOperand& left,
                                                   const TOperand& right) noexcept {
    using enum TRule;
    if (IsTested(rule)) {
        return TValueKind::IntegerValue;
    }
    if (!left.typed || !right.typed || !IsNumber(left.type) || !IsNumber(right.type)) {
        return std::nullopt;
    }
    const bool integers =
        left.type == TValueKind::IntegerValue && right.type == TValueKind::IntegerValue;
    switch (rule) {
        case Plus:
        case Minus:
        case Multiply:
        case Divide:
            return integers ? TValueKind::IntegerValue : TValueKind::FloatingValue;
        case Modulo:
            if (integers) {
                return TValueKind::IntegerValue;
            }
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

TOperand TLowering::Binary(TOperator& op, const TOperand& leftOperand, const TOperand& rightOperand,
                           int place, int span, std::size_t* testJump) {
    const TRule rule = op.Rule();
    const auto jumpUnlessTrue = [&](const TOperand& value) {
        if (testJump != nullptr) {
            TInstruction test{.op = TOp::UnlessTrue};
            SetB(test, value);
            *testJump = Emit(test);
        }
    };
    if (rule == TRule::Other ||
        (rule == TRule::Assign &&
         !(leftOperand.kind == TKind::Slot && leftOperand.place < kCompletionPlace))) {
        TOperand right = rightOperand;
        if (right.kept) {
            Emit(TInstruction{.op = TOp::Recover, .a = right.place});
            right.kept = false;
        }
        TInstruction apply{.op = TOp::Apply, .a = place, .span = span, .object = &op};
        SetB(apply, leftOperand);
        SetC(apply, right);
        Emit(apply);
        const TOperand result{TKind::Reference, place, nullptr, false};
        jumpUnlessTrue(result);
        return result;
    }
    if (rule == TRule::Assign) {
        // = on a local: the local itself is the value.
        const TOperand right = Readable(rightOperand, rightOperand.place);
        if (IsTypedLocal(leftOperand) && right.typed && right.type == leftOperand.type &&
            IsNumber(right.type)) {
            // A number of the local's kind: its value computed into the
            // local directly, or copied without converting.
            // The right operand was computed last: nothing runs between it
            // and the assignment when the target is a local.
            TInstruction* last = code.instructions.empty() ? nullptr : &code.instructions.back();
            if (right.kind == TKind::Slot && right.place >= 0 && last != nullptr &&
                last->a == right.place && IsTypedArithmeticToTemporary(last->op)) {
                last->op = static_cast<TOp>(static_cast<int>(last->op) + 6);
                last->a = leftOperand.place;
            } else {
                TInstruction assign{.op = right.type == TValueKind::IntegerValue
                                              ? TOp::AssignIntegerLocal
                                              : TOp::AssignFloatingLocal,
                                    .a = leftOperand.place};
                SetC(assign, right);
                Emit(assign);
            }
        } else {
            TInstruction assign{.op = TOp::AssignLocal, .a = leftOperand.place};
            SetC(assign, right);
            Emit(assign);
        }
        jumpUnlessTrue(leftOperand);
        return leftOperand;
    }
    // The rules read values in place: storage elsewhere is read now, the
    // right operand (found first) before the left one.
    const TOperand right = Readable(rightOperand, rightOperand.place);
    TOperand left = Readable(leftOperand, leftOperand.place);
    const std::optional<TValueKind> kind = ResultKind(rule, left, right);
    TVariant variant = TVariant::SS;
    if (right.kind == TKind::Constant) {
        if (left.kind == TKind::Constant) {
            // Both constants: the left one read into a place of its own.
            TInstruction copy{.op = TOp::Copy, .a = place};
            SetB(copy, left);
            Emit(copy);
            left = TOperand{TKind::Slot, place, nullptr, false, left.typed, left.type};
        }
        variant = TVariant::SK;
    } else if (left.kind == TKind::Constant) {
        variant = TVariant::KS;
    }
    TInstruction in{.a = place};
    SetB(in, left);
    SetC(in, right);
    // Two integers or two floating values the code knows.
    const bool same = left.typed && right.typed && left.type == right.type;
    const bool integers = same && left.type == TValueKind::IntegerValue;
    const bool floats = same && left.type == TValueKind::FloatingValue;
    const bool arithmetic = rule == TRule::Plus || rule == TRule::Minus ||
                            rule == TRule::Multiply || rule == TRule::Divide;
    const bool logical = rule == TRule::And || rule == TRule::Or;
    if (IsTested(rule)) {
        const bool typed = integers || (floats && !logical);
        if (testJump != nullptr) {
            in.op = typed ? TypedTestOp(rule, floats, true, variant) : TestOp(rule, variant);
            *testJump = Emit(in);
            return TOperand{};
        }
        in.op = typed ? TypedTestOp(rule, floats, false, variant) : RuleOp(rule, variant);
    } else if (arithmetic && (floats || (integers && rule != TRule::Divide))) {
        in.op = TypedArithmeticOp(rule, floats, false, variant);
    } else {
        in.op = RuleOp(rule, variant);
    }
    Emit(in);
    TOperand result{TKind::Slot, place, nullptr, false};
    if (kind) {
        result = Typed(result, *kind);
    }
    jumpUnlessTrue(result);
    return result;
}

void TLowering::Parameter(const TDeclarationStatement& parameter, std::size_t index) {
    const bool plain = parameter.GetInitialValue() == nullptr && parameter.GetArguments().empty();
    const TValueKind kind = parameter.GetTemplate().GetKind();
    if (plain) {
        const int local = DeclareLocal(parameter.VariableId(), kind);
        Emit(TInstruction{.op = TOp::BindArgument,
                          .a = LocalPlace(local),
                          .b = static_cast<std::int32_t>(index),
                          .c = parameter.VariableId(),
                          .object = &parameter.GetTemplate()});
        return;
    }
    // The default value is evaluated at every call, before the parameter
    // exists; the argument, if any, is assigned after.
    TInstruction declare{
        .op = TOp::Declare, .c = parameter.VariableId(), .object = &parameter.GetTemplate()};
    declare.kindB = TKind::Constant;
    if (const TExpression* value = parameter.GetInitialValue()) {
        SetB(declare, Expression(*value, 0, TUse::Copy));
    }
    const int local = DeclareLocal(parameter.VariableId(), kind);
    declare.a = LocalPlace(local);
    Emit(declare);
    if (!parameter.GetArguments().empty()) {
        Row(parameter.GetArguments(), 0);
        Emit(TInstruction{.op = TOp::Construct,
                          .a = LocalPlace(local),
                          .b = 0,
                          .c = static_cast<std::int32_t>(parameter.GetArguments().size())});
    }
    Emit(TInstruction{
        .op = TOp::AssignArgument, .a = LocalPlace(local), .b = static_cast<std::int32_t>(index)});
}

void TLowering::JumpOut(TTargets* to, bool toContinue) {
    Emit(TInstruction{.op = TOp::CompletionZero});
    if (to == nullptr) {
        TInstruction end{.op = TOp::Return};
        SetB(end, TOperand{TKind::Slot, kCompletionPlace, nullptr, false});
        Emit(end);
        return;
    }
    TTargets& target = *to;
    ReleaseRange(target.live, nextLocal);
    for (std::size_t open = tries; open > target.tries; --open) {
        Emit(TInstruction{.op = TOp::TryEnd});
    }
    const std::size_t jump = Emit(TInstruction{.op = TOp::Jump});
    (toContinue && target.loop ? target.continues : target.breaks).push_back(jump);
}

void TLowering::Statements(const TBlockStatement& block, bool valueUsed) {
    const auto& statements = block.GetStatements();
    if (statements.empty() && valueUsed) {
        Emit(TInstruction{.op = TOp::CompletionZero});
    }
    const int saved = line;
    for (std::size_t position = 0; position < statements.size(); ++position) {
        const TStatement& statement = *statements[position];
        // A block notes the line of its running statement.
        line = statement.Line() != 0 ? statement.Line() : saved;
        // Only the last statement's value can become the block's.
        Statement(statement, valueUsed && position + 1 == statements.size());
    }
    line = saved;
}

void TLowering::Statement(const TStatement& statement, bool valueUsed) {
    if (const auto* block = dynamic_cast<const TBlockStatement*>(&statement)) {
        OpenScope();
        Statements(*block, valueUsed);
        ReleaseRange(scopes.back().begin, nextLocal);
        (void)CloseScope();
        return;
    }
    if (const auto* declaration = dynamic_cast<const TDeclarationStatement*>(&statement)) {
        // The initial value is evaluated before the variable exists; the
        // argument list after, and sees it.
        const TValueKind kind = declaration->GetTemplate().GetKind();
        TInstruction declare{.op = TOp::Declare,
                             .c = declaration->VariableId(),
                             .object = &declaration->GetTemplate()};
        declare.kindB = TKind::Constant;
        if (const TExpression* value = declaration->GetInitialValue()) {
            const TOperand initial = Expression(*value, 0, TUse::Copy);
            SetB(declare, initial);
            // A number of the variable's kind: taken without converting.
            if (initial.typed && initial.type == kind && IsNumber(kind)) {
                declare.op =
                    kind == TValueKind::IntegerValue ? TOp::DeclareInteger : TOp::DeclareFloating;
            }
        }
        const int local = DeclareLocal(declaration->VariableId(), kind);
        declare.a = LocalPlace(local);
        Emit(declare);
        if (!declaration->GetArguments().empty()) {
            Row(declaration->GetArguments(), 0);
            Emit(TInstruction{.op = TOp::Construct,
                              .a = LocalPlace(local),
                              .b = 0,
                              .c = static_cast<std::int32_t>(declaration->GetArguments().size())});
        }
        if (valueUsed) {
            Emit(TInstruction{.op = TOp::Copy, .a = kCompletionPlace, .b = LocalPlace(local)});
        }
        return;
    }
    if (const auto* expression = dynamic_cast<const TExpressionStatement*>(&statement)) {
        if (valueUsed) {
            Into(*expression->GetExpression(), 0);
            Emit(TInstruction{.op = TOp::Copy, .a = kCompletionPlace, .b = 0});
        } else {
            (void)Expression(*expression->GetExpression(), 0, TUse::Storage);
        }
        return;
    }
    if (const auto* branch = dynamic_cast<const TIfStatement*>(&statement)) {
        const std::size_t unless = Unless(*branch->GetCondition());
        Dependent(*branch->GetThen(), valueUsed);
        if (branch->GetElse() != nullptr || valueUsed) {
            const std::size_t over = Emit(TInstruction{.op = TOp::Jump});
            Patch(unless, Here());
            if (branch->GetElse() != nullptr) {
                Dependent(*branch->GetElse(), valueUsed);
            } else {
                Emit(TInstruction{.op = TOp::CompletionZero});
            }
            Patch(over, Here());
        } else {
            Patch(unless, Here());
        }
        return;
    }
    if (const auto* loop = dynamic_cast<const TWhileStatement*>(&statement)) {
        if (valueUsed) {
            Emit(TInstruction{.op = TOp::CompletionZero});
        }
        const std::size_t top = Emit(TInstruction{.op = TOp::Budget});
        const std::size_t condition = Here();
        const std::size_t unless = Unless(*loop->GetCondition());
        TTargets body{true, nextLocal, tries, {}, {}};
        targets.push_back(&body);
        Dependent(*loop->GetBody(), valueUsed);
        targets.pop_back();
        TInstruction back{.op = TOp::BudgetJump, .a = static_cast<std::int32_t>(condition)};
        Emit(back);
        Patch(unless, Here());
        for (const std::size_t jump : body.breaks) {
            Patch(jump, Here());
        }
        for (const std::size_t jump : body.continues) {
            Patch(jump, top);
        }
        return;
    }
    if (const auto* loop = dynamic_cast<const TForStatement*>(&statement)) {
        OpenScope();
        // The first clause runs once, in the loop's own scope.
        Statement(*loop->GetInitial(), false);
        if (valueUsed) {
            Emit(TInstruction{.op = TOp::CompletionZero});
        }
        Emit(TInstruction{.op = TOp::Budget});
        const std::size_t condition = Here();
        const std::size_t unless = Unless(*loop->GetCondition());
        TTargets body{true, nextLocal, tries, {}, {}};
        targets.push_back(&body);
        Dependent(*loop->GetBody(), valueUsed);
        targets.pop_back();
        const std::size_t step = Here();
        (void)Expression(*loop->GetStep(), 0, TUse::Storage);
        Emit(TInstruction{.op = TOp::BudgetJump, .a = static_cast<std::int32_t>(condition)});
        const std::size_t end = Here();
        Patch(unless, end);
        for (const std::size_t jump : body.breaks) {
            Patch(jump, end);
        }
        for (const std::size_t jump : body.continues) {
            Patch(jump, step);
        }
        ReleaseRange(scopes.back().begin, nextLocal);
        (void)CloseScope();
        return;
    }
    if (dynamic_cast<const TBreakStatement*>(&statement) != nullptr) {
        JumpOut(targets.empty() ? nullptr : targets.back(), false);
        return;
    }
    if (dynamic_cast<const TContinueStatement*>(&statement) != nullptr) {
        JumpOut(targets.empty() ? nullptr : targets.back(), true);
        return;
    }
    if (const auto* exit = dynamic_cast<const TReturnStatement*>(&statement)) {
        TOperand value{TKind::Constant, 0, nullptr, false};
        if (exit->GetExpression() != nullptr) {
            value = Expression(*exit->GetExpression(), 0, TUse::Copy);
        }
        // In a catch statement, return only ends the catch statement.
        for (auto target = targets.rbegin(); target != targets.rend(); ++target) {
            if (!(*target)->loop) {
                JumpOut(*target, false);
                return;
            }
        }
        if (value.kind == TKind::Constant && value.constant == nullptr) {
            Emit(TInstruction{.op = TOp::CompletionZero});
            value = TOperand{TKind::Slot, kCompletionPlace, nullptr, false};
        }
        TInstruction end{.op = TOp::Return};
        SetB(end, value);
        Emit(end);
        return;
    }
    if (const auto* raise = dynamic_cast<const TThrowStatement*>(&statement)) {
        if (raise->GetExpression() == nullptr) {
            if (valueUsed) {
                Emit(TInstruction{.op = TOp::CompletionZero});
            }
            return;
        }
        TInstruction thrown{.op = TOp::Throw};
        SetB(thrown, Expression(*raise->GetExpression(), 0, TUse::Operand));
        Emit(thrown);
        return;
    }
    if (const auto* attempt = dynamic_cast<const TTryStatement*>(&statement)) {
        const std::size_t begin = Emit(TInstruction{.op = TOp::TryBegin, .b = nextLocal});
        ++tries;
        Dependent(*attempt->GetTry(), valueUsed);
        --tries;
        Emit(TInstruction{.op = TOp::TryEnd});
        const std::size_t over = Emit(TInstruction{.op = TOp::Jump});
        Patch(begin, Here());
        // Whatever the catch statement finishes with, the try is Normal.
        TTargets barrier{false, nextLocal, tries, {}, {}};
        targets.push_back(&barrier);
        Dependent(*attempt->GetCatch(), false);
        targets.pop_back();
        for (const std::size_t jump : barrier.breaks) {
            Patch(jump, Here());
        }
        if (valueUsed) {
            Emit(TInstruction{.op = TOp::CompletionZero});
        }
        Patch(over, Here());
        return;
    }
    throw TNotLowerable{};
}

void TLowering::TopLevel(const TStatement& statement) {
    if (const auto* declaration = dynamic_cast<const TDeclarationStatement*>(&statement)) {
        TInstruction declare{.op = TOp::DeclareGlobal,
                             .c = declaration->VariableId(),
                             .object = &declaration->GetTemplate()};
        declare.kindB = TKind::Constant;
        if (const TExpression* value = declaration->GetInitialValue()) {
            SetB(declare, Expression(*value, 0, TUse::Copy));
        }
        Emit(declare);
        if (!declaration->GetArguments().empty()) {
            Row(declaration->GetArguments(), 0);
            Emit(TInstruction{.op = TOp::ConstructGlobal,
                              .a = declaration->VariableId(),
                              .b = 0,
                              .c = static_cast<std::int32_t>(declaration->GetArguments().size())});
        }
        return;
    }
    Statement(statement, true);
}

void TLowering::End() {
    TInstruction end{.op = TOp::Return};
    SetB(end, TOperand{TKind::Slot, kCompletionPlace, nullptr, false});
    const int saved = line;
    line = 0;
    Emit(end);
    line = saved;
}

}  // namespace

// TExecutionForm

TExecutionForm::TExecutionForm(std::unique_ptr<TCode> code) : code(std::move(code)) {}

TExecutionForm::~TExecutionForm() = default;

std::unique_ptr<TExecutionForm> TExecutionForm::LowerFunction(
    const TFunction& function,
    const std::vector<std::unique_ptr<TDeclarationStatement>>& parameters, TStatement& body) {
    for (const bool typedLocals : {true, false}) {
        auto code = std::make_unique<TCode>();
        code->function = &function;
        code->parameters = parameters.size();
        try {
            TLowering lowering(*code, typedLocals);
            // The parameters and, for a block, the body's own statements
            // share the call's scope: nothing can tell a local of the body
            // from one of a scope of its own that closes with the
            // parameters' one.
            lowering.OpenScope();
            for (std::size_t index = 0; index < parameters.size(); ++index) {
                lowering.Parameter(*parameters[index], index);
            }
            if (const auto* block = dynamic_cast<const TBlockStatement*>(&body)) {
                lowering.Statements(*block, true);
            } else {
                lowering.Statement(body, true);
            }
            lowering.End();
            (void)lowering.CloseScope();
        } catch (const TUntyped&) {
            continue;
        } catch (const TNotLowerable&) {
            return nullptr;
        }
        return Finish(std::move(code));
    }
    return nullptr;
}

std::unique_ptr<TExecutionForm> TExecutionForm::LowerTopLevel(TStatement& statement) {
    for (const bool typedLocals : {true, false}) {
        auto code = std::make_unique<TCode>();
        try {
            TLowering lowering(*code, typedLocals);
            lowering.OpenScope();
            lowering.TopLevel(statement);
            lowering.End();
            (void)lowering.CloseScope();
        } catch (const TUntyped&) {
            continue;
        } catch (const TNotLowerable&) {
            return nullptr;
        }
        return Finish(std::move(code));
    }
    return nullptr;
}

std::unique_ptr<TExecutionForm> TExecutionForm::Finish(std::unique_ptr<TCode> code) {
    if (code->references != 0) {
        code->references = code->temporaries;
    }
    return std::unique_ptr<TExecutionForm>(new TExecutionForm(std::move(code)));
}

void TExecutionForm::Call(std::span<const TValue> arguments, TSymbolTable& globals,
                          TValue& result) const {
    const TCallStart start(*code->function, globals, code->parameters, arguments.size());
    Run(*code, arguments, globals, result, false);
}

TStatementResult TExecutionForm::Execute(TSymbolTable& symbols) const {
    TValue result;
    Run(*code, {}, symbols, result, false);
    return TStatementResult(TCompletionCode::Normal, std::move(result));
}

}  // namespace pelmar
