/*
 * Builds, walks and measures packet lists, in which packets of varying length lie one after
 * another at 4-byte aligned addresses. MIDIPacketListInit and MIDIPacketListAdd fill a caller's
 * buffer, and MeasurePacketList checks a list against a byte limit; both rely on MIDIPacketNext
 * for the step from one packet to the next.
 */
#include "PacketLists.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr uintptr_t kPacketAlignment = 4;

uintptr_t AlignUp(uintptr_t address)
{
    // Rounds up to a multiple of 4: 0x100D becomes 0x1010, and 0x1010 stays as it is. The mask
    // works only for a power of two.
    return (address + kPacketAlignment - 1) & ~(kPacketAlignment - 1);
}

uintptr_t AddressOf(const void* pointer)
{
    return reinterpret_cast<uintptr_t>(pointer);
}

} // namespace

// Aligns the address, not the offset in the list, so a list copied byte for byte must land at an
// address with the same remainder modulo 4. Nothing is checked here: the result may lie past the
// end of the buffer.
MIDIPacket* MIDIPacketNext(const MIDIPacket* packet)
{
    const uintptr_t end = AddressOf(packet->data) + packet->length;
    return reinterpret_cast<MIDIPacket*>(AlignUp(end));
}

MIDIPacket* MIDIPacketListInit(MIDIPacketList* packetList)
{
    packetList->numPackets = 0;
    return packetList->packet;
}

MIDIPacket* MIDIPacketListAdd(MIDIPacketList* packetList, ByteCount listSize, MIDIPacket* currentPacket,
                              MIDITimeStamp time, ByteCount byteCount, const Byte* data)
{
    // The upper limit is what the 16-bit length field can hold. A null result leaves the list
    // unchanged.
    if (packetList == nullptr || currentPacket == nullptr || data == nullptr || byteCount == 0 || byteCount > 0xFFFF)
        return nullptr;
    const uintptr_t listStart = AddressOf(packetList);
    const uintptr_t first = AddressOf(packetList->packet);
    // The current packet is the one just added, or the first slot of an empty list.
    uintptr_t target = first;
    if (packetList->numPackets > 0) {
        // Only the range is checked; the caller must pass the packet returned by the previous
        // call, or the new one lands in the wrong place.
        if (AddressOf(currentPacket) < first || AddressOf(currentPacket) >= listStart + listSize)
            return nullptr;
        target = AddressOf(MIDIPacketNext(currentPacket));
    } else if (AddressOf(currentPacket) != first) {
        return nullptr;
    }
    // The offset is compared with listSize before it is subtracted, since the unsigned difference
    // would otherwise wrap. With listSize 100 and the target at offset 40, header and data may
    // take up to 60 bytes.
    if (target < listStart || target - listStart > listSize ||
        listSize - (target - listStart) < kMIDIPacketHeaderSize + byteCount)
        return nullptr;
    auto* packet = reinterpret_cast<MIDIPacket*>(target);
    packet->timeStamp = time;
    packet->length = static_cast<UInt16>(byteCount);
    std::memcpy(packet->data, data, byteCount);
    ++packetList->numPackets;
    return packet;
}

namespace MIDIServices {

// Returns the bytes from the list's start to the end of the last packet's data, without padding
// after it; an empty list measures just its header.
std::optional<size_t> MeasurePacketList(const MIDIPacketList* list, size_t maxBytes)
{
    if (list == nullptr || maxBytes < kMIDIPacketListHeaderSize)
        return std::nullopt;
    const uintptr_t start = AddressOf(list);
    size_t size = kMIDIPacketListHeaderSize;
    // Every packet takes at least its header and one byte, which bounds numPackets
    // before any packet is read.
    if (list->numPackets > maxBytes / (kMIDIPacketHeaderSize + 1))
        return std::nullopt;
    const MIDIPacket* packet = list->packet;
    for (UInt32 i = 0; i < list->numPackets; ++i) {
        const size_t offset = AddressOf(packet) - start;
        // The header must fit before `length` is read, and the data must fit before the walk moves
        // on, so no read passes maxBytes.
        if (offset + kMIDIPacketHeaderSize > maxBytes)
            return std::nullopt;
        const size_t length = packet->length;
        if (length == 0 || offset + kMIDIPacketHeaderSize + length > maxBytes)
            return std::nullopt;
        size = offset + kMIDIPacketHeaderSize + length;
        packet = MIDIPacketNext(packet);
    }
    return size;
}

} // namespace MIDIServices
