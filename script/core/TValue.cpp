#include "script/core/TValue.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "platform/Truncate.h"
#include "script/core/TNumberText.h"
#include "script/core/TPureEvaluation.h"
#include "script/core/TScriptException.h"
#include "script/core/TScriptObject.h"

namespace pelmar {

namespace {

// The longest string of the run in progress on this thread, in bytes.
thread_local constinit std::size_t tStringLengthLimit = kMaxStringLength;

}  // namespace

std::size_t GetStringLengthLimit() noexcept {
    return tStringLengthLimit;
}

TStringLengthLimitScope::TStringLengthLimitScope(std::size_t limit) noexcept
    : saved(tStringLengthLimit) {
    tStringLengthLimit = limit;
}

TStringLengthLimitScope::~TStringLengthLimitScope() {
    tStringLengthLimit = saved;
}

void CheckChargedStringLength(std::size_t length) {
    if (length > tStringLengthLimit) {
        RaiseScriptError("String is too long.");
    }
}

void CheckStringLength(std::size_t length) {
    CheckChargedStringLength(length);
    TMemoryBudget::Check(HeapBytes(length));
}

// A map from storage identities to living values.
//
// An identity is (generation << 32) | slot. A slot holds one living value at
// a time; when the value dies the slot's generation advances, so identities
// that named the dead value no longer match, and the slot is reused. A slot
// whose generation would wrap around is retired instead, so no identity is
// ever given twice. Slot 0 is never used: no identity is 0, no number of a
// valid pointer is 0.
class TIdentityRegistry {
public:
    std::uint64_t Register(TValue* value) {
        std::uint32_t slot = 0;
        if (!freeSlots.empty()) {
            slot = freeSlots.back();
            freeSlots.pop_back();
        } else {
            slot = static_cast<std::uint32_t>(slots.size());
            slots.push_back(TSlot{});
            // Unregister runs in destructors and must not allocate: room for
            // every slot to be free at once is kept in advance, grown as the
            // slots grow (by their capacity, so that it is not made anew for
            // every slot, which made a million living values take seconds).
            if (freeSlots.capacity() < slots.size()) {
                freeSlots.reserve(slots.capacity());
            }
        }
        slots[slot].value = value;
        return (std::uint64_t{slots[slot].generation} << 32) | slot;
    }

    void Unregister(std::uint64_t identity) noexcept {
        const auto slot = static_cast<std::uint32_t>(identity);
        if (slot == 0 || slot >= slots.size()) {
            return;  // not this table's: nothing of it to forget here
        }
        TSlot& entry = slots[slot];
        entry.value = nullptr;
        if (++entry.generation != 0) {
            freeSlots.push_back(slot);
        }
    }

    [[nodiscard]] TValue* Find(std::uint64_t identity) const noexcept {
        const auto slot = static_cast<std::uint32_t>(identity);
        const auto generation = static_cast<std::uint32_t>(identity >> 32);
        if (slot == 0 || slot >= slots.size() || slots[slot].generation != generation) {
            return nullptr;
        }
        return slots[slot].value;
    }

private:
    struct TSlot {
        TValue* value = nullptr;       // the living value, not owned; null while free
        std::uint32_t generation = 0;  // advances when the value dies
    };

    std::vector<TSlot> slots = std::vector<TSlot>(1);  // slot 0 unused
    std::vector<std::uint32_t> freeSlots;              // slots without a value, reusable
};

namespace {

// The table in force on this thread (TValueIdentities::TScope), or null
// for the thread's own.
thread_local constinit TIdentityRegistry* tRegistry = nullptr;

// The table values made and destroyed on this thread take their identities
// from: the interpreter's that runs here, else the thread's own. A value
// must die where the table it took its identity from is in force; values
// that never had their address taken (those with static storage among them)
// have no identity to give back.
TIdentityRegistry& Registry() {
    if (tRegistry != nullptr) {
        return *tRegistry;
    }
    thread_local TIdentityRegistry own;
    return own;
}

[[noreturn]] void RaiseIntegerExpected() {
    RaiseScriptError("integer value is expected.");
}
[[noreturn]] void RaiseFloatingExpected() {
    RaiseScriptError("floating value is expected.");
}

// An object's serial number in decimal (TScriptObject::GetSerial).
void AppendSerial(std::string& out, std::uint64_t serial) {
    std::array<char, std::numeric_limits<std::uint64_t>::digits10 + 1> digits{};
    const std::to_chars_result result =
        std::to_chars(digits.data(), digits.data() + digits.size(), serial);
    out.append(digits.data(), result.ptr);
}

}  // namespace

TValueIdentities::TValueIdentities() : registry(std::make_unique<TIdentityRegistry>()) {}

TValueIdentities::~TValueIdentities() = default;

TValueIdentities::TScope::TScope(TValueIdentities& identities) noexcept : saved(tRegistry) {
    tRegistry = identities.registry.get();
}

TValueIdentities::TScope::~TScope() {
    tRegistry = saved;
}

TPointer TPointer::To(TValue& target) {
    if (target.identity == 0) {
        target.identity = Registry().Register(&target);
    }
    return TPointer(target.identity, 0);
}

TValue* TPointer::FindTarget() const noexcept {
    if (identity == 0 || offset != 0) {
        return nullptr;
    }
    return Registry().Find(identity);
}

TValue& TPointer::Target() const {
    if (IsNull()) {
        RaiseScriptError("null pointer reference");
    }
    TValue* target = FindTarget();
    if (target == nullptr) {
        RaiseScriptError("invalid pointer reference");
    }
    return *target;
}

void TValue::ForgetIdentity() noexcept {
    Registry().Unregister(identity);
    identity = 0;
}

void TValue::SetName(const std::string& name) {
    // Objects are shared by the threads of a pure evaluation: no name is
    // written then (names only tell objects apart in reports).
    if (TPureEvaluation::Active()) {
        return;
    }
    // Follow the pointer chain to its end. A chain may loop (a pointer that
    // points to itself); Brent's checkpoints end the walk on a loop, which
    // holds pointers only and so nothing to name.
    const TValue* value = this;
    const TValue* checkpoint = this;
    std::size_t steps = 0;
    std::size_t stride = 1;
    while (value->kind == TValueKind::PointerValue) {
        value = value->payload.pointer.FindTarget();
        if (value == nullptr || value == checkpoint) {
            return;
        }
        if (++steps == stride) {
            checkpoint = value;
            stride *= 2;
            steps = 0;
        }
    }
    if (value->kind == TValueKind::ObjectValue && value->payload.object != nullptr) {
        value->payload.object->SetName(name);
    }
}

// Texts

namespace {

// What an allocation took (taken bytes) set against what was charged for it:
// the difference charged or given back.
void Settle(std::size_t charged, std::size_t taken) noexcept {
    if (taken > charged) {
        TMemoryBudget::ChargeTaken(taken - charged);
    } else if (taken < charged) {
        TMemoryBudget::Release(charged - taken);
    }
}

}  // namespace

void TValue::SetText(const std::string& source) {
    if (&source == &text) {
        return;
    }
    if (source.size() <= text.capacity()) {
        text = source;  // in the room the text has: no memory taken
        return;
    }
    // A fresh copy of exactly the length, charged before it is made; the
    // old text's memory goes back once the copy has replaced it.
    const std::size_t charged = HeapBytes(source.size());
    TMemoryBudget::Charge(charged);
    std::string copy;
    try {
        copy.reserve(source.size());
        copy = source;
    } catch (...) {
        TMemoryBudget::Release(charged);
        throw;
    }
    const std::size_t old = HeapBytes(text);
    text.swap(copy);
    TMemoryBudget::Release(old);
    Settle(charged, HeapBytes(text));
}

void TValue::CopyLongText(const std::string& source) {
    const std::size_t charged = HeapBytes(source.size());
    TMemoryBudget::Charge(charged);
    try {
        text.reserve(source.size());
        text = source;
    } catch (...) {
        TMemoryBudget::Release(charged);
        throw;
    }
    Settle(charged, HeapBytes(text));
}

void TValue::MoveTextFrom(std::string& source) noexcept {
    // The two strings may swap their memories or one may keep its own:
    // what both hold together can only shrink.
    const std::size_t before = HeapBytes(text) + HeapBytes(source);
    text = std::move(source);
    const std::size_t after = HeapBytes(text) + HeapBytes(source);
    if (after < before) {
        TMemoryBudget::Release(before - after);
    }
}

void TValue::ReserveText(std::size_t length) {
    if (length <= text.capacity()) {
        return;
    }
    // The string grows geometrically, as it would by itself: to twice its
    // room when that is more than the length.
    const std::size_t grown = std::max(length, std::min(2 * text.capacity(), text.max_size()));
    const std::size_t old = HeapBytes(text);
    const std::size_t charged = HeapBytes(grown) - old;
    TMemoryBudget::Charge(charged);
    try {
        text.reserve(grown);
    } catch (...) {
        TMemoryBudget::Release(charged);
        throw;
    }
    Settle(charged, HeapBytes(text) - old);
}

void TValue::DropOwnText() noexcept {
    if (const std::size_t bytes = HeapBytes(text); bytes != 0) {
        std::string().swap(text);
        TMemoryBudget::Release(bytes);
    } else {
        text.clear();
    }
}

void TValue::ReleaseText() noexcept {
    DropOwnText();
    if (kind == TValueKind::StringValue) {
        payload.shared = nullptr;
    }
}

TValue TValue::SharedView(const TValue& source) {
    TValue view;
    view.kind = source.kind;
    view.lvalue = source.lvalue;
    view.payload = source.payload;
    if (source.kind == TValueKind::StringValue && source.payload.shared == nullptr) {
        view.payload.shared = &source.text;
    }
    return view;
}

void TValue::StoreString(std::string value) {
    TMemoryBudget::Charge(HeapBytes(value));
    const std::size_t old = HeapBytes(text);
    text.swap(value);  // value takes the old text, and lets it go
    TMemoryBudget::Release(old);
    payload.shared = nullptr;
    kind = TValueKind::StringValue;
    lvalue = false;
}

void TValue::StoreString(std::string value, TMemoryBudget::TReservation& reserved) noexcept {
    const std::size_t charged = reserved.Take();
    Settle(charged, HeapBytes(value));
    const std::size_t old = HeapBytes(text);
    text.swap(value);
    TMemoryBudget::Release(old);
    payload.shared = nullptr;
    kind = TValueKind::StringValue;
    lvalue = false;
}

void TValue::AssignConverting(const TValue& source) {
    switch (kind) {
        case TValueKind::IntegerValue:
            payload.integer = source.GetInteger();
            return;
        case TValueKind::FloatingValue:
            payload.floating = source.GetFloating();
            return;
        case TValueKind::StringValue:
            if (source.kind == TValueKind::StringValue) {
                // A shared text stays shared; an own one is copied (safe for
                // self-assignment).
                if (source.payload.shared != nullptr) {
                    if (source.payload.shared != payload.shared) {
                        DropOwnText();
                        payload.shared = source.payload.shared;
                    }
                } else if (&source != this) {
                    SetText(source.text);
                    payload.shared = nullptr;
                }
            } else {
                std::string converted;
                source.AppendTo(converted);
                SetText(converted);
                payload.shared = nullptr;
            }
            return;
        case TValueKind::ObjectValue:
            RaiseInternalError("TValue::Assign()", "Assigning object to object is not allowed.");
        case TValueKind::PointerValue:
            payload.pointer = source.GetPointer();
            return;
    }
    RaiseInternalError("TValue::Assign()", "Unknown value type (internal).");
}

std::int32_t TValue::ConvertToInteger() const {
    switch (kind) {
        case TValueKind::IntegerValue:
            return payload.integer;
        case TValueKind::FloatingValue:
            return TruncateToInt32(payload.floating);
        case TValueKind::StringValue:
            if (const std::optional<std::int32_t> value = ReadScriptInteger(GetText())) {
                return *value;
            }
            break;
        case TValueKind::PointerValue:
            return payload.pointer.Number();
        case TValueKind::ObjectValue:
            break;
    }
    RaiseIntegerExpected();
}

double TValue::ConvertToFloating() const {
    switch (kind) {
        case TValueKind::IntegerValue:
            return payload.integer;
        case TValueKind::FloatingValue:
            return payload.floating;
        case TValueKind::StringValue:
            if (const std::optional<double> value = ReadStreamDouble(GetText())) {
                return *value;
            }
            break;
        case TValueKind::ObjectValue:
        case TValueKind::PointerValue:
            break;
    }
    RaiseFloatingExpected();
}

void TValue::AppendText(const TValue& source) {
    if (kind != TValueKind::StringValue) {
        return;
    }
    // A shared text the source has stays where it is while this value
    // takes a copy of its own (the source may be this value).
    std::string converted;
    if (source.kind != TValueKind::StringValue) {
        source.AppendTo(converted);
    }
    const std::string& extra =
        source.kind == TValueKind::StringValue ? source.GetText() : converted;
    const std::size_t length = GetText().size() + extra.size();
    CheckChargedStringLength(length);  // the growth itself is charged below
    if (payload.shared != nullptr) {
        // Its own copy first, with room for what comes: a shared text
        // never changes.
        std::string own;
        const std::size_t charged = HeapBytes(length);
        TMemoryBudget::Charge(charged);
        try {
            own.reserve(length);
            own = *payload.shared;
            own += extra;
        } catch (...) {
            TMemoryBudget::Release(charged);
            throw;
        }
        Settle(charged, HeapBytes(own));
        const std::size_t old = HeapBytes(text);
        text.swap(own);  // own takes what the sharing value held, and lets it go
        TMemoryBudget::Release(old);
        payload.shared = nullptr;
        return;
    }
    ReserveText(length);
    text += extra;  // self-append included: the room is there, the library copies
}

std::string TValue::ToString() const {
    if (kind == TValueKind::StringValue) {
        return GetText();
    }
    std::string out;
    AppendTo(out);
    return out;
}

void TValue::AppendTo(std::string& out) const {
    switch (kind) {
        case TValueKind::IntegerValue:
            AppendInt32(out, payload.integer);
            return;
        case TValueKind::FloatingValue:
            AppendDouble(out, payload.floating);
            return;
        case TValueKind::StringValue:
            out += GetText();
            return;
        case TValueKind::ObjectValue:
            // The serial number, not the address: the text is the same in
            // every run and evaluator, and shows scripts nothing of the heap.
            if (payload.object != nullptr) {
                out += payload.object->GetClassName();
            }
            out += '[';
            AppendSerial(out, payload.object != nullptr ? payload.object->GetSerial() : 0);
            out += ']';
            return;
        case TValueKind::PointerValue:
            AppendInt32(out, payload.pointer.Number());
            return;
    }
}

void TValue::RaiseObjectExpected() {
    RaiseScriptError("object is expected.");
}

TPointer TValue::GetPointer() const {
    if (kind == TValueKind::PointerValue) {
        return payload.pointer;
    }
    if (kind == TValueKind::IntegerValue && payload.integer == 0) {
        return TPointer();
    }
    RaiseScriptError("pointer value is expected.");
}

// TPackedValue

std::string* TPackedValue::NewText(const std::string& source) {
    const std::size_t charged = TextBytes(source.size());
    TMemoryBudget::Charge(charged);
    std::string* text = nullptr;
    try {
        text = new std::string(source);
    } catch (...) {
        TMemoryBudget::Release(charged);
        throw;
    }
    Settle(charged, sizeof(std::string) + HeapBytes(*text));
    return text;
}

TPackedValue::TPackedValue(const TValue& value) : kind(KindCode(value.kind)), lvalue(value.lvalue) {
    switch (value.kind) {
        case TValueKind::IntegerValue:
            word.integer = value.payload.integer;
            break;
        case TValueKind::FloatingValue:
            word.floating = value.payload.floating;
            break;
        case TValueKind::StringValue:
            word.text = NewText(value.GetText());
            break;
        case TValueKind::ObjectValue:
            word.object = value.payload.object;
            break;
        case TValueKind::PointerValue:
            word.identity = value.payload.pointer.identity;
            offset = value.payload.pointer.offset;
            break;
    }
}

TPackedValue::TPackedValue(const TPackedValue& other)
    : word(other.word), offset(other.offset), kind(other.kind), lvalue(other.lvalue) {
    if (Kind() == TValueKind::StringValue) {
        word.text = NewText(*other.word.text);
    }
}

TPackedValue::TPackedValue(TPackedValue&& other) noexcept
    : word(other.word), offset(other.offset), kind(other.kind), lvalue(other.lvalue) {
    // The text moves with the pointer; other becomes the integer 0.
    other.word.integer = 0;
    other.kind = KindCode(TValueKind::IntegerValue);
}

TPackedValue& TPackedValue::operator=(const TPackedValue& other) {
    if (this != &other) {
        TPackedValue copy(other);  // may throw; this stays as it was
        *this = std::move(copy);
    }
    return *this;
}

TPackedValue& TPackedValue::operator=(TPackedValue&& other) noexcept {
    if (this != &other) {
        DestroyText();
        word = other.word;
        offset = other.offset;
        kind = other.kind;
        lvalue = other.lvalue;
        other.word.integer = 0;
        other.kind = KindCode(TValueKind::IntegerValue);
    }
    return *this;
}

void TPackedValue::CopyTo(TValue& out) const {
    switch (Kind()) {
        case TValueKind::IntegerValue:
            out.StoreInteger(word.integer);
            break;
        case TValueKind::FloatingValue:
            out.StoreFloating(word.floating);
            break;
        case TValueKind::StringValue:
            // While nothing can change (a pattern function reading a global
            // Vector), the element's text is shared instead of copied.
            if (TPureEvaluation::Active()) {
                out.DropOwnText();
                out.payload.shared = word.text;
            } else {
                out.SetText(*word.text);  // the only step that may fail: out unchanged then
                out.payload.shared = nullptr;
            }
            out.kind = TValueKind::StringValue;
            break;
        case TValueKind::ObjectValue:
            if (out.kind == TValueKind::StringValue) {
                out.text.clear();
            }
            out.payload.object = word.object;
            out.kind = TValueKind::ObjectValue;
            break;
        case TValueKind::PointerValue:
            out.StorePointer(TPointer(word.identity, offset));
            break;
    }
    out.lvalue = lvalue;
}

}  // namespace pelmar
