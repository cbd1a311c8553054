#pragma once

// A packet list on the stack for one pass of input: handed to its source and begun
// again when the next packet does not fit, so a pass of many short messages is
// delivered whole.
//
// Thread: the input pipe's.

#include "CoreMIDI.h"
#include "MIDIDriver.h"

#include <cstddef>

template <size_t Bytes>
struct InputPacketListStorage {
    alignas(8) Byte bytes[Bytes];
};

class InputPacketList {
public:
    InputPacketList(Byte* storage, size_t size) : fList(reinterpret_cast<MIDIPacketList*>(storage)), fSize(size)
    {
        fPacket = MIDIPacketListInit(fList);
    }
    template <size_t Bytes>
    explicit InputPacketList(InputPacketListStorage<Bytes>& storage) : InputPacketList(storage.bytes, Bytes)
    {
    }

    void Add(MIDIEndpointRef source, UInt64 time, const Byte* bytes, size_t length)
    {
        if (length == 0)
            return;
        MIDIPacket* added = MIDIPacketListAdd(fList, fSize, fPacket, time, length, bytes);
        if (added == nullptr) {
            Deliver(source);
            added = MIDIPacketListAdd(fList, fSize, fPacket, time, length, bytes);
        }
        if (added != nullptr)
            fPacket = added;
    }

    // To the source when it holds a packet (a source of 0 drops it); begins again.
    void Deliver(MIDIEndpointRef source)
    {
        if (fList->numPackets != 0 && source != 0)
            MIDIReceived(source, fList);
        fPacket = MIDIPacketListInit(fList);
    }

private:
    MIDIPacketList* fList;
    const size_t fSize;
    MIDIPacket* fPacket;
};
