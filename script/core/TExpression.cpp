#include "script/core/TExpression.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <typeinfo>
#include <utility>

#include "script/core/OperatorRules.h"
#include "script/core/TCallTrace.h"
#include "script/core/TFunction.h"
#include "script/core/TGlobalFunctionList.h"
#include "script/core/TKeptOperand.h"
#include "script/core/TScriptException.h"
#include "script/core/TScriptObject.h"
#include "script/core/TSymbolTable.h"

namespace {

// The rest of a variable's evaluation, out of line so that the common case
// (one index step) needs no stack frame.
[[gnu::noinline]] TValue* LookUpOrRaise(TSymbolTable& symbols, int id) {
    if (TValue* variable = symbols.LookupVariable(id)) {
        return variable;
    }
    RaiseNamedError("Undefined variable: ", symbols.NameOf(id));
}

// No script function and no global object answers the name. The report
// says what else the name could have been: a named colour is called like a
// function.
[[noreturn, gnu::noinline]] void RaiseUnknownFunction(const std::string& name) {
    const std::string quoted = QuotedText(name);
    RaiseScriptErrorWithDetail("Unknown function: " + quoted,
                               "  unknown function or colour: " + quoted + "\n");
}

}  // namespace

// TExpression

// The subtrees are covered by the node that knows what they are to it.
TExpression::TExpression(std::unique_ptr<TExpression> left, std::unique_ptr<TExpression> right)
    : left(std::move(left)), right(std::move(right)) {}

TExpression::~TExpression() {
    // The left spine is taken apart here, one node at a time: each node dies
    // without its left subtree, so its destructor does not follow the spine.
    while (left != nullptr && left->left != nullptr) {
        std::unique_ptr<TExpression> next = std::move(left->left);
        left = std::move(next);
    }
}

void TExpression::Cover(const TExpression& subtree, bool spineLink) {
    const int added = spineLink ? 0 : 1;
    if (subtree.height + added > MaxHeight) {
        RaiseScriptError("Expression is too deeply nested.");
    }
    height = std::max(height, subtree.height + added);
    mayDisturb = mayDisturb || subtree.mayDisturb;
}

void TExpression::Dump(std::ostream& out, int depth) const {
    for (const TExpression* node = this; node != nullptr; node = node->left.get(), ++depth) {
        if (node->right != nullptr) {
            node->right->Dump(out, depth + 1);
        }
        // Two spaces a level, written a block at a time: the foot of a long
        // chain is indented by twice its length.
        static constexpr char kSpaces[] =
            "                                                                ";
        constexpr std::streamsize kBlock = sizeof kSpaces - 1;
        for (std::streamsize left = 2 * static_cast<std::streamsize>(depth); left > 0;
             left -= kBlock) {
            out.write(kSpaces, std::min(left, kBlock));
        }
        node->PrintLabel(out);
        out << '\n' << std::flush;
    }
}

// TOperatorNode

TOperatorNode::TOperatorNode(std::unique_ptr<TOperator> op, std::unique_ptr<TExpression> left,
                             std::unique_ptr<TExpression> right)
    : TExpression(std::move(left), std::move(right)),
      op(std::move(op)),
      guardRight(this->left->MayDisturb()) {
    const auto* below = dynamic_cast<const TOperatorNode*>(this->left.get());
    Cover(*this->left, below != nullptr);
    Cover(*this->right);
    spine = below != nullptr ? below->spine + 1 : 0;
    Specialise();
    if (spine >= kSpineLinks) {
        evaluate = &EvaluateSpine;
    }
    for (const std::unique_ptr<TExpression>& tree : this->op->GetOperandTrees()) {
        Cover(*tree);
    }
    if (this->op->DestroysValues()) {
        MarkDisturbing();
    }
}

TOperatorNode::TOperatorNode(std::unique_ptr<TOperator> op, std::unique_ptr<TExpression> operand)
    : TOperatorNode(std::move(op), std::make_unique<TLiteralNode>(TValue(std::int32_t{0})),
                    std::move(operand)) {}

TOperatorNode::~TOperatorNode() = default;

// The operator's rule (OperatorRules.h), applied in place: the same rule the
// operator object applies, without the call through it. Every other
// operator goes to its object (Other).
template <TOperatorNode::TNumberOperation Operation>
[[gnu::always_inline]] inline TValue* TOperatorNode::Compute(TOperatorNode& node, TValue* leftValue,
                                                             TValue* rightValue,
                                                             TSymbolTable& symbols) {
    using enum TNumberOperation;
    namespace rules = operator_rules;
    using rules::TOrder;
    const TValue& a = *leftValue;
    const TValue& b = *rightValue;
    TValue& result = node.op->ResultSlot();
    if constexpr (Operation == Plus) {
        rules::Add(a, b, result);
    } else if constexpr (Operation == Minus) {
        rules::Subtract(a, b, result);
    } else if constexpr (Operation == Multiply) {
        rules::Multiply(a, b, result);
    } else if constexpr (Operation == Divide) {
        rules::Divide(a, b, result);
    } else if constexpr (Operation == Modulo) {
        rules::Modulo(a, b, result);
    } else if constexpr (Operation == Less) {
        result.StoreInteger(rules::Compare<TOrder::Less>(a, b) ? 1 : 0);
    } else if constexpr (Operation == Greater) {
        result.StoreInteger(rules::Compare<TOrder::Greater>(a, b) ? 1 : 0);
    } else if constexpr (Operation == LessEqual) {
        result.StoreInteger(rules::Compare<TOrder::LessEqual>(a, b) ? 1 : 0);
    } else if constexpr (Operation == GreaterEqual) {
        result.StoreInteger(rules::Compare<TOrder::GreaterEqual>(a, b) ? 1 : 0);
    } else if constexpr (Operation == Equal) {
        result.StoreInteger(rules::Equal(a, b) ? 1 : 0);
    } else if constexpr (Operation == NotEqual) {
        result.StoreInteger(rules::Equal(a, b) ? 0 : 1);
    } else if constexpr (Operation == And) {
        result.StoreInteger(rules::And(a, b) ? 1 : 0);
    } else if constexpr (Operation == Or) {
        result.StoreInteger(rules::Or(a, b) ? 1 : 0);
    } else if constexpr (Operation == Assign) {
        return &rules::Assign(*leftValue, b);
    } else {
        return node.op->Evaluate(leftValue, rightValue, symbols);
    }
    return &result;
}

template <TOperatorNode::TNumberOperation Operation>
TValue* TOperatorNode::ApplyNumbers(TOperatorNode& node, TValue* leftValue, TValue* rightValue,
                                    TSymbolTable& symbols) {
    return Compute<Operation>(node, leftValue, rightValue, symbols);
}

inline TValue* TOperatorNode::EvaluateLeaf(const TLeaf& leaf, TSymbolTable& symbols) {
    if (leaf.literal != nullptr) {
        return leaf.literal;
    }
    if (TValue* variable = symbols.FindOwn(leaf.id)) {
        return variable;
    }
    return LookUpOrRaise(symbols, leaf.id);
}

template <TOperatorNode::TNumberOperation Operation, bool LeftLeaf, bool RightLeaf>
TValue* TOperatorNode::EvaluateAs(TOperatorNode& node, TSymbolTable& symbols) {
    // Right first, on purpose: the language defines this order.
    TValue* rightValue =
        RightLeaf ? EvaluateLeaf(node.rightLeaf, symbols) : node.right->Evaluate(symbols);
    if constexpr (!LeftLeaf) {
        if (node.guardRight) {
            return node.EvaluateGuarded(rightValue, symbols);
        }
    }
    TValue* leftValue =
        LeftLeaf ? EvaluateLeaf(node.leftLeaf, symbols) : node.left->Evaluate(symbols);
    return Compute<Operation>(node, leftValue, rightValue, symbols);
}

template <TOperatorNode::TNumberOperation Operation>
TOperatorNode::TEvaluate TOperatorNode::EvaluateFor(bool leftLeaf, bool rightLeaf) noexcept {
    if (leftLeaf) {
        return rightLeaf ? &EvaluateAs<Operation, true, true> : &EvaluateAs<Operation, true, false>;
    }
    return rightLeaf ? &EvaluateAs<Operation, false, true> : &EvaluateAs<Operation, false, false>;
}

TOperatorNode::TLeaf TOperatorNode::Classify(TExpression& tree) noexcept {
    if (const auto* variable = dynamic_cast<const TVariableNode*>(&tree)) {
        return {true, variable->GetId(), nullptr};
    }
    if (auto* literal = dynamic_cast<TLiteralNode*>(&tree)) {
        return {true, 0, &literal->Value()};
    }
    return {};
}

void TOperatorNode::Specialise() noexcept {
    // Exactly these operator classes: a class derived from one of them may
    // work differently.
    using enum TNumberOperation;
    struct TKnown {
        const std::type_info& type;
        TApply apply;
        TEvaluate (*evaluate)(bool leftLeaf, bool rightLeaf) noexcept;
    };
    static const TKnown known[] = {
        {typeid(TOperatorPlus), &ApplyNumbers<Plus>, &EvaluateFor<Plus>},
        {typeid(TOperatorMinus), &ApplyNumbers<Minus>, &EvaluateFor<Minus>},
        {typeid(TOperatorMultiply), &ApplyNumbers<Multiply>, &EvaluateFor<Multiply>},
        {typeid(TOperatorDivide), &ApplyNumbers<Divide>, &EvaluateFor<Divide>},
        {typeid(TOperatorModulo), &ApplyNumbers<Modulo>, &EvaluateFor<Modulo>},
        {typeid(TOperatorLess), &ApplyNumbers<Less>, &EvaluateFor<Less>},
        {typeid(TOperatorGreater), &ApplyNumbers<Greater>, &EvaluateFor<Greater>},
        {typeid(TOperatorLessEqual), &ApplyNumbers<LessEqual>, &EvaluateFor<LessEqual>},
        {typeid(TOperatorGreaterEqual), &ApplyNumbers<GreaterEqual>, &EvaluateFor<GreaterEqual>},
        {typeid(TOperatorEqual), &ApplyNumbers<Equal>, &EvaluateFor<Equal>},
        {typeid(TOperatorNotEqual), &ApplyNumbers<NotEqual>, &EvaluateFor<NotEqual>},
        {typeid(TOperatorAnd), &ApplyNumbers<And>, &EvaluateFor<And>},
        {typeid(TOperatorOr), &ApplyNumbers<Or>, &EvaluateFor<Or>},
        {typeid(TOperatorAssign), &ApplyNumbers<Assign>, &EvaluateFor<Assign>},
    };
    leftLeaf = Classify(*left);
    rightLeaf = Classify(*right);
    apply = &ApplyNumbers<Other>;
    evaluate = EvaluateFor<Other>(leftLeaf.leaf, rightLeaf.leaf);
    const std::type_info& type = typeid(*op);
    for (const TKnown& entry : known) {
        if (entry.type == type) {
            apply = entry.apply;
            evaluate = entry.evaluate(leftLeaf.leaf, rightLeaf.leaf);
            return;
        }
    }
}

TValue* TOperatorNode::Evaluate(TSymbolTable& symbols) {
    return evaluate(*this, symbols);
}

TValue* TOperatorNode::EvaluateRight(TOperatorNode& node, TSymbolTable& symbols) {
    return node.rightLeaf.leaf ? EvaluateLeaf(node.rightLeaf, symbols)
                               : node.right->Evaluate(symbols);
}

// What the recursion of EvaluateAs and EvaluateGuarded does down a left
// spine, in two loops: the right operands from the top down, then the node at
// the foot of the spine, then each operator from the bottom up on the value
// below it and its right operand. A right operand that the subtree below may
// disturb is kept as EvaluateGuarded keeps it.
TValue* TOperatorNode::EvaluateSpine(TOperatorNode& top, TSymbolTable& symbols) {
    struct TLink {
        TOperatorNode* node;               // not owned
        TValue* right;                     // the right operand's value, unguarded
        std::optional<TKeptOperand> kept;  // or kept, when the node guards it
    };
    std::vector<TLink> links;
    // One link per node, made in place: the kept copies do not move.
    links.reserve(static_cast<std::size_t>(top.spine) + 1);
    for (TOperatorNode* node = &top; node != nullptr;
         node = dynamic_cast<TOperatorNode*>(node->left.get())) {
        TValue* rightValue = EvaluateRight(*node, symbols);
        TLink& link = links.emplace_back(TLink{node, rightValue, std::nullopt});
        if (node->guardRight) {
            link.kept.emplace(rightValue);
        }
    }
    TOperatorNode& foot = *links.back().node;
    TValue* value =
        foot.leftLeaf.leaf ? EvaluateLeaf(foot.leftLeaf, symbols) : foot.left->Evaluate(symbols);
    for (auto link = links.rbegin(); link != links.rend(); ++link) {
        TValue* rightValue = link->kept ? link->kept->Recover() : link->right;
        value = link->node->apply(*link->node, value, rightValue, symbols);
        if (link->kept) {
            link->kept->CheckKept(value);
        }
    }
    return value;
}

// The left subtree may call a script function or delete a value: keep the
// right operand's value from being overwritten or read after its death.
TValue* TOperatorNode::EvaluateGuarded(TValue* rightValue, TSymbolTable& symbols) {
    TKeptOperand kept(rightValue);
    TValue* leftValue = left->Evaluate(symbols);
    TValue* value = apply(*this, leftValue, kept.Recover(), symbols);
    kept.CheckKept(value);
    return value;
}

void TOperatorNode::PrintLabel(std::ostream& out) const {
    out << '$';
}

// TLiteralNode

TLiteralNode::TLiteralNode(const TValue& value) : TExpression(nullptr, nullptr), value(value) {}

TLiteralNode::~TLiteralNode() = default;

TValue* TLiteralNode::Evaluate(TSymbolTable&) {
    return &value;
}

void TLiteralNode::PrintLabel(std::ostream& out) const {
    out << value.ToString();
}

// TVariableNode

TVariableNode::TVariableNode(int id, std::string name)
    : TExpression(nullptr, nullptr), id(id), name(std::move(name)) {}

TVariableNode::~TVariableNode() = default;

TValue* TVariableNode::Evaluate(TSymbolTable& symbols) {
    if (TValue* variable = symbols.FindOwn(id)) {
        return variable;
    }
    return LookUpOrRaise(symbols, id);
}

void TVariableNode::PrintLabel(std::ostream& out) const {
    out << name << '{' << id << '}';
}

// TTypeNameNode

TTypeNameNode::TTypeNameNode(const std::string& typeName)
    : TExpression(nullptr, nullptr), value(typeName) {}

TTypeNameNode::~TTypeNameNode() = default;

TValue* TTypeNameNode::Evaluate(TSymbolTable&) {
    return &value;
}

void TTypeNameNode::PrintLabel(std::ostream& out) const {
    out << value.ToString();
}

// TFunctionCallNode

TFunctionCallNode::TFunctionCallNode(int id, std::string name,
                                     std::vector<std::unique_ptr<TExpression>> arguments, int line)
    : TExpression(nullptr, nullptr),
      id(id),
      line(line),
      name(std::move(name)),
      arguments(std::move(arguments)) {
    for (const std::unique_ptr<TExpression>& argument : this->arguments) {
        Cover(*argument);
    }
    MarkDisturbing();  // the name may be a script function's
}

TFunctionCallNode::~TFunctionCallNode() = default;

inline TFunctionCallNode::TCallFrame& TFunctionCallNode::EnterFrame() {
    if (depth == frames.size()) [[unlikely]] {
        return EnterNewFrame();
    }
    return *frames[depth++];
}

TFunctionCallNode::TFrameGuard::TFrameGuard(TFunctionCallNode& node)
    : node(node), frame(node.EnterFrame()) {}

TFunctionCallNode::TCallFrame& TFunctionCallNode::EnterNewFrame() {
    {
        auto frame = std::make_unique<TCallFrame>();
        frame->arguments.reserve(arguments.size());
        frames.push_back(std::move(frame));
    }
    return *frames[depth++];
}

TValue* TFunctionCallNode::Evaluate(TSymbolTable& symbols) {
    const TFrameGuard guard(*this);
    TCallFrame& frame = guard.Frame();
    TErrorNote site([&symbols, this] { NoteLineOnError(symbols, *this); });
    EvaluateArguments(symbols, frame.arguments);
    // A script function hides a global one of the same name.
    if (TFunction* function = symbols.GetFunction(id)) {
        function->CallFrom(frame.arguments, symbols, frame.result);
        site.Disarm();
        return &frame.result;
    }
    TGlobalFunctionList* globals = symbols.GetGlobalFunctions();
    TErrorNote builtIn([&symbols, this] { LeaveBuiltInOnError(symbols, nullptr, *this); });
    const bool answered =
        globals != nullptr && globals->CallFunction(name, frame.arguments, &frame.result) != 0;
    builtIn.Disarm();
    if (!answered) {
        RaiseUnknownFunction(name);
    }
    site.Disarm();
    return &frame.result;
}

void TFunctionCallNode::PrintLabel(std::ostream& out) const {
    out << name << "(...)";
}

void TFunctionCallNode::EvaluateArguments(TSymbolTable& symbols, std::vector<TValue>& values) {
    // A frame's list keeps its length from call to call: the values are
    // replaced by copy assignment (kind, payload, text and l-value flag, as
    // a fresh copy would have them), which costs less than destroying and
    // making them again. An error part way leaves the later ones stale,
    // which nobody reads: the next evaluation replaces them all.
    if (values.size() != arguments.size()) {
        values.clear();
        for (const std::unique_ptr<TExpression>& argument : arguments) {
            values.push_back(*argument->Evaluate(symbols));
        }
        return;
    }
    for (std::size_t position = 0; position < arguments.size(); ++position) {
        values[position] = *arguments[position]->Evaluate(symbols);
    }
}

// TMethodCallNode

TMethodCallNode::TMethodCallNode(std::unique_ptr<TExpression> object, int id, std::string name,
                                 std::vector<std::unique_ptr<TExpression>> arguments, int line)
    : TFunctionCallNode(id, std::move(name), std::move(arguments), line),
      object(std::move(object)) {
    Cover(*this->object);
}

TMethodCallNode::~TMethodCallNode() = default;

TValue* TMethodCallNode::Evaluate(TSymbolTable& symbols) {
    TErrorNote site([&symbols, this] { NoteLineOnError(symbols, *this); });
    // Objects belong to the class registry for the whole run, so the object
    // outlives the evaluation of the arguments.
    TScriptObject* target = object->Evaluate(symbols)->GetObject();
    const TFrameGuard guard(*this);
    TCallFrame& frame = guard.Frame();
    EvaluateArguments(symbols, frame.arguments);
    TErrorNote builtIn([&symbols, target, this] { LeaveBuiltInOnError(symbols, target, *this); });
    const bool answered = target->InvokeMethod(GetName(), frame.arguments, &frame.result) != 0;
    builtIn.Disarm();
    if (!answered) {
        RaiseNamedError("Unknown method: ", GetName());
    }
    site.Disarm();
    return &frame.result;
}
