#pragma once

// The rack family's SysEx message framework. A message object is its own wire
// image, F0 first and F7 last, with a named field owning each non-constant
// byte. Two marks: the message's dirty mark (edited here, still to be sent)
// and each field's changed mark (changed by a received update, still to be
// announced).
//
// Fields are views into their message, so messages can be neither copied nor
// moved; Copy takes over another message's bytes. Thread: main thread only.

#include "ZervIdentifiers.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr uint8_t kSysExStart = 0xF0;
inline constexpr uint8_t kSysExEnd = 0xF7;
// Every byte between F0 and F7 is a data byte; a field write keeps it one.
inline constexpr uint8_t kDataByteMask = 0x7F;

class FieldBase;

// True when size bytes hold one whole SysEx message of at least minimumSize
// bytes: F0 first, F7 last and only data bytes between them.
bool IsCompleteDataSysEx(const uint8_t* bytes, size_t size, size_t minimumSize);

// Abstract base of all message classes.
class MidiMsg {
public:
    MidiMsg() = default;
    MidiMsg(const MidiMsg&) = delete;
    MidiMsg& operator=(const MidiMsg&) = delete;
    virtual ~MidiMsg() = default;

    // Records field as the owner of count consecutive bytes from first.
    virtual void AddToFieldList(FieldBase* field, uint8_t* first, size_t count) = 0;
    virtual void SetAllChangedFlags() = 0;
    virtual void ClearFieldChangedFlags() = 0;

    bool IsDirty() const { return changed_; }
    void MarkDirty() { changed_ = true; }
    // Only sending clears the dirty mark.
    void ClearDirty() { changed_ = false; }

private:
    bool changed_ = false;
};

// One named field: a view of bytes inside its owner message.
class FieldBase {
public:
    bool changed = false;      // changed by a received update, not yet announced
    MidiMsg* owner = nullptr;  // the message whose buffer holds the field
    uint8_t* data = nullptr;   // the field's first byte inside the owner's buffer
};

template <unsigned K>
struct FieldValueType {
    using type = uint32_t;
};
template <>
struct FieldValueType<1> {
    using type = unsigned char;
};
template <>
struct FieldValueType<2> {
    using type = unsigned short;
};

// The copyable form of a K-byte big-endian field. A detached value (an array
// index out of range) reads 0 and ignores writes.
template <unsigned K>
class FieldValue : public FieldBase {
    static_assert(K >= 1 && K <= 4, "fields are 1 to 4 bytes wide");

public:
    using Value = typename FieldValueType<K>::type;
    static constexpr unsigned kWidth = K;

    FieldValue() = default;
    FieldValue(const FieldValue&) = default;
    // Assigning a field to a field is a value copy only when said so.
    FieldValue& operator=(const FieldValue&) = delete;

    // Field write: stores the value's K bytes, big-endian and each kept a data
    // byte, and marks the owner dirty even when the value was already there.
    FieldValue& operator=(Value value)
    {
        if (data == nullptr)
            return *this;
        uint32_t rest = value;
        for (unsigned i = K; i-- > 0;) {
            data[i] = static_cast<uint8_t>(rest & kDataByteMask);
            rest >>= 8;
        }
        owner->MarkDirty();
        return *this;
    }

    operator Value() const { return Get(); }

    Value Get() const
    {
        if (data == nullptr)
            return 0;
        uint32_t value = 0;
        for (unsigned i = 0; i < K; ++i)
            value = value << 8 | data[i];
        return static_cast<Value>(value);
    }
};

template <unsigned K>
using Field = FieldValue<K>;

// M consecutive K-byte fields; each element is a field of its own.
template <unsigned K, size_t M>
class ArrayField {
public:
    static constexpr size_t kCount = M;

    // A copy of element index; a detached value when index is out of range.
    FieldValue<K> operator[](size_t index) const
    {
        return index < M ? elements_[index] : FieldValue<K>();
    }
    size_t size() const { return M; }

    std::array<FieldValue<K>, M>& Elements() { return elements_; }
    const std::array<FieldValue<K>, M>& Elements() const { return elements_; }

private:
    std::array<FieldValue<K>, M> elements_;
};

// The message framework for a buffer of N bytes.
template <size_t N>
class SizedMidiMsg : public MidiMsg {
public:
    static constexpr size_t kSize = N;

    // True when bytes can be built into this class: one whole data-only SysEx
    // of at least N bytes.
    static bool CanBuildFrom(const uint8_t* bytes, size_t size) { return IsCompleteDataSysEx(bytes, size, N); }

    void AddToFieldList(FieldBase* field, uint8_t* first, size_t count) override
    {
        for (size_t i = 0; i < count; ++i) {
            const size_t position = static_cast<size_t>(first - data_) + i;
            if (position < N)
                owner_[position] = field;
        }
    }

    void SetAllChangedFlags() override { SetMarks(true); }
    void ClearFieldChangedFlags() override { SetMarks(false); }

    // Takes over other's bytes, marking the owner of every differing byte. The
    // dirty mark is left alone.
    void Copy(const SizedMidiMsg& other)
    {
        if (&other == this)
            return;
        for (size_t i = 0; i < N; ++i) {
            if (other.data_[i] != data_[i] && owner_[i] != nullptr)
                owner_[i]->changed = true;
        }
        std::memcpy(data_, other.data_, N);
    }

    const uint8_t* Data() const { return data_; }
    static constexpr size_t Size() { return N; }
    // How far construction wrote; N for every complete layout.
    size_t BuiltSize() const { return static_cast<size_t>(cursor_ - data_); }
    const FieldBase* OwnerOf(size_t position) const { return position < N ? owner_[position] : nullptr; }

protected:
    SizedMidiMsg() { std::memset(data_, 0, N); }

    // Copies the first N received bytes (fewer when fewer were given, the rest
    // staying 0) and forces the last byte to F7.
    SizedMidiMsg(const uint8_t* received, size_t size)
    {
        std::memset(data_, 0, N);
        if (received != nullptr)
            std::memcpy(data_, received, size < N ? size : N);
        data_[N - 1] = kSysExEnd;
    }

    void AppendConstant(uint8_t byte)
    {
        if (cursor_ < data_ + N)
            *cursor_++ = byte;
    }

    // F0, the maker's id, the family and the command.
    void AppendHeader(uint8_t family, uint8_t command)
    {
        AppendConstant(kSysExStart);
        for (uint8_t idByte : zerv::kZervSysExID)
            AppendConstant(idByte);
        AppendConstant(family);
        AppendConstant(command);
    }

    void AppendEnd() { AppendConstant(kSysExEnd); }

    template <unsigned K>
    void AppendField(FieldValue<K>& field)
    {
        if (cursor_ + K > data_ + N)
            return;
        field.changed = false;
        field.owner = this;
        field.data = cursor_;
        AddToFieldList(&field, cursor_, K);
        cursor_ += K;
    }

    // A field with a value of its class: written by a field write.
    template <unsigned K>
    void AppendField(FieldValue<K>& field, typename FieldValue<K>::Value value)
    {
        AppendField(field);
        field = value;
    }

    template <unsigned K>
    void AppendField(FieldValue<K>& field, typename FieldValue<K>::Value value, bool assign)
    {
        if (assign)
            AppendField(field, value);
        else
            AppendField(field);
    }

    template <unsigned K, size_t M>
    void AppendArray(ArrayField<K, M>& array)
    {
        for (FieldValue<K>& element : array.Elements())
            AppendField(element);
    }

private:
    void SetMarks(bool mark)
    {
        for (FieldBase* field : owner_) {
            if (field != nullptr)
                field->changed = mark;
        }
    }

    uint8_t data_[N];
    FieldBase* owner_[N] = {};
    uint8_t* cursor_ = data_;
};
