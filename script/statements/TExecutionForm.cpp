#include "script/statements/TExecutionForm.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string_view>
#include <utility>

#include "script/core/OperatorRules.h"
#include "script/core/TCallTrace.h"
#include "script/core/TExpression.h"
#include "script/core/TFunction.h"
#include "script/core/TGlobalFunctionList.h"
#include "script/core/TKeptOperand.h"
#include "script/core/TOperator.h"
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

// The steps

namespace {

using operator_rules::TRule;

// One call's values: its locals, then its temporaries.
struct TFrame {
    TValue* locals;          // not owned; indexed by a local's place
    TValue* temporaries;     // not owned; indexed by a node's result place
    TValue* temporariesEnd;  // not owned; past the last temporary
    TSymbolTable* globals;   // not owned; where names that are not locals are found

    [[nodiscard]] bool IsTemporary(const TValue* value) const noexcept {
        return value >= temporaries && value < temporariesEnd;
    }
};

struct TNode;
struct TStep;
// A node's value: its result place, a local, a literal of the parse tree, a
// global, or a value an operator handed back (the operand itself).
using TEvaluate = TValue* (*)(const TNode& node, TFrame& frame);
// A statement's work, with the tree's meaning of out (TStatement::ExecuteInto).
using TRun = void (*)(const TStep& step, TFrame& frame, TStatementResult& out);

// How an operator node reads an operand: a local in place, a constant in
// place, or by evaluating the operand's node.
enum class TRead : std::uint8_t { Local, Constant, Node };

// A right operand of a long left chain: its value, copied when it was a
// temporary (which the next link's operand overwrites), else in place.
struct TSpineLink;

struct TNode {
    TEvaluate evaluate = nullptr;
    TRead read = TRead::Node;          // how a parent reads this node
    bool handsBack = false;            // the value may be an operand rather than a result
    const TNode* left = nullptr;       // not owned; an operator's left operand, a method's object
    const TNode* right = nullptr;      // not owned; an operator's right operand
    int place = 0;                     // the result place, or the local read
    int id = 0;                        // a name's id
    TValue* constant = nullptr;        // not owned: a literal's or type name's value in the tree
    TOperator* op = nullptr;           // not owned: the operator object of an Other rule
    const TFunctionCallNode* call = nullptr;  // not owned: a call's site (name, line)
    std::vector<const TNode*> arguments;      // not owned; a call's, a method's, a new's
    int argumentPlace = 0;             // where a call's argument values go, in a row
    std::vector<TSpineLink> links;     // a long left chain's links, top first
};

struct TSpineLink {
    TOperator* op;       // not owned
    TRule rule;
    const TNode* right;  // not owned
    bool keep;           // the subtree below may call or delete: keep the operand (TKeptOperand)
};

// A declaration's parts.
struct TDeclaration {
    int place = 0;                        // the variable's local
    int id = 0;                           // its name's id
    const TValue* initial = nullptr;      // not owned: the tree's template
    const TNode* value = nullptr;         // the expression after "=", or null
    std::vector<const TNode*> arguments;  // the parenthesised list
};

struct TStep {
    TRun run = nullptr;
    int line = 0;                          // the statement's source line
    bool valueUsed = true;                 // whether out.value must be the statement's value
    const TNode* expression = nullptr;     // a condition, expression or returned value
    const TNode* step = nullptr;           // a for loop's step
    const TStep* first = nullptr;          // then, a loop's body, try, a for loop's first clause
    const TStep* second = nullptr;         // else, catch, a for loop's body
    std::vector<const TStep*> statements;  // a block's
    int scopeBegin = 0;                    // the locals declared in the step's scope:
    int scopeEnd = 0;                      // [scopeBegin, scopeEnd)
    TDeclaration declaration;
};

// The steps' storage. Nodes and steps do not move once made.
}  // namespace

struct TExecutionForm::TCode {
    std::deque<TNode> nodes;
    std::deque<TStep> steps;
    std::vector<TDeclaration> parameters;
    const TStep* body = nullptr;  // run in the call's scope when it is a block
    bool bodyInCallScope = false;
    int callScopeEnd = 0;         // the call's scope holds locals [0, callScopeEnd)
    int locals = 0;               // frame size: locals
    int temporaries = 0;          // and temporaries
};

namespace {

// Variables

// A local dies with its scope: pointers to it become invalid and its text
// is let go, as a variable's value in a table is.
inline void Release(TValue& local) noexcept {
    local.InvalidatePointers();
    if (local.IsString()) {
        local = TValue();
    }
}

// Closes a scope's locals on every way out.
class TScopeEnd final {
public:
    TScopeEnd(TFrame& frame, int begin, int end) noexcept
        : frame(frame), begin(begin), end(end) {}
    ~TScopeEnd() {
        for (int place = begin; place < end; ++place) {
            Release(frame.locals[place]);
        }
    }
    TScopeEnd(const TScopeEnd&) = delete;
    TScopeEnd& operator=(const TScopeEnd&) = delete;

private:
    TFrame& frame;
    int begin;
    int end;
};

// A local takes its first value the way a table's variable does: a copy,
// assignable, and an object it holds takes the variable's name.
inline TValue& Bind(TValue& local, const TValue& initial, int id, const TFrame& frame) {
    local = initial;
    local.SetLValue();
    local.SetStorage(TValueStorage::Variable);
    if (local.IsObject() || (local.IsPointer() && !local.GetPointer().IsNull())) {
        local.SetName(frame.globals->NameOf(id));
    }
    return local;
}

[[gnu::noinline]] TValue* LookUpGlobal(const TNode& node, TFrame& frame) {
    if (TValue* variable = frame.globals->LookupVariable(node.id)) {
        return variable;
    }
    RaiseNamedError("Undefined variable: ", frame.globals->NameOf(node.id));
}

TValue* ReadLocal(const TNode& node, TFrame& frame) {
    return &frame.locals[node.place];
}

TValue* ReadConstant(const TNode& node, TFrame&) {
    return node.constant;
}

template <TRead Read>
[[gnu::always_inline]] inline TValue* Operand(const TNode& node, TFrame& frame) {
    if constexpr (Read == TRead::Local) {
        return &frame.locals[node.place];
    } else if constexpr (Read == TRead::Constant) {
        return node.constant;
    } else {
        return node.evaluate(node, frame);
    }
}

// Operators

// A node's value must outlive the evaluation of its parent's other operand,
// which uses the places above the node's own: an operand handed back that is
// a temporary up there is moved to the node's place.
[[gnu::noinline]] TValue* Settle(const TNode& node, TValue* value, TFrame& frame) {
    TValue& out = frame.temporaries[node.place];
    out = *value;
    return &out;
}

template <TRule Rule>
[[gnu::always_inline]] inline TValue* ApplyRule(const TNode& node, TValue* left, TValue* right,
                                                TFrame& frame) {
    TValue& out = frame.temporaries[node.place];
    TValue* value = nullptr;
    if constexpr (Rule == TRule::Other) {
        value = node.op->Apply(left, right, *frame.globals, out);
    } else {
        value = operator_rules::Apply<Rule>(*left, *right, out);
    }
    if constexpr (Rule == TRule::Other || Rule == TRule::Assign) {
        if (value != &out && frame.IsTemporary(value)) [[unlikely]] {
            return Settle(node, value, frame);
        }
    }
    return value;
}

// Right operand first, on purpose: the language defines this order.
template <TRule Rule, TRead Left, TRead Right>
TValue* Binary(const TNode& node, TFrame& frame) {
    TValue* right = Operand<Right>(*node.right, frame);
    TValue* left = Operand<Left>(*node.left, frame);
    return ApplyRule<Rule>(node, left, right, frame);
}

// The left operand may call a script function or delete a value, and the
// right one's value is an operand an operator handed back: kept as the tree
// keeps it.
template <TRule Rule>
TValue* BinaryKept(const TNode& node, TFrame& frame) {
    TKeptOperand kept(node.right->evaluate(*node.right, frame));
    TValue* left = node.left->evaluate(*node.left, frame);
    TValue* value = ApplyRule<Rule>(node, left, kept.Recover(), frame);
    kept.CheckKept(value);
    return value;
}

template <TRule Rule>
TEvaluate BinaryFor(TRead left, TRead right, bool keep) {
    if (keep) {
        return &BinaryKept<Rule>;
    }
    constexpr auto L = TRead::Local;
    constexpr auto C = TRead::Constant;
    constexpr auto N = TRead::Node;
    switch (left) {
        case TRead::Local:
            return right == L ? &Binary<Rule, L, L> : right == C ? &Binary<Rule, L, C> : &Binary<Rule, L, N>;
        case TRead::Constant:
            return right == L ? &Binary<Rule, C, L> : right == C ? &Binary<Rule, C, C> : &Binary<Rule, C, N>;
        case TRead::Node:
            break;
    }
    return right == L ? &Binary<Rule, N, L> : right == C ? &Binary<Rule, N, C> : &Binary<Rule, N, N>;
}

TEvaluate BinaryFor(TRule rule, TRead left, TRead right, bool keep) {
    using enum TRule;
    switch (rule) {
        case Plus: return BinaryFor<Plus>(left, right, keep);
        case Minus: return BinaryFor<Minus>(left, right, keep);
        case Multiply: return BinaryFor<Multiply>(left, right, keep);
        case Divide: return BinaryFor<Divide>(left, right, keep);
        case Modulo: return BinaryFor<Modulo>(left, right, keep);
        case Less: return BinaryFor<Less>(left, right, keep);
        case Greater: return BinaryFor<Greater>(left, right, keep);
        case LessEqual: return BinaryFor<LessEqual>(left, right, keep);
        case GreaterEqual: return BinaryFor<GreaterEqual>(left, right, keep);
        case Equal: return BinaryFor<Equal>(left, right, keep);
        case NotEqual: return BinaryFor<NotEqual>(left, right, keep);
        case And: return BinaryFor<And>(left, right, keep);
        case Or: return BinaryFor<Or>(left, right, keep);
        case Assign: return BinaryFor<Assign>(left, right, keep);
        case Other: break;
    }
    return BinaryFor<Other>(left, right, keep);
}

TValue* ApplyLink(const TSpineLink& link, TValue* left, TValue* right, TValue& out,
                  TSymbolTable& symbols) {
    using enum TRule;
    switch (link.rule) {
        case Plus: return operator_rules::Apply<Plus>(*left, *right, out);
        case Minus: return operator_rules::Apply<Minus>(*left, *right, out);
        case Multiply: return operator_rules::Apply<Multiply>(*left, *right, out);
        case Divide: return operator_rules::Apply<Divide>(*left, *right, out);
        case Modulo: return operator_rules::Apply<Modulo>(*left, *right, out);
        case Less: return operator_rules::Apply<Less>(*left, *right, out);
        case Greater: return operator_rules::Apply<Greater>(*left, *right, out);
        case LessEqual: return operator_rules::Apply<LessEqual>(*left, *right, out);
        case GreaterEqual: return operator_rules::Apply<GreaterEqual>(*left, *right, out);
        case Equal: return operator_rules::Apply<Equal>(*left, *right, out);
        case NotEqual: return operator_rules::Apply<NotEqual>(*left, *right, out);
        case And: return operator_rules::Apply<And>(*left, *right, out);
        case Or: return operator_rules::Apply<Or>(*left, *right, out);
        case Assign: return operator_rules::Apply<Assign>(*left, *right, out);
        case Other: break;
    }
    return link.op->Apply(left, right, symbols, out);
}

// A left chain of any length (1+1+...+1) in two loops, as the tree does it:
// the right operands from the top down, then the foot, then each operator
// from the bottom up on the value below it, all into the node's result.
TValue* Spine(const TNode& node, TFrame& frame) {
    struct TSaved {
        TValue* value = nullptr;           // in place
        TValue copy;                       // a temporary's copy
        std::optional<TKeptOperand> kept;  // kept while the subtree below runs
    };
    std::vector<TSaved> saved(node.links.size());
    for (std::size_t position = 0; position < node.links.size(); ++position) {
        const TSpineLink& link = node.links[position];
        TSaved& entry = saved[position];
        TValue* value = link.right->evaluate(*link.right, frame);
        if (frame.IsTemporary(value)) {
            entry.copy = *value;
            value = &entry.copy;
        }
        entry.value = value;
        if (link.keep) {
            entry.kept.emplace(value);
        }
    }
    TValue* value = node.left->evaluate(*node.left, frame);
    TValue& out = frame.temporaries[node.place];
    for (std::size_t position = node.links.size(); position-- > 0;) {
        TSaved& entry = saved[position];
        TValue* right = entry.kept ? entry.kept->Recover() : entry.value;
        value = ApplyLink(node.links[position], value, right, out, *frame.globals);
        if (value != &out && frame.IsTemporary(value)) {
            value = Settle(node, value, frame);
        }
        if (entry.kept) {
            entry.kept->CheckKept(value);
        }
    }
    return value;
}

// new T(arguments): the steps of TOperatorNew, its initial values evaluated
// here.
TValue* New(const TNode& node, TFrame& frame) {
    std::unique_ptr<TValue> value = TOperatorNew::MakeValue(*node.right->evaluate(*node.right, frame),
                                                            *frame.globals);
    std::vector<TValue> initial;
    initial.reserve(node.arguments.size());
    for (const TNode* argument : node.arguments) {
        initial.push_back(*argument->evaluate(*argument, frame));
    }
    return TOperatorNew::Finish(std::move(value), initial, *frame.globals,
                                frame.temporaries[node.place]);
}

// Calls

[[noreturn, gnu::noinline]] void RaiseUnknownFunction(const std::string& name) {
    const std::string quoted = QuotedText(name);
    RaiseScriptErrorWithDetail("Unknown function: " + quoted,
                               "  unknown function or colour: " + quoted + "\n");
}

// The argument values, first to last, each copied at once into the row of
// places the call's arguments have.
inline std::span<TValue> EvaluateArguments(const TNode& node, TFrame& frame) {
    TValue* row = frame.temporaries + node.argumentPlace;
    for (std::size_t position = 0; position < node.arguments.size(); ++position) {
        const TNode& argument = *node.arguments[position];
        row[position] = *argument.evaluate(argument, frame);
    }
    return {row, node.arguments.size()};
}

// Built-in functions and methods take their arguments in a list; the lists
// are kept for reuse, one per call in progress on the thread.
class TArgumentList final {
public:
    explicit TArgumentList(std::span<const TValue> values) : list(Take()) {
        list.assign(values.begin(), values.end());
    }
    ~TArgumentList() { --inUse; }
    TArgumentList(const TArgumentList&) = delete;
    TArgumentList& operator=(const TArgumentList&) = delete;

    std::vector<TValue>& list;

private:
    static std::vector<TValue>& Take() {
        if (inUse == lists.size()) {
            lists.push_back(std::make_unique<std::vector<TValue>>());
        }
        return *lists[inUse++];
    }

    static thread_local std::vector<std::unique_ptr<std::vector<TValue>>> lists;
    static thread_local std::size_t inUse;
};

thread_local std::vector<std::unique_ptr<std::vector<TValue>>> TArgumentList::lists;
thread_local std::size_t TArgumentList::inUse = 0;

TValue* CallFunction(const TNode& node, TFrame& frame) {
    TSymbolTable& globals = *frame.globals;
    TErrorNote site([&globals, &node] { NoteLineOnError(globals, *node.call); });
    const std::span<TValue> arguments = EvaluateArguments(node, frame);
    TValue& result = frame.temporaries[node.place];
    // A script function hides a global one of the same name.
    if (TFunction* function = globals.GetFunction(node.id)) {
        function->Invoke(arguments, globals, result);
        site.Disarm();
        return &result;
    }
    TGlobalFunctionList* functions = globals.GetGlobalFunctions();
    bool answered = false;
    if (functions != nullptr) {
        TArgumentList list(arguments);
        TErrorNote builtIn(
            [&globals, &node] { LeaveBuiltInOnError(globals, nullptr, *node.call); });
        answered = functions->CallFunction(node.call->GetName(), list.list, &result) != 0;
        builtIn.Disarm();
    }
    if (!answered) {
        RaiseUnknownFunction(node.call->GetName());
    }
    site.Disarm();
    return &result;
}

TValue* CallMethod(const TNode& node, TFrame& frame) {
    TSymbolTable& globals = *frame.globals;
    TErrorNote site([&globals, &node] { NoteLineOnError(globals, *node.call); });
    // Objects belong to the class registry for the whole run, so the object
    // outlives the evaluation of the arguments.
    TScriptObject* target = node.left->evaluate(*node.left, frame)->GetObject();
    const std::span<TValue> arguments = EvaluateArguments(node, frame);
    TValue& result = frame.temporaries[node.place];
    TArgumentList list(arguments);
    TErrorNote builtIn(
        [&globals, target, &node] { LeaveBuiltInOnError(globals, target, *node.call); });
    const bool answered = target->InvokeMethod(node.call->GetName(), list.list, &result) != 0;
    builtIn.Disarm();
    if (!answered) {
        RaiseNamedError("Unknown method: ", node.call->GetName());
    }
    site.Disarm();
    return &result;
}

// Statements

inline void Run(const TStep& step, TFrame& frame, TStatementResult& out) {
    step.run(step, frame, out);
}

inline TValue* Evaluate(const TNode& node, TFrame& frame) {
    return node.evaluate(node, frame);
}

void RunExpression(const TStep& step, TFrame& frame, TStatementResult& out) {
    const TValue* value = Evaluate(*step.expression, frame);
    out.code = TCompletionCode::Normal;
    if (step.valueUsed) {
        out.value = *value;
    }
}

// What a declaration does (TDeclarationStatement::DeclareVariable): the
// initial value first, then the variable, then its argument list, which
// sees it.
TValue* Declare(const TDeclaration& declaration, TFrame& frame) {
    TValue& local = frame.locals[declaration.place];
    if (declaration.value != nullptr) {
        TValue initial = *declaration.initial;
        initial.Assign(*Evaluate(*declaration.value, frame));
        Bind(local, initial, declaration.id, frame);
    } else {
        Bind(local, *declaration.initial, declaration.id, frame);
    }
    if (declaration.arguments.empty()) {
        return &local;
    }
    if (local.IsObject()) {
        std::vector<TValue> values;
        values.reserve(declaration.arguments.size());
        for (const TNode* argument : declaration.arguments) {
            values.push_back(*Evaluate(*argument, frame));
        }
        local.GetObject()->Construct(values);
    } else if (declaration.arguments.size() > 1) {
        // Every argument is evaluated first, for its effects and errors.
        for (const TNode* argument : declaration.arguments) {
            Evaluate(*argument, frame);
        }
        RaiseScriptError("Too many initial-value arguments.");
    } else {
        local.Assign(*Evaluate(*declaration.arguments.front(), frame));
    }
    return &local;
}

// How a parameter takes its argument (TDeclarationStatement::DeclareArgument).
void DeclareArgument(const TDeclaration& declaration, TFrame& frame, const TValue& argument) {
    const TValueKind kind = declaration.initial->GetKind();
    if (declaration.value == nullptr && declaration.arguments.empty() &&
        argument.GetKind() == kind &&
        (kind == TValueKind::IntegerValue || kind == TValueKind::FloatingValue ||
         kind == TValueKind::StringValue)) {
        Bind(frame.locals[declaration.place], argument, declaration.id, frame);
        return;
    }
    Declare(declaration, frame)->Assign(argument);
}

void RunDeclaration(const TStep& step, TFrame& frame, TStatementResult& out) {
    const TValue* variable = Declare(step.declaration, frame);
    out.code = TCompletionCode::Normal;
    if (step.valueUsed) {
        out.value = *variable;
    }
}

// A block's statements in the scope that is open (see TBlockStatement).
inline void RunStatements(const TStep& step, TFrame& frame, TStatementResult& out) {
    if (step.statements.empty()) {
        SetNormal(out);
        return;
    }
    // The running statement's line goes to the trace when an error leaves.
    const TStep* running = nullptr;
    TSymbolTable& globals = *frame.globals;
    TErrorNote note([&globals, &running] { globals.GetTrace().NoteLine(running->line); });
    for (const TStep* statement : step.statements) {
        running = statement;
        Run(*statement, frame, out);
        if (out.code != TCompletionCode::Normal) {
            break;
        }
    }
    note.Disarm();
}

void RunBlock(const TStep& step, TFrame& frame, TStatementResult& out) {
    const TScopeEnd scope(frame, step.scopeBegin, step.scopeEnd);
    RunStatements(step, frame, out);
}

void RunIf(const TStep& step, TFrame& frame, TStatementResult& out) {
    if (Evaluate(*step.expression, frame)->IsTrue()) {
        Run(*step.first, frame, out);
    } else if (step.second != nullptr) {
        Run(*step.second, frame, out);
    } else {
        SetNormal(out);
    }
}

// One round of a loop (see the tree's loops): true when the loop goes on.
inline bool RunRound(const TNode& condition, const TStep& body, TFrame& frame,
                     TStatementResult& out) {
    TStepBudget::Take();
    if (!Evaluate(condition, frame)->IsTrue()) {
        return false;
    }
    Run(body, frame, out);
    switch (out.code) {
        case TCompletionCode::Return:
            return false;
        case TCompletionCode::Break:
            out.code = TCompletionCode::Normal;
            return false;
        default:
            out.code = TCompletionCode::Normal;
            return true;
    }
}

void RunWhile(const TStep& step, TFrame& frame, TStatementResult& out) {
    SetNormal(out);
    while (RunRound(*step.expression, *step.first, frame, out)) {
    }
}

void RunFor(const TStep& step, TFrame& frame, TStatementResult& out) {
    const TScopeEnd scope(frame, step.scopeBegin, step.scopeEnd);
    Run(*step.first, frame, out);
    SetNormal(out);
    while (RunRound(*step.expression, *step.second, frame, out)) {
        Evaluate(*step.step, frame);
    }
}

void RunBreak(const TStep&, TFrame&, TStatementResult& out) {
    out.code = TCompletionCode::Break;
    out.value.StoreInteger(0);
}

void RunContinue(const TStep&, TFrame&, TStatementResult& out) {
    out.code = TCompletionCode::Continue;
    out.value.StoreInteger(0);
}

void RunReturn(const TStep& step, TFrame& frame, TStatementResult& out) {
    if (step.expression == nullptr) {
        out.value.StoreInteger(0);
    } else {
        out.value = *Evaluate(*step.expression, frame);
    }
    out.code = TCompletionCode::Return;
}

void RunThrow(const TStep& step, TFrame& frame, TStatementResult& out) {
    if (step.expression == nullptr) {
        SetNormal(out);
        return;
    }
    RaiseScriptError(Evaluate(*step.expression, frame)->ToString());
}

void RunTry(const TStep& step, TFrame& frame, TStatementResult& out) {
    try {
        Run(*step.first, frame, out);
        return;
    } catch (const TScriptException&) {
        // As the tree's try: the error and its trace are dropped here.
        frame.globals->GetTrace().Clear();
    }
    Run(*step.second, frame, out);
    SetNormal(out);
}

// Lowering

// The function cannot have an execution form (see TExecutionForm).
struct TNotLowerable {};

class TLowering final {
public:
    explicit TLowering(TExecutionForm::TCode& code) : code(code) {}

    // The node of an expression whose result, if it makes one, goes to
    // temporary place `base`; the node may use every place above it.
    const TNode& Expression(TExpression& tree, int base);
    const TStep& Statement(TStatement& statement, bool valueUsed);
    TDeclaration Declaration(TDeclarationStatement& statement);
    // The statements of a block in the scope that is open.
    TStep& Statements(TBlockStatement& block, bool valueUsed);

    void OpenScope() { scopes.push_back(TScope{nextLocal, {}}); }
    // The locals the closing scope held: [its first place, places in use).
    std::pair<int, int> CloseScope() {
        const int begin = scopes.back().begin;
        const int end = nextLocal;
        nextLocal = begin;
        scopes.pop_back();
        return {begin, end};
    }

private:
    struct TScope {
        int begin = 0;                           // its first local's place
        std::vector<std::pair<int, int>> names;  // (id, place), oldest first
    };

    TNode& NewNode(TEvaluate evaluate) {
        TNode& node = code.nodes.emplace_back();
        node.evaluate = evaluate;
        return node;
    }
    TStep& NewStep(TRun run, const TStatement& statement) {
        TStep& step = code.steps.emplace_back();
        step.run = run;
        step.line = statement.Line();
        return step;
    }
    TNode& Result(TNode& node, int base) {
        node.place = base;
        code.temporaries = std::max(code.temporaries, base + 1);
        return node;
    }
    // The place of the newest local named id in the open scopes; -1 when
    // the name is not a local there.
    [[nodiscard]] int FindLocal(int id) const {
        for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope) {
            for (auto name = scope->names.rbegin(); name != scope->names.rend(); ++name) {
                if (name->first == id) {
                    return name->second;
                }
            }
        }
        return -1;
    }
    int DeclareLocal(int id) {
        const int place = nextLocal++;
        code.locals = std::max(code.locals, nextLocal);
        scopes.back().names.emplace_back(id, place);
        return place;
    }
    // A statement in a place where it may or may not run (a branch, a loop's
    // body, a try): one that declares into the open scope makes the
    // function's variables depend on the run.
    const TStep& Dependent(TStatement& statement, bool valueUsed) {
        if (statement.DeclaresInOpenScope()) {
            throw TNotLowerable{};
        }
        return Statement(statement, valueUsed);
    }
    const TNode& Operator(TOperatorNode& tree, int base);
    const TNode& CallNode(TFunctionCallNode& tree, int base);

    TExecutionForm::TCode& code;
    std::vector<TScope> scopes;
    int nextLocal = 0;
};

const TNode& TLowering::Expression(TExpression& tree, int base) {
    if (auto* literal = dynamic_cast<TLiteralNode*>(&tree)) {
        TNode& node = NewNode(&ReadConstant);
        node.read = TRead::Constant;
        node.constant = &literal->Value();
        return node;
    }
    if (auto* variable = dynamic_cast<TVariableNode*>(&tree)) {
        const int place = FindLocal(variable->GetId());
        if (place < 0) {
            TNode& node = NewNode(&LookUpGlobal);
            node.id = variable->GetId();
            return node;
        }
        TNode& node = NewNode(&ReadLocal);
        node.read = TRead::Local;
        node.place = place;
        return node;
    }
    if (auto* type = dynamic_cast<TTypeNameNode*>(&tree)) {
        TNode& node = NewNode(&ReadConstant);
        node.read = TRead::Constant;
        // The tree hands its value out as changeable too.
        node.constant = const_cast<TValue*>(&type->GetValue());
        return node;
    }
    if (auto* call = dynamic_cast<TFunctionCallNode*>(&tree)) {
        return CallNode(*call, base);
    }
    if (auto* op = dynamic_cast<TOperatorNode*>(&tree)) {
        return Operator(*op, base);
    }
    throw TNotLowerable{};
}

const TNode& TLowering::CallNode(TFunctionCallNode& tree, int base) {
    auto* method = dynamic_cast<TMethodCallNode*>(&tree);
    TNode& node = NewNode(method != nullptr ? &CallMethod : &CallFunction);
    node.id = tree.GetId();
    node.call = &tree;
    if (method != nullptr) {
        node.left = &Expression(const_cast<TExpression&>(method->GetObjectTree()), base + 1);
    }
    // Each argument is copied into its place at once, so each may use every
    // place past the row.
    const auto& arguments = tree.GetArguments();
    node.argumentPlace = base + 1;
    const int free = base + 1 + static_cast<int>(arguments.size());
    code.temporaries = std::max(code.temporaries, free);
    for (const std::unique_ptr<TExpression>& argument : arguments) {
        node.arguments.push_back(&Expression(*argument, free));
    }
    return Result(node, base);
}

const TNode& TLowering::Operator(TOperatorNode& tree, int base) {
    TOperator& op = const_cast<TOperator&>(tree.GetOperator());
    auto& left = const_cast<TExpression&>(*tree.GetLeft());
    auto& right = const_cast<TExpression&>(*tree.GetRight());
    if (auto* made = dynamic_cast<TOperatorNew*>(&op)) {
        TNode& node = NewNode(&New);
        node.right = &Expression(right, base + 1);
        for (const std::unique_ptr<TExpression>& argument : made->GetOperandTrees()) {
            node.arguments.push_back(&Expression(*argument, base + 1));
        }
        return Result(node, base);
    }
    // A long left chain: its links in a row, without recursion per link.
    // new makes its own node, so it ends a chain.
    std::vector<TOperatorNode*> chain{&tree};
    while (auto* below = dynamic_cast<TOperatorNode*>(
               const_cast<TExpression*>(chain.back()->GetLeft()))) {
        if (dynamic_cast<const TOperatorNew*>(&below->GetOperator()) != nullptr) {
            break;
        }
        chain.push_back(below);
    }
    constexpr std::size_t kSpineLinks = 64;
    if (chain.size() > kSpineLinks) {
        TNode& node = NewNode(&Spine);
        node.handsBack = true;
        for (TOperatorNode* link : chain) {
            TOperator& linkOp = const_cast<TOperator&>(link->GetOperator());
            const TNode& linkRight =
                Expression(const_cast<TExpression&>(*link->GetRight()), base + 1);
            node.links.push_back(TSpineLink{&linkOp, operator_rules::RuleOf(linkOp), &linkRight,
                                            link->GetLeft()->MayDisturb()});
        }
        node.left = &Expression(const_cast<TExpression&>(*chain.back()->GetLeft()), base + 1);
        return Result(node, base);
    }
    // Right first: its value must outlive the left operand's evaluation, so
    // the left one works above it.
    const TNode& rightNode = Expression(right, base + 1);
    const TNode& leftNode = Expression(left, base + 2);
    const TRule rule = operator_rules::RuleOf(op);
    // The value of a right operand that may be handed back by its operator
    // (a variable, a value made by new, a literal) is kept as the tree keeps
    // it while a left operand that may call or delete runs.
    const bool keep = left.MayDisturb() && rightNode.handsBack;
    TNode& node = NewNode(BinaryFor(rule, leftNode.read, rightNode.read, keep));
    node.left = &leftNode;
    node.right = &rightNode;
    node.op = &op;
    node.handsBack = rule == TRule::Assign || rule == TRule::Other;
    return Result(node, base);
}

TDeclaration TLowering::Declaration(TDeclarationStatement& statement) {
    TDeclaration declaration;
    declaration.id = statement.VariableId();
    declaration.initial = &statement.GetTemplate();
    // The initial value is evaluated before the variable exists; the
    // argument list after, and sees it.
    if (TExpression* value = const_cast<TExpression*>(statement.GetInitialValue())) {
        declaration.value = &Expression(*value, 0);
    }
    declaration.place = DeclareLocal(declaration.id);
    for (const std::unique_ptr<TExpression>& argument : statement.GetArguments()) {
        declaration.arguments.push_back(&Expression(*argument, 0));
    }
    return declaration;
}

TStep& TLowering::Statements(TBlockStatement& block, bool valueUsed) {
    TStep& step = NewStep(&RunBlock, block);
    const auto& statements = block.GetStatements();
    for (std::size_t position = 0; position < statements.size(); ++position) {
        // Only the last statement's value can become the block's.
        const bool last = position + 1 == statements.size();
        step.statements.push_back(&Statement(*statements[position], valueUsed && last));
    }
    return step;
}

const TStep& TLowering::Statement(TStatement& statement, bool valueUsed) {
    if (auto* block = dynamic_cast<TBlockStatement*>(&statement)) {
        OpenScope();
        TStep& step = Statements(*block, valueUsed);
        std::tie(step.scopeBegin, step.scopeEnd) = CloseScope();
        return step;
    }
    if (auto* declaration = dynamic_cast<TDeclarationStatement*>(&statement)) {
        TStep& step = NewStep(&RunDeclaration, statement);
        step.valueUsed = valueUsed;
        step.declaration = Declaration(*declaration);
        return step;
    }
    if (auto* expression = dynamic_cast<TExpressionStatement*>(&statement)) {
        TStep& step = NewStep(&RunExpression, statement);
        step.valueUsed = valueUsed;
        step.expression = &Expression(const_cast<TExpression&>(*expression->GetExpression()), 0);
        return step;
    }
    if (auto* branch = dynamic_cast<TIfStatement*>(&statement)) {
        TStep& step = NewStep(&RunIf, statement);
        step.expression = &Expression(const_cast<TExpression&>(*branch->GetCondition()), 0);
        step.first = &Dependent(const_cast<TStatement&>(*branch->GetThen()), valueUsed);
        if (branch->GetElse() != nullptr) {
            step.second = &Dependent(const_cast<TStatement&>(*branch->GetElse()), valueUsed);
        }
        return step;
    }
    if (auto* loop = dynamic_cast<TWhileStatement*>(&statement)) {
        TStep& step = NewStep(&RunWhile, statement);
        step.expression = &Expression(const_cast<TExpression&>(*loop->GetCondition()), 0);
        step.first = &Dependent(const_cast<TStatement&>(*loop->GetBody()), valueUsed);
        return step;
    }
    if (auto* loop = dynamic_cast<TForStatement*>(&statement)) {
        TStep& step = NewStep(&RunFor, statement);
        OpenScope();
        // The first clause runs once, in the loop's own scope.
        step.first = &Statement(const_cast<TStatement&>(*loop->GetInitial()), false);
        step.expression = &Expression(const_cast<TExpression&>(*loop->GetCondition()), 0);
        step.step = &Expression(const_cast<TExpression&>(*loop->GetStep()), 0);
        step.second = &Dependent(const_cast<TStatement&>(*loop->GetBody()), valueUsed);
        std::tie(step.scopeBegin, step.scopeEnd) = CloseScope();
        return step;
    }
    if (dynamic_cast<TBreakStatement*>(&statement) != nullptr) {
        return NewStep(&RunBreak, statement);
    }
    if (dynamic_cast<TContinueStatement*>(&statement) != nullptr) {
        return NewStep(&RunContinue, statement);
    }
    if (auto* exit = dynamic_cast<TReturnStatement*>(&statement)) {
        TStep& step = NewStep(&RunReturn, statement);
        if (exit->GetExpression() != nullptr) {
            step.expression = &Expression(const_cast<TExpression&>(*exit->GetExpression()), 0);
        }
        return step;
    }
    if (auto* raise = dynamic_cast<TThrowStatement*>(&statement)) {
        TStep& step = NewStep(&RunThrow, statement);
        if (raise->GetExpression() != nullptr) {
            step.expression = &Expression(const_cast<TExpression&>(*raise->GetExpression()), 0);
        }
        return step;
    }
    if (auto* attempt = dynamic_cast<TTryStatement*>(&statement)) {
        TStep& step = NewStep(&RunTry, statement);
        step.first = &Dependent(const_cast<TStatement&>(*attempt->GetTry()), valueUsed);
        step.second = &Dependent(const_cast<TStatement&>(*attempt->GetCatch()), false);
        return step;
    }
    throw TNotLowerable{};
}

}  // namespace

// TExecutionForm

TExecutionForm::TExecutionForm(std::unique_ptr<TCode> code) : code(std::move(code)) {}

TExecutionForm::~TExecutionForm() = default;

std::unique_ptr<TExecutionForm> TExecutionForm::Lower(
    const std::vector<std::unique_ptr<TDeclarationStatement>>& parameters, TStatement& body) {
    auto code = std::make_unique<TCode>();
    try {
        TLowering lowering(*code);
        // The parameters and, for a block, the body's own statements share
        // the call's scope.
        lowering.OpenScope();
        for (const std::unique_ptr<TDeclarationStatement>& parameter : parameters) {
            code->parameters.push_back(lowering.Declaration(*parameter));
        }
        if (auto* block = dynamic_cast<TBlockStatement*>(&body)) {
            code->body = &lowering.Statements(*block, true);
            code->bodyInCallScope = true;
        } else {
            code->body = &lowering.Statement(body, true);
        }
        code->callScopeEnd = lowering.CloseScope().second;
    } catch (const TNotLowerable&) {
        return nullptr;
    }
    return std::unique_ptr<TExecutionForm>(new TExecutionForm(std::move(code)));
}

TExecutionForm::TActivation::TActivation(const TExecutionForm& form, TSymbolTable& globals)
    : frames(globals.GetFrames()), globals(globals) {
    if (globals.CallsInProgress() >= TCallEnvironment::MaxDepth) {
        RaiseScriptError("Function calls are too deeply nested.");
    }
    values = frames.Push(static_cast<std::size_t>(form.code->locals + form.code->temporaries),
                         mark);
}

TExecutionForm::TActivation::~TActivation() {
    frames.Pop(mark);
}

void TExecutionForm::Run(TActivation& activation, std::span<const TValue> arguments,
                         TStatementResult& end) const {
    TValue* temporaries = activation.values + code->locals;
    TFrame frame{activation.values, temporaries, temporaries + code->temporaries,
                 &activation.globals};
    const TScopeEnd scope(frame, 0, code->callScopeEnd);
    for (std::size_t position = 0; position < code->parameters.size(); ++position) {
        if (position < arguments.size()) {
            DeclareArgument(code->parameters[position], frame, arguments[position]);
        } else {
            (void)Declare(code->parameters[position], frame);
        }
    }
    if (code->bodyInCallScope) {
        RunStatements(*code->body, frame, end);
    } else {
        ::Run(*code->body, frame, end);
    }
}
