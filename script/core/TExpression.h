#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "script/core/TOperator.h"
#include "script/core/TValue.h"

class TSymbolTable;

// A node of an expression tree. The parser builds a tree once; it is then
// evaluated any number of times, also re-entrantly, when a script function
// whose body holds the tree is called from within it.
//
// Evaluate returns the address of a value the caller must not destroy: the
// node's own constant (literal, type name), a result slot (operator, call),
// or a variable or a value made by `new` itself (variable nodes, operators
// that return an operand). The caller reads or copies it before the same
// node is evaluated again.
//
// Every node knows its height and whether evaluating it may run script
// functions or destroy values; the constructors work both out from the
// children in constant time. A node taller than MaxHeight is refused with
// "Expression is too deeply nested.", so evaluating, dumping and destroying
// any tree recurse at most that deep. The link from an operator node to an
// operator node on its left does not count: such left spines (the chain
// 1+1+...+1) may be of any length, and evaluation, Dump and destruction
// follow them in loops instead of recursing once per link.
class TExpression {
public:
    // The tallest tree a node may head: evaluation, Dump and destruction
    // recurse once per level.
    static constexpr int MaxHeight = 1000;

    TExpression(const TExpression&) = delete;
    TExpression& operator=(const TExpression&) = delete;

    // Slot 0. Destroys both subtrees (a left spine link by link).
    virtual ~TExpression();
    // Slot 1. The node's value (see above).
    virtual TValue* Evaluate(TSymbolTable& symbols) = 0;
    // Slot 2. The subtree turned on its side, one node a line indented by
    // two spaces per level: right subtree, the node's label, left subtree.
    // The stream is flushed after every line. The left spine is followed in
    // a loop: its nodes print through PrintLabel.
    virtual void Dump(std::ostream& out, int depth) const;
    // Slot 3. The node's one-line label.
    virtual void PrintLabel(std::ostream& out) const = 0;

    // Operations beyond the language's slots.

    // First and second subtree; only operator nodes have them.
    [[nodiscard]] const TExpression* GetLeft() const noexcept { return left.get(); }
    [[nodiscard]] const TExpression* GetRight() const noexcept { return right.get(); }
    // Nodes on the longest path down from this one, itself included.
    [[nodiscard]] int Height() const noexcept { return height; }
    // Whether evaluating the subtree may run script functions (calls) or
    // destroy values (delete); see TOperatorNode.
    [[nodiscard]] bool MayDisturb() const noexcept { return mayDisturb; }

protected:
    TExpression(std::unique_ptr<TExpression> left, std::unique_ptr<TExpression> right);

    // Takes a subtree (left, right, arguments, a method call's object, an
    // operator's trees) into the height and MayDisturb; a link of a left
    // spine adds no height. Raises "Expression is too deeply nested." when
    // the node gets too tall.
    void Cover(const TExpression& subtree, bool spineLink = false);
    void MarkDisturbing() noexcept { mayDisturb = true; }

    std::unique_ptr<TExpression> left;   // owned; may be null
    std::unique_ptr<TExpression> right;  // owned; may be null

private:
    int height = 1;           // nodes on the longest path down, this one included
    bool mayDisturb = false;  // a call or a delete somewhere in the subtree
};

// A unary or binary operator applied to the values of its subtrees.
//
// The right operand is evaluated first, then the left one, then the
// operator runs on both. A right operand that lives in the tree (a literal, a
// result slot) could be overwritten while the left one is evaluated, if the
// left subtree calls a script function whose body evaluates this same tree:
// so when the left subtree may do that (MayDisturb), such a right value is
// copied first. Nothing can tell the copy apart: no binary operator changes
// its right operand or takes its address. Variables and values made by new
// are passed as themselves (in «a + (a = 5)» the operator sees a after both
// operands ran); a value made by new that the left subtree deletes is
// reported as "invalid pointer reference" instead of being read.
class TOperatorNode final : public TExpression {
public:
    TOperatorNode(std::unique_ptr<TOperator> op, std::unique_ptr<TExpression> left,
                  std::unique_ptr<TExpression> right);
    // A prefix operator: the left operand is a literal 0.
    TOperatorNode(std::unique_ptr<TOperator> op, std::unique_ptr<TExpression> operand);
    ~TOperatorNode() override;

    TValue* Evaluate(TSymbolTable& symbols) override;
    // "$".
    void PrintLabel(std::ostream& out) const override;

    [[nodiscard]] const TOperator& GetOperator() const noexcept { return *op; }

private:
    // The built-in operators whose rule (OperatorRules.h) the node applies
    // itself; every other operator goes to its operator object (Other).
    // clang-format off
    enum class TNumberOperation : std::uint8_t {
        Plus, Minus, Multiply, Divide, Modulo, Less, Greater, LessEqual, GreaterEqual,
        Equal, NotEqual, And, Or, Assign, Other
    };
    // clang-format on
    // A subtree that is a variable or a literal: read in place, without a
    // call through the tree (what its Evaluate does).
    struct TLeaf {
        bool leaf = false;          // false for any other subtree
        int id = 0;                 // a variable's name id
        TValue* literal = nullptr;  // a literal's value, not owned; null for a variable
    };
    // The operator's work on two operand values.
    using TApply = TValue* (*)(TOperatorNode& node, TValue* leftValue, TValue* rightValue,
                               TSymbolTable& symbols);
    // The whole evaluation of the node.
    using TEvaluate = TValue* (*)(TOperatorNode& node, TSymbolTable& symbols);

    // Chooses apply and evaluate for the operator and the two subtrees.
    void Specialise() noexcept;
    [[nodiscard]] static TLeaf Classify(TExpression& tree) noexcept;
    template <TNumberOperation Operation>
    static TValue* Compute(TOperatorNode& node, TValue* leftValue, TValue* rightValue,
                           TSymbolTable& symbols);
    template <TNumberOperation Operation>
    static TValue* ApplyNumbers(TOperatorNode& node, TValue* leftValue, TValue* rightValue,
                                TSymbolTable& symbols);
    static TValue* EvaluateLeaf(const TLeaf& leaf, TSymbolTable& symbols);
    // The right operand's value, read in place or evaluated.
    static TValue* EvaluateRight(TOperatorNode& node, TSymbolTable& symbols);
    // The evaluation of a node heading a long left spine, link by link.
    static TValue* EvaluateSpine(TOperatorNode& node, TSymbolTable& symbols);
    template <TNumberOperation Operation, bool LeftLeaf, bool RightLeaf>
    static TValue* EvaluateAs(TOperatorNode& node, TSymbolTable& symbols);
    template <TNumberOperation Operation>
    [[nodiscard]] static TEvaluate EvaluateFor(bool leftLeaf, bool rightLeaf) noexcept;
    TValue* EvaluateGuarded(TValue* rightValue, TSymbolTable& symbols);

    std::unique_ptr<TOperator> op;  // owned
    TApply apply;                   // the operator's work on two values
    TEvaluate evaluate;             // the node's evaluation
    TLeaf leftLeaf;                 // the left subtree, when read in place
    TLeaf rightLeaf;                // the right subtree, when read in place
    bool guardRight;                // the left subtree may disturb the right operand's value
    int spine = 0;                  // operator nodes below this one down its left side
    // A node with this many operator nodes down its left side evaluates
    // the spine in loops (EvaluateSpine); shorter ones recurse, faster.
    static constexpr int kSpineLinks = 64;
};

// A constant: an integer, floating or quoted literal, or the 0 in front of a
// prefix operator. Evaluate hands out the stored value itself, so ++ on a
// literal changes it for every later evaluation.
class TLiteralNode final : public TExpression {
public:
    explicit TLiteralNode(const TValue& value);
    ~TLiteralNode() override;

    TValue* Evaluate(TSymbolTable& symbols) override;
    // The value's text.
    void PrintLabel(std::ostream& out) const override;

    [[nodiscard]] const TValue& GetValue() const noexcept { return value; }
    // The value Evaluate hands out.
    [[nodiscard]] TValue& Value() noexcept { return value; }

private:
    TValue value;  // the constant, a copy made at construction
};

// A variable, found by name id in the symbol table at every evaluation.
class TVariableNode final : public TExpression {
public:
    // name: the name of id, kept for printing.
    TVariableNode(int id, std::string name);
    ~TVariableNode() override;

    // The newest variable with the id, itself; "Undefined variable: " and
    // the name when there is none.
    TValue* Evaluate(TSymbolTable& symbols) override;
    // The name, "{", the id, "}".
    void PrintLabel(std::ostream& out) const override;

    [[nodiscard]] int GetId() const noexcept { return id; }
    [[nodiscard]] const std::string& GetName() const noexcept { return name; }

private:
    int id;            // the variable's name id
    std::string name;  // the name of id
};

// A type name as an operand (of new): a string value holding the name.
class TTypeNameNode final : public TExpression {
public:
    explicit TTypeNameNode(const std::string& typeName);
    ~TTypeNameNode() override;

    TValue* Evaluate(TSymbolTable& symbols) override;
    // The type name.
    void PrintLabel(std::ostream& out) const override;

    [[nodiscard]] const TValue& GetValue() const noexcept { return value; }

private:
    TValue value;  // the type name as a string value
};

// name(arguments): a script function of that name, else the global function
// objects, newest first; "Unknown function: " and the name when none
// answers. Arguments are evaluated first to last, each copied at once.
//
// The argument values and the result live in a frame per evaluation in
// progress: a call that re-enters this node (recursion) works in a deeper
// frame, so the outer call's argument values stay as they are while it runs.
// Frames are kept for reuse, so a call allocates nothing once the node has
// reached its deepest recursion.
//
// The node knows the source line of its name: an error that leaves it has
// happened on that line of the calling function (see TCallTrace), and one
// raised inside a built-in method or function leaves a call of its own.
class TFunctionCallNode : public TExpression {
public:
    // name: the name of id, for messages and the global function objects;
    // line 0: not known.
    TFunctionCallNode(int id, std::string name, std::vector<std::unique_ptr<TExpression>> arguments,
                      int line = 0);
    ~TFunctionCallNode() override;

    // Evaluates the arguments, then calls: a script function with a call
    // environment of one scope (the caller's outermost closed scope, the
    // globals), else the global function list. Returns the result slot of
    // this evaluation's frame.
    TValue* Evaluate(TSymbolTable& symbols) override;
    // The name, then "(...)".
    void PrintLabel(std::ostream& out) const override;
    // Slot 4. Empties values, then appends a copy of each argument's value,
    // first to last.
    virtual void EvaluateArguments(TSymbolTable& symbols, std::vector<TValue>& values);

    [[nodiscard]] int GetId() const noexcept { return id; }
    [[nodiscard]] const std::vector<std::unique_ptr<TExpression>>& GetArguments() const noexcept {
        return arguments;
    }
    // The source line of the called name; 0 when not known.
    [[nodiscard]] int GetLine() const noexcept { return line; }
    // The called name, for messages and for the global function objects.
    [[nodiscard]] const std::string& GetName() const noexcept { return name; }

protected:
    // The storage of one evaluation in progress.
    struct TCallFrame {
        std::vector<TValue> arguments;  // copies of the argument values, in order
        TValue result;                  // the call's result
    };

    // Enters one evaluation: the frame of the current depth, made on first
    // use, is this evaluation's until the guard dies.
    class TFrameGuard {
    public:
        explicit TFrameGuard(TFunctionCallNode& node);
        ~TFrameGuard() { --node.depth; }
        TFrameGuard(const TFrameGuard&) = delete;
        TFrameGuard& operator=(const TFrameGuard&) = delete;

        [[nodiscard]] TCallFrame& Frame() const noexcept { return frame; }

    private:
        TFunctionCallNode& node;  // not owned
        TCallFrame& frame;        // owned by the node
    };

private:
    // The frame of the current depth, made on first use; the depth grows.
    TCallFrame& EnterFrame();
    // EnterFrame at a depth never reached before: makes the frame.
    TCallFrame& EnterNewFrame();

    int id;                                               // the function's (method's) name id
    int line;                                             // the name's source line; 0 when unknown
    std::string name;                                     // the name of id
    std::vector<std::unique_ptr<TExpression>> arguments;  // owned argument trees, in order
    std::vector<std::unique_ptr<TCallFrame>> frames;      // owned; frames[d] serves depth d
    std::size_t depth = 0;                                // evaluations in progress
};

// object.name(arguments), and object->name(arguments) as (*object).name(...):
// the object is evaluated first ("object is expected." for any other
// value), then the arguments; "Unknown method: " and the name when the
// object does not answer. Methods get no call environment.
class TMethodCallNode final : public TFunctionCallNode {
public:
    // name: the name of id; line: the method name's, 0 when not known.
    TMethodCallNode(std::unique_ptr<TExpression> object, int id, std::string name,
                    std::vector<std::unique_ptr<TExpression>> arguments, int line = 0);
    ~TMethodCallNode() override;

    TValue* Evaluate(TSymbolTable& symbols) override;

    [[nodiscard]] const TExpression& GetObjectTree() const noexcept { return *object; }

private:
    std::unique_ptr<TExpression> object;  // owned; the tree giving the object
};
