/*
 * Evaluates expression trees by walking them directly: each node works out its value from its
 * children and hands back a pointer to a constant, a result slot or a variable. Constructors
 * measure the height from the children up, so too deep a tree is refused while it is being built;
 * left operator chains, exempt from that limit, are walked in loops. Call nodes evaluate their
 * arguments before they run the target. Guards around these steps stay armed until the normal way
 * out, so an exception passing through leaves its mark in the call trace.
 */
#include "script/core/TExpression.h"

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <utility>

#include "script/core/TCallTrace.h"
#include "script/core/TFunction.h"
#include "script/core/TGlobalFunctionList.h"
#include "script/core/TKeptOperand.h"
#include "script/core/TPureEvaluation.h"
#include "script/core/TScriptException.h"
#include "script/core/TScriptObject.h"
#include "script/core/TSymbolTable.h"

namespace pelmar {

void RaiseUnknownFunction(const std::string& name) {
    const std::string quoted = QuotedText(name);
    RaiseScriptErrorWithDetail("Unknown function: " + quoted,
                               "  unknown function or colour: " + quoted + "\n");
}

// TExpression

// The subtrees are covered by the node that knows what they are to it.
TExpression::TExpression(std::unique_ptr<TExpression> left, std::unique_ptr<TExpression> right)
    : left(std::move(left)), right(std::move(right)) {}

TExpression::~TExpression() {
    // The left chain is taken apart here, one node at a time: each node dies
    // without its left subtree, so its destructor does not follow the chain.
    while (left != nullptr && left->left != nullptr) {
        // With A, B and C linked leftward below this node, B is detached before A is destroyed,
        // then C before B, so destruction never descends the left links however long the chain is.
        std::unique_ptr<TExpression> next = std::move(left->left);
        left = std::move(next);
    }
}

void TExpression::Cover(const TExpression& subtree, bool chainLink) {
    // A subtree of height 999 gives this node 1000, just allowed; one of height 1000 is refused,
    // yet passes as a chain link because it adds 0.
    const int added = chainLink ? 0 : 1;
    if (subtree.height + added > MaxHeight) {
        RaiseScriptError("Expression is too deeply nested.");
    }
    height = std::max(height, subtree.height + added);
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
    : TExpression(std::move(left), std::move(right)), op(std::move(op)) {
    // The parameters hide the members of the same name and were emptied by the move into the base,
    // so the members must be reached through this.
    auto* below = dynamic_cast<TOperatorNode*>(this->left.get());
    Cover(*this->left, below != nullptr);
    Cover(*this->right);
    for (const std::unique_ptr<TExpression>& tree : this->op->GetOperandTrees()) {
        Cover(*tree);
    }
    // A prefix node needs its right operand before its literal 0, the reverse of what the chain
    // loops do, so it ends the chain and is evaluated as the foot by its own Evaluate.
    if (below != nullptr && !below->prefix) {
        chainBelow = below;
    }
}

TOperatorNode::TOperatorNode(std::unique_ptr<TOperator> op, std::unique_ptr<TExpression> operand)
    : TOperatorNode(std::move(op), std::make_unique<TLiteralNode>(TValue(std::int32_t{0})),
                    std::move(operand)) {
    prefix = true;
}

TOperatorNode::~TOperatorNode() = default;

TValue* TOperatorNode::Evaluate(TSymbolTable& symbols) {
    if (prefix) {
        // Right first, on purpose: the language defines this order.
        TValue* operand = right->Evaluate(symbols);
        return op->Evaluate(left->Evaluate(symbols), operand, symbols);
    }
    struct TLink {
        TOperatorNode* node;  // not owned
        TKeptOperand right;   // its right operand's value
    };
    // For 1 + 2 + 3 this node holds the 3 and the node below it the 2: the first loop keeps 3,
    // then 2, the foot gives 1, and the second loop computes 1 + 2 and then 3 + 3. The list is
    // local, so a script function that re-enters this tree cannot disturb it.
    std::vector<TLink> chain;
    for (TOperatorNode* node = this; node != nullptr; node = node->chainBelow) {
        chain.push_back(TLink{node, TKeptOperand(node->right->Evaluate(symbols))});
    }
    TValue* value = chain.back().node->left->Evaluate(symbols);
    for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
        value = link->node->op->Evaluate(value, link->right.Recover(), symbols);
        link->right.CheckKept(value);
    }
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
    if (TValue* variable = symbols.LookupVariable(id)) {
        return variable;
    }
    RaiseNamedError("Undefined variable: ", symbols.NameOf(id));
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
    // Arguments are not among the base's left and right subtrees; without this step, evaluation
    // could recurse into them past the height limit.
    for (const std::unique_ptr<TExpression>& argument : this->arguments) {
        Cover(*argument);
    }
}

TFunctionCallNode::~TFunctionCallNode() = default;

TValue* TFunctionCallNode::Evaluate(TSymbolTable& symbols) {
    TErrorNote site([&symbols, this] { NoteLineOnError(symbols, *this); });
    std::vector<TValue> values;
    EvaluateArguments(symbols, values);
    // A script function hides a global one of the same name.
    if (TFunction* function = symbols.GetFunction(id)) {
        TSymbolTable environment(symbols, 1);
        // A recursive call through this node writes the same slot earlier; the outer call's result
        // is assigned last, so the caller reads the right one.
        result = function->Call(values, environment);
        site.Disarm();
        return &result;
    }
    // Declared after site, so it is destroyed first: the built-in's frame enters the trace before
    // the line of this call is noted for the caller.
    TErrorNote builtIn([&symbols, this] { LeaveBuiltInOnError(symbols, nullptr, *this); });
    if (TPureEvaluation::Active()) [[unlikely]] {
        TPureEvaluation::CallBuiltIn(this, name, values, result);
        builtIn.Disarm();
        site.Disarm();
        return &result;
    }
    TGlobalFunctionList* globals = symbols.GetGlobalFunctions();
    const bool answered = globals != nullptr && globals->CallFunction(name, values, &result) != 0;
    // Disarmed before the unknown function error below, since no built-in answered; site stays
    // armed and still notes the line.
    builtIn.Disarm();
    if (!answered) {
        RaiseUnknownFunction(name);
    }
    site.Disarm();
    return &result;
}

void TFunctionCallNode::PrintLabel(std::ostream& out) const {
    out << name << "(...)";
}

void TFunctionCallNode::EvaluateArguments(TSymbolTable& symbols, std::vector<TValue>& values) {
    values.clear();
    for (const std::unique_ptr<TExpression>& argument : arguments) {
        // The copy is taken before the next argument runs, which may change the variable pointed
        // to: with a at 1, f(a, a = 5) passes 1 first.
        values.push_back(*argument->Evaluate(symbols));
    }
}

// TMethodCallNode

TMethodCallNode::TMethodCallNode(std::unique_ptr<TExpression> object, int id, std::string name,
                                 std::vector<std::unique_ptr<TExpression>> arguments, int line)
    : TFunctionCallNode(id, std::move(name), std::move(arguments), line),
      object(std::move(object)) {
    // Each call in a chain such as a.b().c() adds a level, unlike a left operator chain, because
    // evaluating the object recurses.
    Cover(*this->object);
}

TMethodCallNode::~TMethodCallNode() = default;

TValue* TMethodCallNode::Evaluate(TSymbolTable& symbols) {
    TErrorNote site([&symbols, this] { NoteLineOnError(symbols, *this); });
    // Objects belong to the class registry for the whole run, so the object
    // outlives the evaluation of the arguments.
    TScriptObject* target = object->Evaluate(symbols)->GetObject();
    if (TPureEvaluation::Active()) [[unlikely]] {
        // Checked ahead of the arguments, so if this raises, none of them has had any effect.
        TPureEvaluation::CheckMethod(*target, GetName());
    }
    std::vector<TValue> values;
    EvaluateArguments(symbols, values);
    // Armed only once the arguments are done, so an error in one of them is not recorded as this
    // method's.
    TErrorNote builtIn([&symbols, target, this] { LeaveBuiltInOnError(symbols, target, *this); });
    const bool answered = target->InvokeMethod(GetName(), values, &result) != 0;
    builtIn.Disarm();
    if (!answered) {
        RaiseNamedError("Unknown method: ", GetName());
    }
    site.Disarm();
    return &result;
}

}  // namespace pelmar
