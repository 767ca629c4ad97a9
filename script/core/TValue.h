#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "script/core/TMemoryBudget.h"

namespace pelmar {

class TScriptObject;
class TValue;

// The longest string a script can make, in bytes: 256 MiB. Far beyond any
// text a texture script handles, and small enough that a script doubling a
// string in a loop stops with an error, after a few seconds, instead of
// taking the machine's memory. Operations that build strings (joining,
// Formatter output, readLine) check it before they grow a text past it.
inline constexpr std::size_t kMaxStringLength = std::size_t{1} << 28;

// The limit in force for the run in progress on the calling thread:
// kMaxStringLength unless whoever runs the script lowered it for the run (a
// harness that runs scripts in bulk does, see TRunLimitsScope). Runs on other
// threads at the same time have limits of their own.
[[nodiscard]] std::size_t GetStringLengthLimit() noexcept;

// The calling thread's string length limit is limit while the scope lives;
// when it dies the limit the scope found is back.
class TStringLengthLimitScope final {
public:
    explicit TStringLengthLimitScope(std::size_t limit) noexcept;
    ~TStringLengthLimitScope();
    TStringLengthLimitScope(const TStringLengthLimitScope&) = delete;
    TStringLengthLimitScope& operator=(const TStringLengthLimitScope&) = delete;

private:
    std::size_t saved;  // the calling thread's limit when the scope began, in bytes
};

// Raises "String is too long." when length exceeds the limit in force,
// and the memory budget's error (TMemoryBudget) when a text of that length
// would not fit in the budget in force: called before a text of that
// length is built.
void CheckStringLength(std::size_t length);
// "String is too long." alone: for a text whose memory is charged already.
void CheckChargedStringLength(std::size_t length);

// The longest text a std::string holds within itself, without memory of
// its own: 15 bytes in the standard library this is built with (a test
// holds it to the library's own figure; not every compiler can work the
// figure out as a constant). A library that holds more would only make the
// budget count a few short texts it need not.
inline constexpr std::size_t kInlineTextLength = 15;

// The memory a text takes beyond the string itself, in bytes, as the memory
// budget counts it: its capacity and the terminating zero, or nothing for a
// short text held within the string.
[[nodiscard]] inline std::size_t HeapBytes(std::size_t capacity) noexcept {
    return capacity > kInlineTextLength ? capacity + 1 : 0;
}
[[nodiscard]] inline std::size_t HeapBytes(const std::string& text) noexcept {
    return HeapBytes(text.capacity());
}

class TIdentityRegistry;

// The identities of the values whose address a script took (TPointer): a
// pointer names its target by identity, so that a pointer to a value that
// has died is told apart from one to a living value. Each interpreter keeps
// its own table and puts it in force on the thread that runs it, while a
// TScope lives, also while the interpreter is destroyed: so a run whose
// interpreter is kept after main returns, and runs on two threads at once,
// never share identities. Without a scope a thread uses a table of its own.
class TValueIdentities final {
public:
    TValueIdentities();
    ~TValueIdentities();
    TValueIdentities(const TValueIdentities&) = delete;
    TValueIdentities& operator=(const TValueIdentities&) = delete;

    // identities is in force on the calling thread while the scope lives;
    // when it dies the table the scope found is back.
    class TScope final {
    public:
        explicit TScope(TValueIdentities& identities) noexcept;
        ~TScope();
        TScope(const TScope&) = delete;
        TScope& operator=(const TScope&) = delete;

    private:
        // Not owned; the table in force before, null for the thread's own.
        TIdentityRegistry* saved;
    };

private:
    std::unique_ptr<TIdentityRegistry> registry;  // owned
};

// The five kinds of script values. The numbers are part of the language's
// definition of a value and must not change.
enum class TValueKind : std::int32_t {
    IntegerValue = 0,   // signed 32-bit integer
    FloatingValue = 1,  // IEEE 754 double
    StringValue = 2,    // string of bytes
    ObjectValue = 3,    // reference to a TScriptObject, not owned
    PointerValue = 4,   // reference to another TValue, not owned; null allowed
};

// Who keeps a value's storage alive, as far as evaluation needs to know.
// Like the storage identity it belongs to the storage, not to the contents:
// copies start as Transient, assignments keep the target's class.
//
// An operator reads its right operand only after its left one has run. A
// Transient right operand (a literal, a result) may be overwritten meanwhile
// by a recursive evaluation of the same code, so it is copied first
// (TKeptOperand). Variables and values made by `new` are passed as
// themselves: an assignment made meanwhile must be seen. Only storage has an
// address (the & operator).
enum class TValueStorage : std::uint8_t {
    Transient,  // literals, results, copies
    Variable,   // a variable's value: lives while its scope is open
    Heap,       // a value made by `new`: lives until `delete` or the end of the run
};

// A script pointer: which value storage it refers to, and how many whole
// values arithmetic has moved it from there.
//
// Scripts may keep pointers to values that die (a variable whose scope has
// closed, a value destroyed by `delete`, a node's result slot destroyed with
// its tree) and may move pointers off their value with arithmetic. A pointer
// therefore holds no machine address but the storage identity of its target:
// a 64-bit number given to a TValue the first time its address is taken and
// never given again on its thread. A registry of the thread the value lives
// on (the thread that runs the script) maps the identities of living values
// to their storage; a dying TValue removes itself. Dereferencing looks
// the identity up and accepts only offset 0, so a dead or moved pointer is
// reported ("invalid pointer reference") instead of followed.
//
// The identity belongs to the storage, not to the contents: copying a value
// does not copy it, and assigning to a value keeps it (pointers to a variable
// see every later assignment).
//
// The pointer's number (GetInteger and ToString of a pointer value, Number
// here): the target's registry slot (1, 2, 3, ..., reused after the value
// died, as an address is) plus the offset, wrapping in 32 bits. The null
// pointer is 0. Equal pointers have equal numbers; valid pointers to two
// living values have different numbers, and never 0. Difference is the
// difference of the numbers, so p + 1 - p is 1 and p - p is 0.
class TPointer {
public:
    // The null pointer.
    constexpr TPointer() noexcept = default;

    // A pointer to the given storage, which gets its identity now if it has
    // none yet.
    [[nodiscard]] static TPointer To(TValue& target);

    [[nodiscard]] constexpr bool IsNull() const noexcept { return identity == 0 && offset == 0; }

    // The pointer count whole values further on (backwards for a negative
    // count). Wraps around in 32 bits; the result is valid only if it lands
    // back on the target.
    [[nodiscard]] constexpr TPointer Offset(std::int32_t count) const noexcept {
        return TPointer(identity, static_cast<std::int32_t>(static_cast<std::uint32_t>(offset) +
                                                            static_cast<std::uint32_t>(count)));
    }

    // The pointer's number (see above).
    [[nodiscard]] constexpr std::int32_t Number() const noexcept {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(identity) +
                                         static_cast<std::uint32_t>(offset));
    }

    // Number() - other.Number(), wrapping in 32 bits: the number of whole
    // values from other to this pointer.
    [[nodiscard]] constexpr std::int32_t Difference(TPointer other) const noexcept {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(Number()) -
                                         static_cast<std::uint32_t>(other.Number()));
    }

    // The value the pointer refers to. Raises "null pointer reference" for the
    // null pointer and "invalid pointer reference" when the target has died
    // or arithmetic has moved the pointer off it.
    [[nodiscard]] TValue& Target() const;

    // The value the pointer refers to, or null where Target would raise.
    [[nodiscard]] TValue* FindTarget() const noexcept;

    // Same target (identity) and same offset.
    friend constexpr bool operator==(TPointer, TPointer) noexcept = default;

private:
    friend class TPackedValue;

    constexpr TPointer(std::uint64_t identity, std::int32_t offset) noexcept
        : identity(identity), offset(offset) {}

    std::uint64_t identity = 0;  // storage identity of the target; 0 for null (also when offset)
    std::int32_t offset = 0;     // whole values from the target; wraps in 32 bits
};

// A script value: one of the five kinds, plus the l-value flag that marks
// assignable storage (variables, values made by `new`).
//
// Values are copied everywhere in the interpreter, so copying is cheap: no
// heap work unless the value is a string. The kind is fixed when the value is
// made; Assign converts to it, only copy assignment replaces it. The virtual
// operations keep the language's slot order, but nothing derives from TValue,
// so calls on it are direct.
//
// The memory of a text is charged to the memory budget in force
// (TMemoryBudget) while a value holds it: taken before a text grows, given
// back when it is let go. Whatever would go over the budget raises its
// error and leaves the value as it was.
//
// A string value may share its text instead of holding its own: a value
// that SharedView made reads its source's text where it is, and so does
// every copy of it, until it is given a text of its own (any assignment or
// change does that). This is how the code that runs while a run's globals
// cannot change (TPureEvaluation: the pattern functions on the renderer's
// threads) reads them, however long their texts, without a copy on every
// thread at every point. The text shared must outlive every value that
// shares it and stay as it is meanwhile.
//
// Conversions follow the C++ stream rules (see TNumberText.h):
// - GetInteger: integer as is; floating truncated toward zero (INT_MIN when it
//   does not fit or is NaN); string read as an integer, in hexadecimal after a
//   second character x or X ("0x1F" 31, "1x10" 16, "12abc" 12); pointer: its
//   number (see TPointer, 0 for null). Fails with "integer value is expected."
// - GetFloating: numbers as they are; string read as a double. Fails with
//   "floating value is expected." (objects and pointers too).
// - ToString: decimal integers, "%g" doubles ("2.5", "1", "1e+20"), the text of
//   a string, an object's class name and serial number (TScriptObject::
//   GetSerial) as "Name[3]" ("Name[0]" for an object no run made, "[0]" for
//   a null object), a pointer's number in decimal. Never fails.
class TValue final {
public:
    // The integer 0; for containers and result slots.
    TValue() noexcept : payload{.integer = 0} {}
    explicit TValue(std::int32_t value) noexcept : payload{.integer = value} {}
    explicit TValue(double value) noexcept
        : kind(TValueKind::FloatingValue), payload{.floating = value} {}
    // Takes value's text, charged to the memory budget (which may refuse it).
    explicit TValue(std::string value)
        : kind(TValueKind::StringValue), payload{.shared = nullptr}, text(std::move(value)) {
        TMemoryBudget::Charge(HeapBytes(text));
    }
    explicit TValue(const char* value) : TValue(std::string(value)) {}
    // An object value; the object stays owned by whoever made it.
    explicit TValue(TScriptObject* object) noexcept
        : kind(TValueKind::ObjectValue), payload{.object = object} {}
    // A pointer to target (the address operation); null gives the null pointer.
    explicit TValue(TValue* target)
        : kind(TValueKind::PointerValue),
          payload{.pointer = target != nullptr ? TPointer::To(*target) : TPointer()} {}
    explicit TValue(TPointer pointer) noexcept
        : kind(TValueKind::PointerValue), payload{.pointer = pointer} {}

    // Copies kind, payload, text and the l-value flag; never the storage
    // identity, which stays with the storage. A shared text stays shared.
    TValue(const TValue& other) : kind(other.kind), lvalue(other.lvalue), payload(other.payload) {
        if (other.kind == TValueKind::StringValue && !other.text.empty()) {
            if (other.text.size() <= kInlineTextLength) {
                text = other.text;
            } else {
                CopyLongText(other.text);
            }
        }
    }
    // The text moves with its memory: nothing is charged or given back.
    TValue(TValue&& other) noexcept
        : kind(other.kind),
          lvalue(other.lvalue),
          payload(other.payload),
          text(std::move(other.text)) {}
    // Only a string has text: a value of any other kind keeps it empty, so
    // only a string source has text to copy, and only a string target any
    // to let go. A text that fits in the target's room needs no memory.
    [[gnu::always_inline]] TValue& operator=(const TValue& other) {
        if (other.kind == TValueKind::StringValue) {
            if (this != &other) {
                if (other.payload.shared != nullptr) [[unlikely]] {
                    DropOwnText();
                } else if (other.text.size() <= text.capacity()) {
                    text = other.text;
                } else {
                    SetText(other.text);
                }
            }
        } else if (kind == TValueKind::StringValue) {
            text.clear();
        }
        payload = other.payload;
        kind = other.kind;
        lvalue = other.lvalue;
        return *this;
    }
    TValue& operator=(TValue&& other) noexcept {
        if (this != &other) {
            if (other.kind == TValueKind::StringValue) {
                MoveTextFrom(other.text);
            } else if (kind == TValueKind::StringValue) {
                text.clear();
            }
            payload = other.payload;
            kind = other.kind;
            lvalue = other.lvalue;
        }
        return *this;
    }

    // Slot 0. Pointers to this storage become invalid; the text's memory
    // goes back to the budget.
    virtual ~TValue() {
        if (identity != 0) {
            ForgetIdentity();
        }
        if (text.capacity() > kInlineTextLength) [[unlikely]] {
            TMemoryBudget::Release(text.capacity() + 1);
        }
    }
    // Slot 1.
    [[gnu::always_inline]] virtual void SetLValue() noexcept { lvalue = true; }
    // Slot 2. Object: names the object. Pointer: names what the pointer chain
    // ends in (nothing for a dead or cyclic chain). Other kinds: nothing.
    virtual void SetName(const std::string& name);
    // Slot 3. Converts source to this value's kind and stores it; kind,
    // l-value flag and storage identity stay. On an error this value keeps
    // its contents. Object targets raise
    // "TValue::Assign(): Assigning object to object is not allowed.".
    virtual void Assign(const TValue& source);
    // Slots 4 to 8.
    [[nodiscard, gnu::always_inline]] virtual bool IsInteger() const noexcept {
        return kind == TValueKind::IntegerValue;
    }
    [[nodiscard, gnu::always_inline]] virtual bool IsFloating() const noexcept {
        return kind == TValueKind::FloatingValue;
    }
    [[nodiscard, gnu::always_inline]] virtual bool IsString() const noexcept {
        return kind == TValueKind::StringValue;
    }
    [[nodiscard, gnu::always_inline]] virtual bool IsObject() const noexcept {
        return kind == TValueKind::ObjectValue;
    }
    [[nodiscard, gnu::always_inline]] virtual bool IsPointer() const noexcept {
        return kind == TValueKind::PointerValue;
    }
    // Slot 9.
    [[nodiscard, gnu::always_inline]] virtual std::int32_t GetInteger() const {
        if (kind == TValueKind::IntegerValue) {
            return payload.integer;
        }
        return ConvertToInteger();
    }
    // Slot 10.
    [[nodiscard, gnu::always_inline]] virtual double GetFloating() const {
        if (kind == TValueKind::FloatingValue) {
            return payload.floating;
        }
        if (kind == TValueKind::IntegerValue) {
            return payload.integer;
        }
        return ConvertToFloating();
    }
    // Slot 11.
    [[nodiscard]] virtual std::string ToString() const;
    // Slot 12. Raises "object is expected." for every other kind.
    [[nodiscard]] virtual TScriptObject* GetObject() const {
        if (kind == TValueKind::ObjectValue && payload.object != nullptr) [[likely]] {
            return payload.object;
        }
        RaiseObjectExpected();
    }
    // Slot 13. The pointer; the integer 0 is the null pointer. Raises
    // "pointer value is expected." for every other value.
    [[nodiscard]] virtual TPointer GetPointer() const;
    // Slot 14. GetInteger() != 0.
    [[nodiscard, gnu::always_inline]] virtual bool IsTrue() const { return GetInteger() != 0; }
    // Slot 15.
    [[nodiscard]] virtual bool IsLValue() const noexcept { return lvalue; }

    // Operations beyond the language's slots.

    // Assign that may take the source's text instead of copying it.
    void Assign(TValue&& source) {
        if (kind == TValueKind::StringValue && source.kind == TValueKind::StringValue) {
            if (this != &source) {
                if (source.payload.shared != nullptr) {
                    DropOwnText();
                } else {
                    MoveTextFrom(source.text);
                }
                payload.shared = source.payload.shared;
            }
            return;
        }
        Assign(static_cast<const TValue&>(source));
    }

    [[nodiscard, gnu::always_inline]] TValueKind GetKind() const noexcept { return kind; }

    // Who keeps this storage alive (see TValueStorage); set by the owners of
    // variable and heap storage, never copied.
    [[nodiscard]] TValueStorage GetStorage() const noexcept { return storage; }
    void SetStorage(TValueStorage owner) noexcept { storage = owner; }
    // Takes the l-value mark away: a variable that may be read, not assigned.
    void ClearLValue() noexcept { lvalue = false; }

    // Copy assignment of TValue(value), without building the value: the
    // operators store their results this way. The l-value flag is cleared.
    [[gnu::always_inline]] void StoreInteger(std::int32_t value) noexcept {
        if (kind == TValueKind::StringValue) {
            text.clear();
        }
        payload.integer = value;
        kind = TValueKind::IntegerValue;
        lvalue = false;
    }
    [[gnu::always_inline]] void StoreFloating(double value) noexcept {
        if (kind == TValueKind::StringValue) {
            text.clear();
        }
        payload.floating = value;
        kind = TValueKind::FloatingValue;
        lvalue = false;
    }
    void StorePointer(TPointer pointer) noexcept {
        if (kind == TValueKind::StringValue) {
            text.clear();
        }
        payload.pointer = pointer;
        kind = TValueKind::PointerValue;
        lvalue = false;
    }
    // Takes the text over, charged to the memory budget (which may refuse
    // it: the value is then unchanged); the l-value flag is cleared.
    void StoreString(std::string value);
    // The same for a text whose memory reserved has charged already.
    void StoreString(std::string value, TMemoryBudget::TReservation& reserved) noexcept;

    // For code that knows the value's kind (the execution form, where a
    // variable's kind cannot change): the number of an integer or floating
    // value as it is stored, and a new number for it, kind, l-value flag and
    // storage kept.
    [[nodiscard, gnu::always_inline]] std::int32_t IntegerPart() const noexcept {
        return payload.integer;
    }
    [[nodiscard, gnu::always_inline]] double FloatingPart() const noexcept {
        return payload.floating;
    }
    [[gnu::always_inline]] void ReplaceInteger(std::int32_t value) noexcept {
        payload.integer = value;
    }
    [[gnu::always_inline]] void ReplaceFloating(double value) noexcept { payload.floating = value; }

    // The text of a string value without a copy, its own or the one it
    // shares; empty for the other kinds.
    [[nodiscard]] const std::string& GetText() const noexcept {
        return kind == TValueKind::StringValue && payload.shared != nullptr ? *payload.shared
                                                                            : text;
    }

    // A copy of source (kind, payload, l-value flag) whose text, for a
    // string, is source's own, read where it is (see above). For code that
    // reads values which stay as they are while it runs.
    [[nodiscard]] static TValue SharedView(const TValue& source);
    // Whether the value is a string that shares another value's text.
    [[nodiscard]] bool SharesText() const noexcept {
        return kind == TValueKind::StringValue && payload.shared != nullptr;
    }
    // The memory of the value's own text goes back to the heap, and to the
    // budget: a value let go that may not be reused soon. Its text, if any,
    // becomes empty; nothing else changes.
    void ReleaseText() noexcept;

    // Appends ToString() to out, without building a string of its own.
    void AppendTo(std::string& out) const;

    // For a string value: appends source.ToString() to the text in place,
    // which is what Assign(*this + source) stores, without copying the text
    // twice. Nothing else changes. Raises "String is too long." as joining
    // would, the text unchanged then. Other kinds: nothing.
    void AppendText(const TValue& source);

    [[nodiscard]] static TValue NullPointer() noexcept { return TValue(TPointer()); }

    // Ends the storage's life as a pointer target, as destruction does: every
    // pointer made to it so far becomes invalid; a later address operation
    // gives a new identity. For storage that is reused for another value.
    void InvalidatePointers() noexcept {
        if (identity != 0) {
            ForgetIdentity();
        }
    }

private:
    friend class TPointer;
    friend class TPackedValue;

    void ForgetIdentity() noexcept;
    // text = source, charged: the memory for the new text is taken from the
    // budget first, so that a refusal changes nothing; source may be text.
    void SetText(const std::string& source);
    // text becomes a copy of source, which needs memory of its own (the
    // copy constructor's text, empty until now).
    void CopyLongText(const std::string& source);
    // text = std::move(source), where source is another value's text: the
    // memories change hands, and what is let go goes back to the budget.
    void MoveTextFrom(std::string& source) noexcept;
    // Room for a text of length bytes, charged first.
    void ReserveText(std::size_t length);
    // The own text is dropped, with its memory: the value is about to share.
    void DropOwnText() noexcept;
    // Assign for every case but the number-to-number ones done inline.
    void AssignConverting(const TValue& source);
    [[nodiscard]] std::int32_t ConvertToInteger() const;
    // "object is expected."
    [[noreturn]] static void RaiseObjectExpected();
    [[nodiscard]] double ConvertToFloating() const;

    // Shared by the integer, floating, object and pointer kinds; which member
    // is meaningful follows from kind.
    union TPayload {
        std::int32_t integer;
        double floating;
        TScriptObject* object;  // not owned
        TPointer pointer;
        // A string's text when it shares another value's (not owned), null
        // when it has its own.
        const std::string* shared;
    };

    // The fields every operation reads come first, within the value's first
    // 32 bytes.
    TValueKind kind = TValueKind::IntegerValue;
    bool lvalue = false;  // assignable storage (variables, values made by new)
    // Who keeps the storage alive; never copied.
    TValueStorage storage = TValueStorage::Transient;
    TPayload payload;  // the value of every kind but strings; a string's shared text
    // Storage identity for pointers (TPointer); 0 until the address is taken.
    std::uint64_t identity = 0;
    // The value of a string that has its own text (its memory charged to the
    // budget); empty for a string that shares one and for the other kinds.
    std::string text;
};

// Inline for the plain cases (a number into a number variable), which
// scripts do all the time; the others convert out of line.
[[gnu::always_inline]] inline void TValue::Assign(const TValue& source) {
    if (kind == TValueKind::IntegerValue && source.kind == TValueKind::IntegerValue) {
        payload.integer = source.payload.integer;
        return;
    }
    if (kind == TValueKind::FloatingValue) {
        if (source.kind == TValueKind::FloatingValue) {
            payload.floating = source.payload.floating;
            return;
        }
        if (source.kind == TValueKind::IntegerValue) {
            payload.floating = source.payload.integer;
            return;
        }
    }
    AssignConverting(source);
}

// A value in 16 bytes, for containers that hold many of them (a Vector's
// elements): the kind, the payload, the l-value flag, and for a string its
// text, owned, on the heap, charged to the memory budget. A packed value is
// no storage of the script: it has no storage identity, so no pointer refers
// to it. Packing and unpacking keep everything a copy of the value keeps.
class TPackedValue final {
public:
    // The integer 0.
    TPackedValue() noexcept = default;
    // A copy of value (kind, payload, text, l-value flag).
    explicit TPackedValue(const TValue& value);
    TPackedValue(const TPackedValue& other);
    TPackedValue(TPackedValue&& other) noexcept;
    TPackedValue& operator=(const TPackedValue& other);
    TPackedValue& operator=(TPackedValue&& other) noexcept;
    ~TPackedValue() { DestroyText(); }

    // Copy assignment of the packed value to out: out's kind, payload, text
    // and l-value flag are replaced, its storage stays.
    void CopyTo(TValue& out) const;

private:
    [[nodiscard]] TValueKind Kind() const noexcept { return static_cast<TValueKind>(kind); }
    [[nodiscard]] static std::uint8_t KindCode(TValueKind kind) noexcept {
        return static_cast<std::uint8_t>(kind);
    }
    // The memory of a text of length bytes, as the budget counts it.
    [[nodiscard]] static std::size_t TextBytes(std::size_t length) noexcept {
        return sizeof(std::string) + HeapBytes(length);
    }
    // A copy of source on the heap, charged to the memory budget first.
    [[nodiscard]] static std::string* NewText(const std::string& source);
    void DestroyText() noexcept {
        if (Kind() == TValueKind::StringValue) {
            TMemoryBudget::Release(sizeof(std::string) + HeapBytes(*word.text));
            delete word.text;
        }
    }

    // The payload; which member is meaningful follows from kind.
    union TWord {
        std::int32_t integer;
        double floating;
        TScriptObject* object;   // not owned
        std::uint64_t identity;  // a pointer's target identity
        std::string* text;       // owned: a string's text, never null
    };

    TWord word{.integer = 0};
    std::int32_t offset = 0;  // a pointer's offset
    std::uint8_t kind = 0;    // the TValueKind, in a byte (the kinds are 0 to 4)
    bool lvalue = false;      // as in TValue
};
static_assert(sizeof(TPackedValue) == 16);

}  // namespace pelmar
