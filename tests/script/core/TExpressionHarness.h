#pragma once

// A small interpreter for expression tests: token table, tokenizer over a
// string, class registry, global function objects, symbol table with a few
// variables, operator table and parser; a printer of trees as S-expressions;
// and the script objects the tests call.

#include <memory>
#include <sstream>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "script/core/TClassRegistry.h"
#include "script/core/TExpression.h"
#include "script/core/TExpressionParser.h"
#include "script/core/TGlobalFunctionList.h"
#include "script/core/TNameTable.h"
#include "script/core/TOperator.h"
#include "script/core/TOperatorTable.h"
#include "script/core/TScriptException.h"
#include "script/core/TScriptObject.h"
#include "script/core/TSymbolTable.h"
#include "script/front/TTokenTable.h"
#include "script/front/TTokenizer.h"

namespace pelmar {

namespace expression_test {

// A class of objects for method calls:
//   count(...)       the number of arguments
//   sum(...)         the sum of the arguments' integers
//   self()           the object itself
//   constructed()    the number of values Construct was given, -1 before
class TTestObject final : public TScriptObject {
public:
    explicit TTestObject(std::string className = "Vector") : TScriptObject(std::move(className)) {}

    [[nodiscard]] std::unique_ptr<TScriptObject> Clone() const override {
        return std::make_unique<TTestObject>(GetClassName());
    }

    void Construct(std::vector<TValue>& args) override {
        constructed = static_cast<int>(args.size());
    }

    int InvokeMethod(const std::string& name, std::vector<TValue>& args, TValue* result) override {
        if (name == "count") {
            *result = TValue(static_cast<std::int32_t>(args.size()));
        } else if (name == "sum") {
            std::int32_t sum = 0;
            for (const TValue& arg : args) {
                sum += arg.GetInteger();
            }
            *result = TValue(sum);
        } else if (name == "self") {
            *result = TValue(static_cast<TScriptObject*>(this));
        } else if (name == "constructed") {
            *result = TValue(static_cast<std::int32_t>(constructed));
        } else {
            return 0;
        }
        return 1;
    }

private:
    int constructed = -1;  // argument count of the last Construct
};

// Global functions for the tests:
//   id(x)        x
//   log(x)       x, after writing x's text to the log
//   args(...)    the arguments' texts joined with ","
class TTestFunctions final : public TScriptObject {
public:
    explicit TTestFunctions(std::vector<std::string>* log)
        : TScriptObject("TestFunctions"), log(log) {}

    [[nodiscard]] std::unique_ptr<TScriptObject> Clone() const override {
        return std::make_unique<TTestFunctions>(log);
    }

    int InvokeMethod(const std::string& name, std::vector<TValue>& args, TValue* result) override {
        if (name == "id" && args.size() == 1) {
            *result = args[0];
        } else if (name == "log" && args.size() == 1) {
            log->push_back(args[0].ToString());
            *result = args[0];
        } else if (name == "args") {
            std::string joined;
            for (std::size_t n = 0; n < args.size(); ++n) {
                if (n > 0) {
                    joined += ',';
                }
                args[n].AppendTo(joined);
            }
            *result = TValue(joined);
        } else {
            return 0;
        }
        return 1;
    }

private:
    std::vector<std::string>* log;  // not owned
};

// The kind and text of a value: "int 3", "float 2.5", "string ab",
// "pointer null", "pointer", "object Vector".
inline std::string Describe(const TValue& value) {
    switch (value.GetKind()) {
        case TValueKind::IntegerValue:
            return "int " + value.ToString();
        case TValueKind::FloatingValue:
            return "float " + value.ToString();
        case TValueKind::StringValue:
            return "string " + value.ToString();
        case TValueKind::ObjectValue:
            return "object " + value.GetObject()->GetClassName();
        case TValueKind::PointerValue:
            return value.GetPointer().IsNull() ? "pointer null" : "pointer";
    }
    return "?";
}

// The operator classes by the text they print as; unary ones print one operand.
struct TOperatorText {
    std::type_index type;
    const char* text;
    bool unary;
};

inline const std::vector<TOperatorText>& OperatorTexts() {
    static const std::vector<TOperatorText> texts = {
        {typeid(TOperatorNew), "new", true},
        {typeid(TOperatorDelete), "delete", true},
        {typeid(TOperatorDereference), "*", true},
        {typeid(TOperatorAddress), "&", true},
        {typeid(TOperatorIncrement), "++", true},
        {typeid(TOperatorDecrement), "--", true},
        {typeid(TOperatorUnaryPlus), "+", true},
        {typeid(TOperatorUnaryMinus), "-", true},
        {typeid(TOperatorNot), "!", true},
        {typeid(TOperatorComplement), "~", true},
        {typeid(TOperatorMultiply), "*", false},
        {typeid(TOperatorDivide), "/", false},
        {typeid(TOperatorModulo), "%", false},
        {typeid(TOperatorPlus), "+", false},
        {typeid(TOperatorMinus), "-", false},
        {typeid(TOperatorShiftLeft), "<<", false},
        {typeid(TOperatorShiftRight), ">>", false},
        {typeid(TOperatorGreater), ">", false},
        {typeid(TOperatorLess), "<", false},
        {typeid(TOperatorGreaterEqual), ">=", false},
        {typeid(TOperatorLessEqual), "<=", false},
        {typeid(TOperatorEqual), "==", false},
        {typeid(TOperatorNotEqual), "!=", false},
        {typeid(TOperatorBitAnd), "&", false},
        {typeid(TOperatorBitXor), "^", false},
        {typeid(TOperatorBitOr), "|", false},
        {typeid(TOperatorAnd), "&&", false},
        {typeid(TOperatorOr), "||", false},
        {typeid(TOperatorAssign), "=", false},
        {typeid(TOperatorPlusAssign), "+=", false},
        {typeid(TOperatorMinusAssign), "-=", false},
        {typeid(TOperatorMultiplyAssign), "*=", false},
        {typeid(TOperatorDivideAssign), "/=", false},
    };
    return texts;
}

// A tree as an S-expression: (+ 1 (* 2 3)), (- x) for prefix operators,
// (new <Vector> 1 2), (call f 1), (.m object 1), 'text' for string
// literals, <int> for type names.
inline std::string Sexp(const TExpression& node) {
    std::string out;
    if (const auto* op = dynamic_cast<const TOperatorNode*>(&node)) {
        const TOperator& inner = op->GetOperator();
        const TOperatorText* found = nullptr;
        for (const TOperatorText& entry : OperatorTexts()) {
            if (entry.type == std::type_index(typeid(inner))) {
                found = &entry;
            }
        }
        out = std::string("(") + (found != nullptr ? found->text : "?");
        if (found == nullptr || !found->unary) {
            out += " " + Sexp(*node.GetLeft());
        }
        out += " " + Sexp(*node.GetRight());
        for (const std::unique_ptr<TExpression>& tree : inner.GetOperandTrees()) {
            out += " " + Sexp(*tree);
        }
        return out + ")";
    }
    if (const auto* literal = dynamic_cast<const TLiteralNode*>(&node)) {
        const TValue& value = literal->GetValue();
        return value.IsString() ? "'" + value.ToString() + "'" : value.ToString();
    }
    if (const auto* variable = dynamic_cast<const TVariableNode*>(&node)) {
        return variable->GetName();
    }
    if (const auto* type = dynamic_cast<const TTypeNameNode*>(&node)) {
        return "<" + type->GetValue().ToString() + ">";
    }
    const auto& call = dynamic_cast<const TFunctionCallNode&>(node);
    const std::string& name = call.GetName();
    if (const auto* method = dynamic_cast<const TMethodCallNode*>(&node)) {
        out = "(." + name + " " + Sexp(method->GetObjectTree());
    } else {
        out = "(call " + name;
    }
    for (const std::unique_ptr<TExpression>& argument : call.GetArguments()) {
        out += " " + Sexp(*argument);
    }
    return out + ")";
}

// The parts of one run, with these global variables in a closed scope and
// an empty local scope open:
//   int a = 1, b = 2, c = 3, d = 4, i = 0; double x = 2.5; string s = "str";
//   pointers p, q (null); objects o, o2 (the same Vector), v (another).
class TInterpreter {
public:
    TInterpreter() {
        registry.Register(std::make_unique<TTestObject>("Vector"));
        globals.Add(std::make_unique<TTestFunctions>(&log));
        symbols.DeclareByName("a", TValue(1));
        symbols.DeclareByName("b", TValue(2));
        symbols.DeclareByName("c", TValue(3));
        symbols.DeclareByName("d", TValue(4));
        symbols.DeclareByName("i", TValue(0));
        symbols.DeclareByName("x", TValue(2.5));
        symbols.DeclareByName("s", TValue("str"));
        symbols.DeclareByName("p", TValue::NullPointer());
        symbols.DeclareByName("q", TValue::NullPointer());
        TScriptObject* shared = registry.CreateInstance("Vector");
        symbols.DeclareByName("o", TValue(shared));
        symbols.DeclareByName("o2", TValue(shared));
        symbols.DeclareByName("v", TValue(registry.CreateInstance("Vector")));
        symbols.PushScope();
    }

    // Parses one whole expression; next receives the text of the token
    // that ended it.
    std::unique_ptr<TExpression> Parse(const std::string& source, std::string* next = nullptr) {
        std::istringstream input(source);
        TTokenizer tokens(input, &tokenTable);
        std::unique_ptr<TExpression> tree = parser.ParseExpression(tokens, symbols, -1);
        if (next != nullptr) {
            *next = tokens.GetToken().GetText();
        }
        return tree;
    }

    // Parses and evaluates expressions separated by ";" one after the other;
    // the description of the last value, or "error: " and the message.
    std::string Run(const std::string& source) {
        std::istringstream input(source);
        TTokenizer tokens(input, &tokenTable);
        TValue last;
        try {
            while (true) {
                const std::unique_ptr<TExpression> tree =
                    parser.ParseExpression(tokens, symbols, -1);
                last = *tree->Evaluate(symbols);
                const TToken token = tokens.GetToken();
                if (token.IsEnd()) {
                    break;
                }
                token.Expect(";");
            }
        } catch (const TScriptException& e) {
            return "error: " + e.message;
        }
        return Describe(last);
    }

    // The variable's value.
    TValue& Variable(const std::string& name) {
        TValue* value = symbols.LookupVariable(symbols.IdOf(name));
        if (value == nullptr) {
            throw TScriptException("test: no variable " + name);
        }
        return *value;
    }

    std::vector<std::string> log;  // what log() wrote, oldest first
    TScriptTokenTable tokenTable;
    TClassRegistry registry;
    TGlobalFunctionList globals;
    TNameTable names;
    TSymbolTable symbols{names, &registry, &globals};
    TScriptOperatorTable operators;
    TExpressionParser parser{&operators};
};

}  // namespace expression_test

}  // namespace pelmar
