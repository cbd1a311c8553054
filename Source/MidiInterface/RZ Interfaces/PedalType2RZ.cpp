/*
 * Presents the type-2 pedal message of the mediator's current setup as a pedal, reading and
 * writing its fields directly and holding no copy. Besides the settings it manages two lists of
 * MIDI messages, up and down. Each message byte takes two list bytes, high nibble first, and a
 * mark bit in the first high nibble separates one message from the next, while the count field
 * counts whole message bytes. Edits change the stored message, and WritePedalToBox sends it.
 */
#include "PedalType2RZ.h"

#include "PedalListRZ.h"

#include <algorithm>

namespace {

// Marks the first list byte of every message after the first.
constexpr uint8_t kMessageStartMark = 0x10;

template <size_t M>
bool AnyChanged(const ArrayField<1, M>& array)
{
    return std::any_of(array.Elements().begin(), array.Elements().end(),
                       [](const FieldValue<1>& element) { return element.changed; });
}

} // namespace

// Unpacks message index into out and returns its length, or 0 if there is none; out needs room for
// half the bytes in use. With 09 00 03 0C 1C 00 00 05 and index 1, the mark in 1C gives start 4
// and the result is C0 05.
uint32_t GetNthMsg(const uint8_t* list, uint32_t listBytesInUse, uint32_t index, uint8_t* out)
{
    // Limited to the list and rounded down to even, so the low nibble at position + 1 is always in
    // range.
    const uint32_t n = std::min<uint32_t>(listBytesInUse, kType2ListBytes) & ~1u;
    if (n == 0)
        return 0;
    uint32_t start = 0;
    if (index > 0) {
        uint32_t found = 0;
        // The first message carries no mark, so the search begins at the second pair.
        uint32_t position = 2;
        for (; position < n; position += 2) {
            if ((list[position] & kMessageStartMark) != 0 && ++found == index)
                break;
        }
        if (position >= n)
            return 0;
        start = position;
    }
    uint32_t written = 0;
    for (uint32_t position = start; position < n; position += 2) {
        if (position != start && (list[position] & kMessageStartMark) != 0)
            break;
        // The shift moves the mark to bit 8 and the cast drops it, so 1C yields the high nibble C.
        out[written++] = static_cast<uint8_t>(list[position] << 4 | (list[position + 1] & 0x0F));
    }
    return written;
}

PedalType2RZ::PedalType2RZ(MIDIMediatorRZ* mediator, PedalListRZ* list, uint8_t id)
    : mediatorReference_(mediator), mediator_(mediator), list_(list), id_(id)
{
}

// Looked up anew on each call, so the pedal follows a change of current setup. The current setup
// must not be null.
PedalType2Msg& PedalType2RZ::Message() const { return mediator_->current->pedalType2; }

// True selects the up list, false the down list, here and in the methods below.
FieldValue<1>& PedalType2RZ::Count(bool list) const
{
    return list ? Message().upCount : Message().downCount;
}

ArrayField<1, kType2ListBytes>& PedalType2RZ::List(bool list) const
{
    return list ? Message().upList : Message().downList;
}

// Clamps the stored count, which may come from the unit, so that list indexes stay bounded and
// GetRemainingMem cannot wrap below zero.
uint32_t PedalType2RZ::UsedBytes(bool list) const
{
    return std::min<uint32_t>(Count(list).Get(), kType2PedalListCapacity);
}

void PedalType2RZ::NotifyChange() { list_->NotifyListenersOfPedalChange(this); }

// Opposite to pedals A and B: here a set bit means polarity 1.
uint8_t PedalType2RZ::GetPolarity() { return (Message().polarity.Get() & 0x01) != 0 ? 1 : 2; }

void PedalType2RZ::SetPolarity(uint8_t polarity)
{
    Message().polarity = polarity == 1 ? 1 : 0;
    NotifyChange();
}

PEDAL_TYPE PedalType2RZ::GetType()
{
    const uint8_t type = Message().pedalType;
    // A type code other than click or normal reads as off.
    return type == kType2PedalClickToMidi || type == kType2PedalNormal ? static_cast<PEDAL_TYPE>(type)
                                                                        : kType2PedalOff;
}

void PedalType2RZ::SetType(PEDAL_TYPE type) { Message().pedalType = type; }

PEDAL_CLICK_MSG PedalType2RZ::GetClickMsg()
{
    PedalType2Msg& message = Message();
    // The merge cable is returned as 0, and SetClickMsg does not store one.
    return {message.threshold, message.decay, 0,
            static_cast<uint8_t>((message.statusLow & 0x0F) | message.statusHigh << 4), message.clickData[0],
            message.clickData[1]};
}

void PedalType2RZ::SetClickMsg(PEDAL_CLICK_MSG& click)
{
    PedalType2Msg& message = Message();
    message.threshold = click.threshold;
    message.decay = click.decay;
    // A status of 0x93 is stored as 9 and 3.
    message.statusHigh = static_cast<uint8_t>(click.status >> 4);
    message.statusLow = static_cast<uint8_t>(click.status & 0x0F);
    message.clickData.Elements()[0] = click.data1;
    message.clickData.Elements()[1] = click.data2;
    NotifyChange();
}

void PedalType2RZ::WritePedalToBox() { mediator_->SendMsg(Message()); }

uint32_t PedalType2RZ::GetOutputMergeEnable() { return Message().mergeMask.Get(); }

void PedalType2RZ::SetOutputMergeEnable(uint32_t mask)
{
    // The field write keeps seven bits of each mask byte, so 0x81 reads back as 0x01.
    Message().mergeMask = mask;
    NotifyChange();
}

uint32_t PedalType2RZ::GetNumMsgs(bool list)
{
    const uint32_t n = 2 * UsedBytes(list);
    if (n == 0)
        return 0;
    const auto& elements = List(list).Elements();
    // Starts at 1 because the unmarked first message has to be counted too.
    uint32_t count = 1;
    for (uint32_t position = 1; position < n; ++position) {
        if ((elements[position].Get() & kMessageStartMark) != 0)
            ++count;
    }
    return count;
}

// Appends a whole message or changes nothing. With 2 bytes used, adding C0 05 fills elements 4 to
// 7 with 0C 00 00 05, marks the first as 1C and raises the count to 4.
bool PedalType2RZ::AddMsg(bool list, uint8_t* message, uint8_t length)
{
    if (message == nullptr || length == 0 || GetRemainingMem(list) < length)
        return false;
    const uint32_t used = UsedBytes(list);
    auto& elements = List(list).Elements();
    for (uint32_t k = 0; k < length; ++k) {
        elements[2 * (used + k)] = static_cast<uint8_t>(message[k] >> 4);
        elements[2 * (used + k) + 1] = static_cast<uint8_t>(message[k] & 0x0F);
    }
    // Must follow the loop, which would overwrite the mark. The first message stays unmarked, as
    // GetNthMsg and GetNumMsgs expect.
    if (used != 0)
        elements[2 * used] = static_cast<uint8_t>(elements[2 * used].Get() | kMessageStartMark);
    Count(list) = static_cast<uint8_t>(used + length);
    NotifyChange();
    return true;
}

uint32_t PedalType2RZ::GetMsg(bool list, uint32_t index, uint8_t* out)
{
    if (out == nullptr)
        return 0;
    uint8_t bytes[kType2ListBytes];
    const auto& elements = List(list).Elements();
    // Copies the field views into the plain bytes that GetNthMsg takes.
    for (size_t i = 0; i < kType2ListBytes; ++i)
        bytes[i] = elements[i].Get();
    return GetNthMsg(bytes, 2 * UsedBytes(list), index, out);
}

void PedalType2RZ::ClearMsgs()
{
    // Empties both lists before the single broadcast, so listeners never see one cleared and the
    // other not.
    for (bool list : {true, false}) {
        for (FieldValue<1>& element : List(list).Elements())
            element = 0;
        Count(list) = 0;
    }
    NotifyChange();
}

uint32_t PedalType2RZ::GetRemainingMem(bool list) { return kType2PedalListCapacity - UsedBytes(list); }

// Only reads the marks, neither storing nor clearing anything. Local edits set the dirty mark
// instead, so they do not count as changes here.
bool PedalType2RZ::Update()
{
    const PedalType2Msg& message = Message();
    return message.pedalType.changed || message.polarity.changed || message.mergeMask.changed ||
           message.threshold.changed || message.decay.changed || message.statusHigh.changed ||
           message.statusLow.changed || AnyChanged(message.clickData) || message.downCount.changed ||
           AnyChanged(message.downList) || message.upCount.changed || AnyChanged(message.upList);
}
