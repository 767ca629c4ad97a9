#include "workspace/TLaneProgram.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/Truncate.h"
#include "script/core/OperatorRules.h"
#include "script/core/TExpression.h"
#include "script/core/TFunction.h"
#include "script/core/TMemoryBudget.h"
#include "script/core/TOperator.h"
#include "script/core/TSymbolTable.h"
#include "script/core/TValue.h"
#include "script/core/Wrap.h"
#include "script/front/TScriptFunction.h"
#include "script/objects/Math.h"
#include "script/statements/TBlockStatement.h"
#include "script/statements/TControlStatements.h"
#include "script/statements/TDeclarationStatement.h"
#include "script/statements/TExpressionStatement.h"
#include "texture/TPigment.h"
#include "texture/TVector3.h"
#include "workspace/TMyMathObject.h"

namespace pelmar {

namespace {

using operator_rules::TRule;

// The kinds of value the lanes hold. Integers are kept in the lanes as the
// floating values equal to them: exact, and read back exactly.
enum class TKind : std::uint8_t { Int, Float };

enum class TNodeOp : std::uint8_t {
    Constant,    // a literal: its register is filled when the runner is made
    Variable,    // a parameter or local: its register is the variable
    Global,      // a global, read once when the runner is made
    Arithmetic,  // + - * / % (rule) of a and b
    Compare,     // < > <= >= == != (rule) of a and b: 1 or 0
    Logic,       // && || (rule) of a and b, both evaluated: 1 or 0
    Negate,      // - a
    Not,         // ! a: 1 or 0
    Math,        // a Math function of a (and b)
    Noise,       // noise(a, b, c)
    Turbulence,  // turbulence_sum(a, b, c)
    Call,        // a script function, inlined: its arguments
};

enum class TStepOp : std::uint8_t {
    Assign,    // a variable := the node's value, converted to the variable's kind
    Evaluate,  // the node, for its errors
    Block,     // the steps in order
    If,        // the node decides which points the then and else steps run on
    Return,    // the function's value := the node's (integer 0 without), for the points here
};

constexpr std::uint32_t kNone = ~std::uint32_t{0};

// The most calls of script functions one point may take, inlined: far more
// than a pattern needs, and a bound on what a row costs.
constexpr std::size_t kMaxCalls = 10000;

}  // namespace

struct TLaneProgram::TCode {
    struct TNode {
        TNodeOp op = TNodeOp::Constant;
        TKind kind = TKind::Float;
        TRule rule = TRule::Other;
        std::uint32_t out = 0;            // the register of its value
        std::vector<std::uint32_t> args;  // the nodes of its operands or arguments
        TKind argumentKinds[2]{};         // Arithmetic, Compare: the kinds of a and b
        TMathOnNumbers math = nullptr;    // Math
        std::uint32_t function = kNone;   // Call: the function
    };
    struct TStep {
        TStepOp op = TStepOp::Evaluate;
        std::uint32_t node = kNone;        // its value or condition; kNone for a bare return
        std::uint32_t target = 0;          // Assign: the variable's register
        TKind targetKind = TKind::Float;   // Assign: the variable's kind
        std::vector<std::uint32_t> steps;  // Block: its steps; If: then, else (kNone: none)
        // If: the first of its two masks (then, else); Block: its mask (the
        // points it was given that have not returned); Return: the
        // function's alive mask.
        std::uint32_t masks = 0;
    };
    struct TFunctionCode {
        std::vector<std::uint32_t> parameters;  // registers
        std::vector<TKind> parameterKinds;
        TKind returnKind = TKind::Float;
        std::uint32_t body = 0;    // step
        std::uint32_t result = 0;  // register of the value
        std::uint32_t alive = 0;   // mask of the points it has not returned for
    };
    struct TConstant {
        std::uint32_t reg;
        double value;
    };
    struct TGlobal {
        std::uint32_t reg;
        int id;
        TKind kind;
    };

    std::vector<TNode> nodes;
    std::vector<TStep> steps;
    std::vector<TFunctionCode> functions;  // callees before their callers
    std::uint32_t entry = 0;               // the pattern function
    std::vector<TConstant> constants;
    std::vector<TGlobal> globals;
    std::uint32_t registers = 0;
    std::uint32_t masks = 0;
};

namespace {

using TCode = TLaneProgram::TCode;

// The function's body does what the lanes do not.
struct TNotCompiled {};

[[nodiscard]] std::optional<TKind> KindOf(const TValue& value) {
    switch (value.GetKind()) {
        case TValueKind::IntegerValue:
            return TKind::Int;
        case TValueKind::FloatingValue:
            return TKind::Float;
        default:
            return std::nullopt;
    }
}

[[nodiscard]] TKind Require(std::optional<TKind> kind) {
    if (!kind) {
        throw TNotCompiled{};
    }
    return *kind;
}

// Compiles one pattern function and the functions it calls.
class TCompiler final {
public:
    TCompiler(const TSymbolTable& run, TCode& code) : run_(run), code_(code) {}

    // The function's index in code.functions; compiled once.
    std::uint32_t Function(const TFunction& function) {
        if (const auto found = compiled_.find(&function); found != compiled_.end()) {
            if (found->second == kNone) {
                throw TNotCompiled{};  // recursion: no bound on the calls
            }
            return found->second;
        }
        const auto* script = dynamic_cast<const TScriptFunction*>(&function);
        if (script == nullptr || script->Body() == nullptr ||
            function.ReturnTemplate() == nullptr) {
            throw TNotCompiled{};
        }
        compiled_[&function] = kNone;
        TCode::TFunctionCode made;
        made.returnKind = Require(KindOf(*function.ReturnTemplate()));
        made.result = Register();
        made.alive = Mask();
        // The function sees its parameters and its own locals only.
        std::vector<std::map<int, TLocal>> outer = std::exchange(scopes_, {{}});
        for (const std::unique_ptr<TDeclarationStatement>& parameter : script->Parameters()) {
            if (parameter->GetInitialValue() != nullptr || !parameter->GetArguments().empty()) {
                throw TNotCompiled{};
            }
            const TKind kind = Require(KindOf(parameter->GetTemplate()));
            const std::uint32_t reg = Register();
            made.parameters.push_back(reg);
            made.parameterKinds.push_back(kind);
            scopes_.back()[parameter->VariableId()] = TLocal{reg, kind};
        }
        functions_.push_back(TCompiling{made.result, made.returnKind, made.alive, 0});
        made.body = Statement(*script->Body());
        callsOf_[&function] = functions_.back().calls;
        functions_.pop_back();
        scopes_ = std::move(outer);
        const auto index = static_cast<std::uint32_t>(code_.functions.size());
        code_.functions.push_back(std::move(made));
        compiled_[&function] = index;
        return index;
    }

private:
    struct TLocal {
        std::uint32_t reg;
        TKind kind;
    };
    // What the returns of a function being compiled write, and the calls
    // one call of it makes so far (inlined calls included).
    struct TCompiling {
        std::uint32_t result;
        TKind returnKind;
        std::uint32_t alive;
        std::size_t calls;
    };

    std::uint32_t Register() { return code_.registers++; }
    std::uint32_t Mask() { return code_.masks++; }

    std::uint32_t AddNode(TCode::TNode node) {
        code_.nodes.push_back(std::move(node));
        return static_cast<std::uint32_t>(code_.nodes.size() - 1);
    }
    std::uint32_t AddStep(TCode::TStep step) {
        code_.steps.push_back(std::move(step));
        return static_cast<std::uint32_t>(code_.steps.size() - 1);
    }

    [[nodiscard]] const TLocal* FindLocal(int id) const {
        for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope) {
            if (const auto found = scope->find(id); found != scope->end()) {
                return &found->second;
            }
        }
        return nullptr;
    }

    std::uint32_t Constant(TKind kind, double value) {
        const std::uint32_t reg = Register();
        code_.constants.push_back(TCode::TConstant{reg, value});
        TCode::TNode node;
        node.op = TNodeOp::Constant;
        node.kind = kind;
        node.out = reg;
        return AddNode(std::move(node));
    }

    std::uint32_t Expression(const TExpression& tree) {
        if (const auto* literal = dynamic_cast<const TLiteralNode*>(&tree)) {
            const TValue& value = literal->GetValue();
            const TKind kind = Require(KindOf(value));
            return Constant(kind, kind == TKind::Int ? static_cast<double>(value.GetInteger())
                                                     : value.GetFloating());
        }
        if (const auto* variable = dynamic_cast<const TVariableNode*>(&tree)) {
            return Variable(variable->GetId());
        }
        if (const auto* op = dynamic_cast<const TOperatorNode*>(&tree)) {
            return Operator(*op);
        }
        if (const auto* call = dynamic_cast<const TFunctionCallNode*>(&tree)) {
            if (dynamic_cast<const TMethodCallNode*>(call) != nullptr) {
                throw TNotCompiled{};
            }
            return Call(*call);
        }
        throw TNotCompiled{};
    }

    std::uint32_t Variable(int id) {
        TCode::TNode node;
        if (const TLocal* local = FindLocal(id)) {
            node.op = TNodeOp::Variable;
            node.kind = local->kind;
            node.out = local->reg;
            return AddNode(std::move(node));
        }
        const TValue* global = run_.LookupVariable(id);
        if (global == nullptr) {
            throw TNotCompiled{};
        }
        node.op = TNodeOp::Global;
        node.kind = Require(KindOf(*global));
        node.out = Register();
        code_.globals.push_back(TCode::TGlobal{node.out, id, node.kind});
        return AddNode(std::move(node));
    }

    std::uint32_t Operator(const TOperatorNode& tree) {
        const TOperator& op = tree.GetOperator();
        if (tree.IsPrefix()) {
            const std::uint32_t operand = Expression(*tree.GetRight());
            if (dynamic_cast<const TOperatorUnaryPlus*>(&op) != nullptr) {
                return operand;  // a copy of the same number
            }
            TCode::TNode node;
            node.args = {operand};
            node.out = Register();
            if (dynamic_cast<const TOperatorUnaryMinus*>(&op) != nullptr) {
                node.op = TNodeOp::Negate;
                node.kind = code_.nodes[operand].kind;
            } else if (dynamic_cast<const TOperatorNot*>(&op) != nullptr) {
                node.op = TNodeOp::Not;
                node.kind = TKind::Int;
            } else {
                throw TNotCompiled{};
            }
            return AddNode(std::move(node));
        }
        const TRule rule = op.Rule();
        switch (rule) {
            case TRule::Plus:
            case TRule::Minus:
            case TRule::Multiply:
            case TRule::Divide:
            case TRule::Modulo:
            case TRule::Less:
            case TRule::Greater:
            case TRule::LessEqual:
            case TRule::GreaterEqual:
            case TRule::Equal:
            case TRule::NotEqual:
            case TRule::And:
            case TRule::Or:
                break;
            default:
                throw TNotCompiled{};
        }
        const std::uint32_t left = Expression(*tree.GetLeft());
        const std::uint32_t right = Expression(*tree.GetRight());
        return Binary(rule, left, right);
    }

    std::uint32_t Binary(TRule rule, std::uint32_t left, std::uint32_t right) {
        TCode::TNode node;
        node.rule = rule;
        node.args = {left, right};
        node.argumentKinds[0] = code_.nodes[left].kind;
        node.argumentKinds[1] = code_.nodes[right].kind;
        const bool integers =
            node.argumentKinds[0] == TKind::Int && node.argumentKinds[1] == TKind::Int;
        node.out = Register();
        switch (rule) {
            case TRule::Modulo:
                if (!integers) {
                    throw TNotCompiled{};  // "integer value is expected."
                }
                [[fallthrough]];
            case TRule::Plus:
            case TRule::Minus:
            case TRule::Multiply:
            case TRule::Divide:
                node.op = TNodeOp::Arithmetic;
                node.kind = integers ? TKind::Int : TKind::Float;
                break;
            case TRule::And:
            case TRule::Or:
                node.op = TNodeOp::Logic;
                node.kind = TKind::Int;
                break;
            default:
                node.op = TNodeOp::Compare;
                node.kind = TKind::Int;
                break;
        }
        return AddNode(std::move(node));
    }

    std::uint32_t Call(const TFunctionCallNode& call) {
        std::vector<std::uint32_t> args;
        for (const std::unique_ptr<TExpression>& argument : call.GetArguments()) {
            args.push_back(Expression(*argument));
        }
        TCode::TNode node;
        node.args = args;
        node.out = Register();
        // A script function hides a built-in of the same name.
        if (const TFunction* function = run_.GetFunction(call.GetId())) {
            const std::uint32_t index = Function(*function);
            const TCode::TFunctionCode& callee = code_.functions[index];
            if (callee.parameters.size() != args.size()) {
                throw TNotCompiled{};
            }
            std::size_t& calls = functions_.back().calls;
            calls += 1 + callsOf_[function];
            if (calls > kMaxCalls) {
                throw TNotCompiled{};
            }
            node.op = TNodeOp::Call;
            node.function = index;
            node.kind = callee.returnKind;
            return AddNode(std::move(node));
        }
        const std::string& name = call.GetName();
        if (name == "noise" || name == "turbulence_sum") {
            if (args.size() != 3) {
                throw TNotCompiled{};
            }
            node.op = name == "noise" ? TNodeOp::Noise : TNodeOp::Turbulence;
            node.kind = TKind::Float;
            return AddNode(std::move(node));
        }
        std::size_t count = 0;
        const TMathOnNumbers math = FindMathOnNumbers(name, count);
        if (math == nullptr || count != args.size()) {
            throw TNotCompiled{};
        }
        node.op = TNodeOp::Math;
        node.kind = TKind::Float;
        node.math = math;
        return AddNode(std::move(node));
    }

    // An assignment's target: a variable of the function.
    const TLocal& Target(const TExpression& tree) {
        const auto* variable = dynamic_cast<const TVariableNode*>(&tree);
        const TLocal* local = variable != nullptr ? FindLocal(variable->GetId()) : nullptr;
        if (local == nullptr) {
            throw TNotCompiled{};  // a global: the rule's error
        }
        return *local;
    }

    std::uint32_t Assign(const TLocal& target, std::uint32_t value) {
        TCode::TStep step;
        step.op = TStepOp::Assign;
        step.node = value;
        step.target = target.reg;
        step.targetKind = target.kind;
        return AddStep(std::move(step));
    }

    // An expression statement: an assignment to a variable of the function
    // (=, the compound ones, ++ and --), or any other expression.
    std::uint32_t ExpressionStep(const TExpression& tree) {
        if (const auto* node = dynamic_cast<const TOperatorNode*>(&tree)) {
            const TOperator& op = node->GetOperator();
            TRule compound = TRule::Other;
            if (node->IsPrefix()) {
                if (dynamic_cast<const TOperatorIncrement*>(&op) != nullptr) {
                    compound = TRule::Plus;
                } else if (dynamic_cast<const TOperatorDecrement*>(&op) != nullptr) {
                    compound = TRule::Minus;
                }
                if (compound != TRule::Other) {
                    const TLocal& target = Target(*node->GetRight());
                    return Assign(target, Binary(compound, Variable(IdOf(*node->GetRight())),
                                                 Constant(TKind::Int, 1.0)));
                }
            } else if (op.Rule() == TRule::Assign) {
                const TLocal& target = Target(*node->GetLeft());
                return Assign(target, Expression(*node->GetRight()));
            } else if (dynamic_cast<const TOperatorPlusAssign*>(&op) != nullptr) {
                compound = TRule::Plus;
            } else if (dynamic_cast<const TOperatorMinusAssign*>(&op) != nullptr) {
                compound = TRule::Minus;
            } else if (dynamic_cast<const TOperatorMultiplyAssign*>(&op) != nullptr) {
                compound = TRule::Multiply;
            } else if (dynamic_cast<const TOperatorDivideAssign*>(&op) != nullptr) {
                compound = TRule::Divide;
            }
            if (compound != TRule::Other) {
                const TLocal& target = Target(*node->GetLeft());
                const std::uint32_t value = Expression(*node->GetRight());
                return Assign(target, Binary(compound, Variable(IdOf(*node->GetLeft())), value));
            }
            if (dynamic_cast<const TAssignmentOperator*>(&op) != nullptr) {
                throw TNotCompiled{};
            }
        }
        TCode::TStep step;
        step.op = TStepOp::Evaluate;
        step.node = Expression(tree);
        return AddStep(std::move(step));
    }

    static int IdOf(const TExpression& tree) {
        return dynamic_cast<const TVariableNode&>(tree).GetId();
    }

    std::uint32_t Statement(const TStatement& statement) {
        if (const auto* block = dynamic_cast<const TBlockStatement*>(&statement)) {
            scopes_.emplace_back();
            TCode::TStep step;
            step.op = TStepOp::Block;
            step.masks = Mask();
            for (const std::unique_ptr<TStatement>& inner : block->GetStatements()) {
                step.steps.push_back(Statement(*inner));
            }
            scopes_.pop_back();
            return AddStep(std::move(step));
        }
        if (const auto* declaration = dynamic_cast<const TDeclarationStatement*>(&statement)) {
            if (!declaration->GetArguments().empty()) {
                throw TNotCompiled{};
            }
            const TValue& initial = declaration->GetTemplate();
            const TKind kind = Require(KindOf(initial));
            // The initial value is read before the variable exists.
            const std::uint32_t value =
                declaration->GetInitialValue() != nullptr
                    ? Expression(*declaration->GetInitialValue())
                    : Constant(kind, kind == TKind::Int ? static_cast<double>(initial.GetInteger())
                                                        : initial.GetFloating());
            const TLocal local{Register(), kind};
            scopes_.back()[declaration->VariableId()] = local;
            return Assign(local, value);
        }
        if (const auto* expression = dynamic_cast<const TExpressionStatement*>(&statement)) {
            return ExpressionStep(*expression->GetExpression());
        }
        if (const auto* branch = dynamic_cast<const TIfStatement*>(&statement)) {
            TCode::TStep step;
            step.op = TStepOp::If;
            step.node = Expression(*branch->GetCondition());
            step.masks = Mask();
            (void)Mask();
            step.steps = {Branch(*branch->GetThen()),
                          branch->GetElse() != nullptr ? Branch(*branch->GetElse()) : kNone};
            return AddStep(std::move(step));
        }
        if (const auto* done = dynamic_cast<const TReturnStatement*>(&statement)) {
            TCode::TStep step;
            step.op = TStepOp::Return;
            step.node = done->GetExpression() != nullptr ? Expression(*done->GetExpression())
                                                         : Constant(TKind::Int, 0.0);
            step.target = functions_.back().result;
            step.targetKind = functions_.back().returnKind;
            step.masks = functions_.back().alive;
            return AddStep(std::move(step));
        }
        throw TNotCompiled{};
    }

    // A branch of an if: a declaration alone would outlive it (its variable
    // is the if's own only when the branch runs), which the lanes do not do.
    std::uint32_t Branch(const TStatement& statement) {
        if (dynamic_cast<const TDeclarationStatement*>(&statement) != nullptr) {
            throw TNotCompiled{};
        }
        scopes_.emplace_back();
        const std::uint32_t step = Statement(statement);
        scopes_.pop_back();
        return step;
    }

    const TSymbolTable& run_;
    TCode& code_;
    std::vector<std::map<int, TLocal>> scopes_;           // innermost last
    std::vector<TCompiling> functions_;                   // the functions being compiled
    std::map<const TFunction*, std::uint32_t> compiled_;  // kNone while being compiled
    std::map<const TFunction*, std::size_t> callsOf_;     // calls one call of each makes
};

}  // namespace

TLaneProgram::TLaneProgram(std::unique_ptr<TCode> code) : code_(std::move(code)) {}

TLaneProgram::~TLaneProgram() = default;

std::unique_ptr<TLaneProgram> TLaneProgram::Compile(const TFunction& function,
                                                    const TSymbolTable& run) {
    auto code = std::make_unique<TCode>();
    try {
        TCompiler compiler(run, *code);
        code->entry = compiler.Function(function);
    } catch (const TNotCompiled&) {
        return nullptr;
    }
    return std::unique_ptr<TLaneProgram>(new TLaneProgram(std::move(code)));
}

// The runner's lanes: a register of kLanes values per register of the code,
// a mask of kLanes bytes per mask. Each thread writes its own: aligned to a
// cache line, so that two runners made one after the other share none.
struct alignas(64) TLaneProgram::TRunner::TState {
    const TCode& code;
    const TPatternState& pattern;
    std::vector<double> registers;
    std::vector<std::uint8_t> masks;
    std::size_t count = 0;  // points of the row being run

    // The point failed, or needs its call.
    struct TLeave {};

    TState(const TCode& code, const TPatternState& pattern)
        : code(code),
          pattern(pattern),
          registers(static_cast<std::size_t>(code.registers) * kLanes, 0.0),
          masks(static_cast<std::size_t>(code.masks) * kLanes, 0) {}

    double* Reg(std::uint32_t reg) { return registers.data() + std::size_t{reg} * kLanes; }
    std::uint8_t* Mask(std::uint32_t mask) { return masks.data() + std::size_t{mask} * kLanes; }

    static std::int32_t I(double value) { return static_cast<std::int32_t>(value); }
    // IsTrue of a value of the kind: a floating value is true when its
    // truncation is not 0.
    static bool Truth(TKind kind, double value) {
        return kind == TKind::Int ? value != 0.0 : TruncateToInt32(value) != 0;
    }
    // value, of the kind from, assigned to a variable of the kind to.
    static double Convert(TKind from, TKind to, double value) {
        return from == TKind::Float && to == TKind::Int
                   ? static_cast<double>(TruncateToInt32(value))
                   : value;
    }

    void Evaluate(std::uint32_t index, const std::uint8_t* mask) {
        const TCode::TNode& node = code.nodes[index];
        switch (node.op) {
            case TNodeOp::Constant:
            case TNodeOp::Variable:
            case TNodeOp::Global:
                return;
            default:
                break;
        }
        for (const std::uint32_t arg : node.args) {
            Evaluate(arg, mask);
        }
        double* out = Reg(node.out);
        const double* a = node.args.empty() ? nullptr : Reg(code.nodes[node.args[0]].out);
        const double* b = node.args.size() < 2 ? nullptr : Reg(code.nodes[node.args[1]].out);
        switch (node.op) {
            case TNodeOp::Arithmetic:
                Arithmetic(node, a, b, out, mask);
                return;
            case TNodeOp::Compare:
                Compare(node, a, b, out);
                return;
            case TNodeOp::Logic: {
                const TKind ka = code.nodes[node.args[0]].kind;
                const TKind kb = code.nodes[node.args[1]].kind;
                const bool both = node.rule == TRule::And;
                for (std::size_t i = 0; i < count; ++i) {
                    const bool x = Truth(ka, a[i]);
                    const bool y = Truth(kb, b[i]);
                    out[i] = (both ? x && y : x || y) ? 1.0 : 0.0;
                }
                return;
            }
            case TNodeOp::Negate:
                if (node.kind == TKind::Int) {
                    for (std::size_t i = 0; i < count; ++i) {
                        out[i] = WrapSubtract(0, I(a[i]));
                    }
                } else {
                    for (std::size_t i = 0; i < count; ++i) {
                        out[i] = 0.0 - a[i];
                    }
                }
                return;
            case TNodeOp::Not: {
                const TKind ka = code.nodes[node.args[0]].kind;
                for (std::size_t i = 0; i < count; ++i) {
                    out[i] = Truth(ka, a[i]) ? 0.0 : 1.0;
                }
                return;
            }
            case TNodeOp::Math:
                for (std::size_t i = 0; i < count; ++i) {
                    out[i] = mask[i] != 0
                                 ? node.math(a != nullptr ? a[i] : 0.0, b != nullptr ? b[i] : 0.0)
                                 : 0.0;
                }
                return;
            case TNodeOp::Noise:
            case TNodeOp::Turbulence: {
                const double* c = Reg(code.nodes[node.args[2]].out);
                const bool noise = node.op == TNodeOp::Noise;
                for (std::size_t i = 0; i < count; ++i) {
                    if (mask[i] == 0) {
                        out[i] = 0.0;
                        continue;
                    }
                    const TVector3 q{a[i], b[i], c[i]};
                    out[i] = noise ? PatternNoise(q, pattern) : PatternTurbulence(q, pattern);
                }
                return;
            }
            case TNodeOp::Call:
                Call(node, out, mask);
                return;
            default:
                return;
        }
    }

    void Arithmetic(const TCode::TNode& node, const double* a, const double* b, double* out,
                    const std::uint8_t* mask) {
        using namespace operator_rules;
        if (node.kind == TKind::Int) {
            switch (node.rule) {
                case TRule::Plus:
                    for (std::size_t i = 0; i < count; ++i) {
                        out[i] = TArithmetic<TRule::Plus>::Integers(I(a[i]), I(b[i]));
                    }
                    return;
                case TRule::Minus:
                    for (std::size_t i = 0; i < count; ++i) {
                        out[i] = TArithmetic<TRule::Minus>::Integers(I(a[i]), I(b[i]));
                    }
                    return;
                case TRule::Multiply:
                    for (std::size_t i = 0; i < count; ++i) {
                        out[i] = TArithmetic<TRule::Multiply>::Integers(I(a[i]), I(b[i]));
                    }
                    return;
                default: {
                    // / and %: 0 is an error and -1 a case of its own: the
                    // calls do those.
                    const bool divide = node.rule == TRule::Divide;
                    for (std::size_t i = 0; i < count; ++i) {
                        if (mask[i] == 0) {
                            out[i] = 0.0;
                            continue;
                        }
                        const std::int32_t y = I(b[i]);
                        if (y == 0 || y == -1) {
                            throw TLeave{};
                        }
                        out[i] = divide ? I(a[i]) / y : I(a[i]) % y;
                    }
                    return;
                }
            }
        }
        switch (node.rule) {
            case TRule::Plus:
                for (std::size_t i = 0; i < count; ++i) {
                    out[i] = TArithmetic<TRule::Plus>::Floating(a[i], b[i]);
                }
                return;
            case TRule::Minus:
                for (std::size_t i = 0; i < count; ++i) {
                    out[i] = TArithmetic<TRule::Minus>::Floating(a[i], b[i]);
                }
                return;
            case TRule::Multiply:
                for (std::size_t i = 0; i < count; ++i) {
                    out[i] = TArithmetic<TRule::Multiply>::Floating(a[i], b[i]);
                }
                return;
            default:
                for (std::size_t i = 0; i < count; ++i) {
                    if (mask[i] != 0 && b[i] == 0.0) {
                        throw TLeave{};  // "divide by zero."
                    }
                    out[i] = TArithmetic<TRule::Divide>::Floating(a[i], b[i]);
                }
                return;
        }
    }

    void Compare(const TCode::TNode& node, const double* a, const double* b, double* out) const {
        using operator_rules::Holds;
        using operator_rules::TOrder;
        const auto each = [&](auto holds) {
            for (std::size_t i = 0; i < count; ++i) {
                out[i] = holds(a[i], b[i]) ? 1.0 : 0.0;
            }
        };
        // Integers are compared as the floating values equal to them, which
        // gives the same answers.
        switch (node.rule) {
            case TRule::Less:
                each([](double x, double y) { return Holds<TOrder::Less>(x, y); });
                return;
            case TRule::Greater:
                each([](double x, double y) { return Holds<TOrder::Greater>(x, y); });
                return;
            case TRule::LessEqual:
                each([](double x, double y) { return Holds<TOrder::LessEqual>(x, y); });
                return;
            case TRule::GreaterEqual:
                each([](double x, double y) { return Holds<TOrder::GreaterEqual>(x, y); });
                return;
            case TRule::Equal:
                each([](double x, double y) { return x == y; });
                return;
            default:
                each([](double x, double y) { return x != y; });
                return;
        }
    }

    void Call(const TCode::TNode& node, double* out, const std::uint8_t* mask) {
        const TCode::TFunctionCode& function = code.functions[node.function];
        for (std::size_t k = 0; k < node.args.size(); ++k) {
            const TCode::TNode& arg = code.nodes[node.args[k]];
            const double* from = Reg(arg.out);
            double* to = Reg(function.parameters[k]);
            for (std::size_t i = 0; i < count; ++i) {
                to[i] = Convert(arg.kind, function.parameterKinds[k], from[i]);
            }
        }
        Run(function, mask);
        std::memcpy(out, Reg(function.result), count * sizeof(double));
    }

    // The function on the points of mask; its value in its result register.
    void Run(const TCode::TFunctionCode& function, const std::uint8_t* mask) {
        std::uint8_t* alive = Mask(function.alive);
        std::memcpy(alive, mask, count);
        Step(function.body, mask, alive);
        // A point that reached the end without return: its call knows what
        // it gives.
        for (std::size_t i = 0; i < count; ++i) {
            if (alive[i] != 0) {
                throw TLeave{};
            }
        }
    }

    // The step on the points of mask, all of them alive (not returned from
    // the function whose alive mask is alive).
    void Step(std::uint32_t index, const std::uint8_t* mask, const std::uint8_t* alive) {
        const TCode::TStep& step = code.steps[index];
        switch (step.op) {
            case TStepOp::Block: {
                // A return in one step leaves its points out of the next.
                std::uint8_t* running = Mask(step.masks);
                for (const std::uint32_t inner : step.steps) {
                    bool any = false;
                    for (std::size_t i = 0; i < count; ++i) {
                        running[i] = mask[i] & alive[i];
                        any = any || running[i] != 0;
                    }
                    if (!any) {
                        return;
                    }
                    Step(inner, running, alive);
                }
                return;
            }
            case TStepOp::Assign: {
                Evaluate(step.node, mask);
                const TCode::TNode& value = code.nodes[step.node];
                const double* from = Reg(value.out);
                double* to = Reg(step.target);
                for (std::size_t i = 0; i < count; ++i) {
                    if (mask[i] != 0) {
                        to[i] = Convert(value.kind, step.targetKind, from[i]);
                    }
                }
                return;
            }
            case TStepOp::Evaluate:
                Evaluate(step.node, mask);
                return;
            case TStepOp::If: {
                Evaluate(step.node, mask);
                const TCode::TNode& condition = code.nodes[step.node];
                const double* truth = Reg(condition.out);
                std::uint8_t* then = Mask(step.masks);
                std::uint8_t* otherwise = Mask(step.masks + 1);
                bool anyThen = false;
                bool anyElse = false;
                for (std::size_t i = 0; i < count; ++i) {
                    const bool yes = Truth(condition.kind, truth[i]);
                    then[i] = mask[i] != 0 && yes ? 1 : 0;
                    otherwise[i] = mask[i] != 0 && !yes ? 1 : 0;
                    anyThen = anyThen || then[i] != 0;
                    anyElse = anyElse || otherwise[i] != 0;
                }
                if (anyThen) {
                    Step(step.steps[0], then, alive);
                }
                if (anyElse && step.steps[1] != kNone) {
                    Step(step.steps[1], otherwise, alive);
                }
                return;
            }
            case TStepOp::Return: {
                Evaluate(step.node, mask);
                const TCode::TNode& value = code.nodes[step.node];
                const double* from = Reg(value.out);
                double* to = Reg(step.target);
                std::uint8_t* alive = Mask(step.masks);
                for (std::size_t i = 0; i < count; ++i) {
                    if (mask[i] != 0) {
                        to[i] = Convert(value.kind, step.targetKind, from[i]);
                        alive[i] = 0;
                    }
                }
                // The points that returned take no part in what follows:
                // the enclosing blocks leave them out.
                return;
            }
        }
    }
};

namespace {

// The memory of a runner's lanes (its registers and masks), as the memory
// budget counts it.
std::size_t LaneBytes(const TCode& code) {
    return (static_cast<std::size_t>(code.registers) * sizeof(double) +
            static_cast<std::size_t>(code.masks)) *
           TLaneProgram::kLanes;
}

}  // namespace

TLaneProgram::TRunner::TRunner(const TLaneProgram& program, const TSymbolTable& globals,
                               const TPatternState& pattern) {
    const TCode& code = *program.code_;
    // Each thread drawing the function has lanes of its own: charged to the
    // memory budget before they are made.
    TMemoryBudget::Charge(LaneBytes(code));
    try {
        state_ = std::make_unique<TState>(code, pattern);
    } catch (...) {
        TMemoryBudget::Release(LaneBytes(code));
        throw;
    }
    for (const TCode::TConstant& constant : code.constants) {
        std::fill_n(state_->Reg(constant.reg), kLanes, constant.value);
    }
    for (const TCode::TGlobal& global : code.globals) {
        const TValue* value = globals.LookupVariable(global.id);
        const double number = value == nullptr            ? 0.0
                              : global.kind == TKind::Int ? static_cast<double>(value->GetInteger())
                                                          : value->GetFloating();
        std::fill_n(state_->Reg(global.reg), kLanes, number);
    }
}

TLaneProgram::TRunner::~TRunner() {
    TMemoryBudget::Release(LaneBytes(state_->code));
}

bool TLaneProgram::TRunner::Run(const double* x, const double* y, const double* z, double* values,
                                std::size_t count) noexcept {
    TState& s = *state_;
    const TCode::TFunctionCode& function = s.code.functions[s.code.entry];
    s.count = std::min(count, kLanes);
    const double* coordinates[3] = {x, y, z};
    for (std::size_t k = 0; k < 3; ++k) {
        double* to = s.Reg(function.parameters[k]);
        for (std::size_t i = 0; i < s.count; ++i) {
            to[i] = TState::Convert(TKind::Float, function.parameterKinds[k], coordinates[k][i]);
        }
    }
    std::uint8_t all[kLanes];
    std::memset(all, 1, s.count);
    try {
        s.Run(function, all);
    } catch (...) {
        // A point that needs its call (TLeave), a range error of Math, no
        // memory: the calls report it.
        return false;
    }
    const double* result = s.Reg(function.result);
    std::copy(result, result + s.count, values);
    return true;
}

}  // namespace pelmar
