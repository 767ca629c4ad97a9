#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "script/core/TOperator.h"
#include "script/core/TValue.h"

namespace pelmar {

class TSymbolTable;

// A node of an expression tree. The parser builds a tree once; it is then
// evaluated any number of times, also re-entrantly, when a script function
// whose body holds the tree is called from within it.
//
// This is the language's reference evaluator: each node follows the rules
// in the plainest way, and the execution form (which runs scripts by
// default) must give the same results, errors and output.
//
// Evaluate returns the address of a value the caller must not destroy: the
// node's own constant (literal, type name), a result slot (operator, call),
// or a variable or a value made by `new` itself (variable nodes, operators
// that return an operand). The caller reads or copies it before the same
// node is evaluated again.
//
// Every node knows its height; the constructors work it out from the
// children in constant time. A node taller than MaxHeight is refused with
// "Expression is too deeply nested.", so evaluating, dumping and destroying
// any tree recurse at most that deep. The link from an operator node to an
// operator node on its left does not count: such left chains (1+1+...+1)
// may be of any length, and evaluation, Dump and destruction follow them in
// loops instead of recursing once per link.
class TExpression {
public:
    // The tallest tree a node may head: evaluation, Dump and destruction
    // recurse once per level.
    static constexpr int MaxHeight = 1000;

    TExpression(const TExpression&) = delete;
    TExpression& operator=(const TExpression&) = delete;

    // Slot 0. Destroys both subtrees (a left chain link by link).
    virtual ~TExpression();
    // Slot 1. The node's value (see above).
    virtual TValue* Evaluate(TSymbolTable& symbols) = 0;
    // Slot 2. The subtree turned on its side, one node a line indented by
    // two spaces per level: right subtree, the node's label, left subtree.
    // The stream is flushed after every line. The left chain is followed in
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

protected:
    TExpression(std::unique_ptr<TExpression> left, std::unique_ptr<TExpression> right);

    // Takes a subtree (left, right, arguments, a method call's object, an
    // operator's trees) into the height; a link of a left chain adds none.
    // Raises "Expression is too deeply nested." when the node gets too tall.
    void Cover(const TExpression& subtree, bool chainLink = false);

    std::unique_ptr<TExpression> left;   // owned; may be null
    std::unique_ptr<TExpression> right;  // owned; may be null

private:
    int height = 1;  // nodes on the longest path down, this one included
};

// A unary or binary operator applied to the values of its subtrees: the
// right operand is evaluated first, then the left one, then the operator
// runs on both.
//
// A binary operator reads its right operand's value only after the left
// operand has run, which may call a script function whose body evaluates
// this same tree again (overwriting the result slots in it) or delete a
// value made by new. So the right value is kept meanwhile (TKeptOperand):
// variables and values made by new as themselves (in «a + (a = 5)» the
// operator sees a after both operands ran; a value made by new that the left
// side deleted is reported as "invalid pointer reference"), any other value
// copied. No binary operator changes its right operand or hands it back, so
// nothing can tell the copy apart. A prefix operator's left operand is the
// literal 0, during which nothing can happen: ++, -- and delete get their
// operand itself.
class TOperatorNode final : public TExpression {
public:
    TOperatorNode(std::unique_ptr<TOperator> op, std::unique_ptr<TExpression> left,
                  std::unique_ptr<TExpression> right);
    // A prefix operator: the left operand is a literal 0.
    TOperatorNode(std::unique_ptr<TOperator> op, std::unique_ptr<TExpression> operand);
    ~TOperatorNode() override;

    // A chain of binary operator nodes down the left side is evaluated in
    // two loops, in the order recursion would take: the right operands from
    // the top down, then the foot, then the operators from the bottom up.
    TValue* Evaluate(TSymbolTable& symbols) override;
    // "$".
    void PrintLabel(std::ostream& out) const override;

    [[nodiscard]] const TOperator& GetOperator() const noexcept { return *op; }
    // Whether the node is a prefix operator's (its left operand the literal 0).
    [[nodiscard]] bool IsPrefix() const noexcept { return prefix; }

private:
    std::unique_ptr<TOperator> op;  // owned
    bool prefix = false;            // made for a prefix operator
    // The binary node on the left that continues the chain, or null; not owned.
    TOperatorNode* chainBelow = nullptr;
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
// answers. Arguments are evaluated first to last, each copied at once, into
// a list of the evaluation's own: a call that re-enters this node
// (recursion) leaves the outer call's argument values as they are.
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

    // Evaluates the arguments, then calls: a script function in a call
    // environment of one scope (the caller's outermost closed scope, the
    // globals), else the global function list. Returns the result slot.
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
    TValue result;  // the latest call's result

private:
    int id;                                               // the function's (method's) name id
    int line;                                             // the name's source line; 0 when unknown
    std::string name;                                     // the name of id
    std::vector<std::unique_ptr<TExpression>> arguments;  // owned argument trees, in order
};

// No script function and no global function object answers the name:
// "Unknown function: " and the name, with a detail line for the report (a
// named colour is called like a function).
[[noreturn]] void RaiseUnknownFunction(const std::string& name);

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

}  // namespace pelmar
