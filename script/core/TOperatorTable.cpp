/*
 * Two constant lists pair each operator text with a function that makes the operator's object.
 * Constructing the script's table runs through both lists once and stores one prototype for each
 * entry, prefix and binary operators in separate maps. From then on CreateBinary and CreateUnary
 * find the prototype by text and return its Clone, so the prototypes are never handed out
 * themselves. Priorities sit in a third map, filled together with the binary prototypes, and the
 * lookups change nothing in the table.
 */
#include "script/core/TOperatorTable.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace pelmar {

namespace {

using TMakeOperator = std::unique_ptr<TOperator> (*)();

// Each instantiation is a plain function with the same signature, whatever the class, so its
// address can stand in a constexpr array and the objects are made only when a table is
// constructed.
template <typename TClass>
std::unique_ptr<TOperator> MakeOperator() {
    return std::make_unique<TClass>();
}

struct TUnaryEntry {
    std::string_view text;
    TMakeOperator make;
};

struct TBinaryEntry {
    std::string_view text;
    int priority;  // smaller binds tighter
    TMakeOperator make;
};

// Registration order of the prefix operators.
constexpr std::array<TUnaryEntry, 10> kUnaryOperators = {{
    {"new", &MakeOperator<TOperatorNew>},
    {"delete", &MakeOperator<TOperatorDelete>},
    {"*", &MakeOperator<TOperatorDereference>},
    {"&", &MakeOperator<TOperatorAddress>},
    {"++", &MakeOperator<TOperatorIncrement>},
    {"--", &MakeOperator<TOperatorDecrement>},
    {"+", &MakeOperator<TOperatorUnaryPlus>},
    {"-", &MakeOperator<TOperatorUnaryMinus>},
    {"!", &MakeOperator<TOperatorNot>},
    {"~", &MakeOperator<TOperatorComplement>},
}};
static_assert(kUnaryOperators.size() == 10);

// Registration order and priorities of the binary operators. Associativity
// belongs to the operator classes (the assignments are right-associative).
constexpr std::array<TBinaryEntry, 23> kBinaryOperators = {{
    {"*", 2, &MakeOperator<TOperatorMultiply>},
    {"/", 2, &MakeOperator<TOperatorDivide>},
    {"%", 2, &MakeOperator<TOperatorModulo>},
    {"+", 4, &MakeOperator<TOperatorPlus>},
    {"-", 4, &MakeOperator<TOperatorMinus>},
    {"<<", 6, &MakeOperator<TOperatorShiftLeft>},
    {">>", 6, &MakeOperator<TOperatorShiftRight>},
    {">", 8, &MakeOperator<TOperatorGreater>},
    {"<", 8, &MakeOperator<TOperatorLess>},
    {">=", 8, &MakeOperator<TOperatorGreaterEqual>},
    {"<=", 8, &MakeOperator<TOperatorLessEqual>},
    {"==", 10, &MakeOperator<TOperatorEqual>},
    {"!=", 10, &MakeOperator<TOperatorNotEqual>},
    {"&", 12, &MakeOperator<TOperatorBitAnd>},
    {"^", 14, &MakeOperator<TOperatorBitXor>},
    {"|", 16, &MakeOperator<TOperatorBitOr>},
    {"&&", 18, &MakeOperator<TOperatorAnd>},
    {"||", 20, &MakeOperator<TOperatorOr>},
    {"=", 22, &MakeOperator<TOperatorAssign>},
    {"+=", 22, &MakeOperator<TOperatorPlusAssign>},
    {"-=", 22, &MakeOperator<TOperatorMinusAssign>},
    {"*=", 22, &MakeOperator<TOperatorMultiplyAssign>},
    {"/=", 22, &MakeOperator<TOperatorDivideAssign>},
}};
static_assert(kBinaryOperators.size() == 23);

// A null prototype registered under a text counts as no operator here, the same as an absent text.
// The lookup uses find, not operator[], because the map is const and a miss must not insert an
// entry.
std::unique_ptr<TOperator> CloneOf(
    const std::map<std::string, std::unique_ptr<TOperator>, std::less<>>& prototypes,
    const std::string& text) {
    const auto found = prototypes.find(text);
    return found != prototypes.end() && found->second != nullptr ? found->second->Clone() : nullptr;
}

}  // namespace

TOperatorTable::TOperatorTable() = default;

TOperatorTable::~TOperatorTable() = default;

void TOperatorTable::AddBinary(const std::string& text, int priority,
                               std::unique_ptr<TOperator> prototype) {
    priorities[text] = priority;
    binaryPrototypes[text] = std::move(prototype);
    // The range only ever widens: moving a text from priority 22 to 4 would leave maxPriority at
    // 22. As minPriority starts at 1, the script's operators, with priorities 2 to 22, give the
    // range 1 to 22.
    minPriority = std::min(minPriority, priority);
    maxPriority = std::max(maxPriority, priority);
}

void TOperatorTable::AddUnary(const std::string& text, std::unique_ptr<TOperator> prototype) {
    unaryPrototypes[text] = std::move(prototype);
}

std::unique_ptr<TOperator> TOperatorTable::CreateBinary(const std::string& text) const {
    return CloneOf(binaryPrototypes, text);
}

std::unique_ptr<TOperator> TOperatorTable::CreateUnary(const std::string& text) const {
    return CloneOf(unaryPrototypes, text);
}

// The 0 for an absent text is also what an operator registered with priority 0 would give, so a
// caller can tell the two apart only while registered priorities are not 0.
int TOperatorTable::PriorityOf(const std::string& text) const {
    const auto found = priorities.find(text);
    return found != priorities.end() ? found->second : 0;
}

int TOperatorTable::MinPriority() const {
    return minPriority;
}

int TOperatorTable::MaxPriority() const {
    return maxPriority;
}

// The base's maps are already built when this body runs, so it can register through the inherited
// methods. Texts that occur in both lists, such as "*", do not replace each other, since each loop
// fills maps of its own.
TScriptOperatorTable::TScriptOperatorTable() {
    for (const TUnaryEntry& entry : kUnaryOperators) {
        AddUnary(std::string(entry.text), entry.make());
    }
    for (const TBinaryEntry& entry : kBinaryOperators) {
        AddBinary(std::string(entry.text), entry.priority, entry.make());
    }
}

TScriptOperatorTable::~TScriptOperatorTable() = default;

}  // namespace pelmar
