#pragma once

// Helpers shared by the rack family's setup providers: cable ranges, and
// storing and sending only what changed.
//
// Thread: main thread only.

#include "MidiDataRZ.h"

#include <algorithm>
#include <cstdint>

inline constexpr uint8_t kChannelsPerCable = 16;

inline bool IsImageCable(uint8_t cable)
{
    return cable < kImageCables;
}

inline bool IsImageCableChannel(uint8_t cable, uint8_t channel)
{
    return cable < kImageCables && channel < kChannelsPerCable;
}

// The cables a write visits: those the unit has, never more than the image holds.
inline uint8_t CablesToWrite(uint32_t deviceCables)
{
    return static_cast<uint8_t>(std::min<uint32_t>(deviceCables, kImageCables));
}

// Sends message when it carries an edit not yet sent, which clears its mark.
template <class Mediator, class Message>
void SendIfDirty(Mediator& mediator, Message& message)
{
    if (message.IsDirty())
        mediator.SendMsg(message);
}

// Sends the edited messages of cables 0 to count - 1 of each per-cable list:
// cable by cable, and within one cable in the order the lists are given.
template <class Mediator, class... Lists>
void WriteEditedCables(Mediator& mediator, uint8_t count, Lists&... lists)
{
    for (uint8_t cable = 0; cable < count; ++cable)
        (SendIfDirty(mediator, lists[cable]), ...);
}

// Stores value into a one-byte field unless it is there already; answers
// whether it stored.
inline bool StoreIfDifferent(FieldValue<1> field, uint8_t value)
{
    if (field.Get() == value)
        return false;
    field = value;
    return true;
}
