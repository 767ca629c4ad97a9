#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "script/core/TOperator.h"

namespace pelmar {

// What the expression parser knows about operators: which texts are prefix
// operators, which are binary operators and how tightly each binary operator
// binds (a smaller priority binds tighter). It makes a fresh operator object
// for every occurrence, a clone of the prototype registered under the text.
// A text may be a prefix and a binary operator at once ("*", "&", "+", "-").
class TOperatorTable {
public:
    TOperatorTable();
    TOperatorTable(const TOperatorTable&) = delete;
    TOperatorTable& operator=(const TOperatorTable&) = delete;

    // Slot 0. Destroys all prototypes.
    virtual ~TOperatorTable();
    // Slot 1. Records the priority and the prototype of a binary operator,
    // replacing an earlier entry of the text; widens the priority range.
    virtual void AddBinary(const std::string& text, int priority,
                           std::unique_ptr<TOperator> prototype);
    // Slot 2. Records the prototype of a prefix operator.
    virtual void AddUnary(const std::string& text, std::unique_ptr<TOperator> prototype);
    // Slot 3. A clone of the binary prototype; null when the text is none.
    [[nodiscard]] virtual std::unique_ptr<TOperator> CreateBinary(const std::string& text) const;
    // Slot 4. A clone of the prefix prototype; null when the text is none.
    [[nodiscard]] virtual std::unique_ptr<TOperator> CreateUnary(const std::string& text) const;
    // Slot 5. The priority of a binary operator; 0 for any other text.
    [[nodiscard]] virtual int PriorityOf(const std::string& text) const;
    // Slots 6 and 7. The priority range: starts as 1 to 0 (empty) and is
    // widened by every AddBinary.
    [[nodiscard]] virtual int MinPriority() const;
    [[nodiscard]] virtual int MaxPriority() const;

private:
    std::map<std::string, int, std::less<>> priorities;  // binary operator text -> priority
    std::map<std::string, std::unique_ptr<TOperator>, std::less<>>
        binaryPrototypes;  // owned, by text
    std::map<std::string, std::unique_ptr<TOperator>, std::less<>>
        unaryPrototypes;  // owned, by text
    int minPriority = 1;  // smallest priority registered, at most 1
    int maxPriority = 0;  // largest priority registered, at least 0
};

// The language's operators, registered in a fixed order:
//   prefix: new delete * & ++ -- + - ! ~
//   binary, tightest first: * / % (2); + - (4); << >> (6); > < >= <= (8);
//   == != (10); & (12); ^ (14); | (16); && (18); || (20); = += -= *= /= (22,
//   right-associative). Odd priorities are left free.
class TScriptOperatorTable final : public TOperatorTable {
public:
    TScriptOperatorTable();
    ~TScriptOperatorTable() override;
};

}  // namespace pelmar
