/*
 * Orders one stream's packets by due time and hands them out byte by byte. Push copies a packet
 * into the heap, TakeNextIfDue moves the first one out once its time has passed, and NextByte then
 * drains it. A long packet's array has one owner at a time, the heap or the packet in progress.
 */
#include "MIDIWriteQueue.h"

#include "DriverHostTime.h"

#include <algorithm>
#include <cstring>

namespace {

// Room for a burst of short messages before the heap grows (growth happens on the
// sending side, under the pipe's lock, never on the writer thread).
constexpr size_t kInitialHeapCapacity = 64;

// True when a is due after b: the heap's "less" puts the packet due first on top.
bool DueAfter(const WriteQueueElem& a, const WriteQueueElem& b)
{
    // The signed difference survives the wrap: time 5 against 2^64 - 3 gives 8, so 5 is the later
    // one.
    const auto timeOrder = static_cast<int64_t>(a.time - b.time);
    if (timeOrder != 0)
        return timeOrder > 0;
    return static_cast<int32_t>(a.sequence - b.sequence) > 0;
}

} // namespace

MIDIWriteQueue::MIDIWriteQueue(UInt32 firstSequence) : fNextSequence(firstSequence)
{
    fHeap.reserve(kInitialHeapCapacity);
}

MIDIWriteQueue::~MIDIWriteQueue()
{
    // Outside a transfer fCurrent owns nothing, because NextByte has already freed its array.
    if (fInProgress)
        FreeBytes(fCurrent);
    for (WriteQueueElem& element : fHeap)
        FreeBytes(element);
}

void MIDIWriteQueue::FreeBytes(WriteQueueElem& element)
{
    // The length tells which union member is in use, so it must not change while the element
    // lives.
    if (element.length > WriteQueueElem::kInlineBytes) {
        delete[] element.data.heapData;
        element.data.heapData = nullptr;
    }
}

void MIDIWriteQueue::Push(const MIDIPacket& packet, UInt64 latency)
{
    if (packet.length == 0)
        return;
    WriteQueueElem element{};
    const MIDITimeStamp stamp = packet.timeStamp;
    // A latency above the stamp wraps: 100 less 300 is 2^64 - 200, which the signed comparisons
    // treat as already past.
    element.time = stamp == 0 ? 0 : stamp - latency;
    element.length = packet.length;
    element.sequence = fNextSequence++;
    if (packet.length > WriteQueueElem::kInlineBytes) {
        element.data.heapData = new Byte[packet.length];
        std::memcpy(element.data.heapData, packet.data, packet.length);
    } else {
        std::memcpy(element.data.inlineData, packet.data, packet.length);
    }
    fHeap.push_back(element);
    std::push_heap(fHeap.begin(), fHeap.end(), DueAfter);
}

bool MIDIWriteQueue::TakeNextIfDue(UInt64 referenceTime)
{
    if (fInProgress)
        return true;
    // The comparison is strict: a packet stamped exactly referenceTime is not yet due.
    if (fHeap.empty() || static_cast<int64_t>(referenceTime - fHeap.front().time) <= 0)
        return false;
    std::pop_heap(fHeap.begin(), fHeap.end(), DueAfter);
    // This copies the pointer, not the bytes. Elements have no destructor, so pop_back leaves the
    // array to fCurrent.
    fCurrent = fHeap.back();
    fHeap.pop_back();
    fCursor = 0;
    fInProgress = true;
    return true;
}

bool MIDIWriteQueue::NextByte(Byte& byte)
{
    if (!fInProgress)
        return false;
    byte = fCurrent.Bytes()[fCursor++];
    // Push drops empty packets, so the length is at least 1 and the cursor always meets it.
    if (fCursor == fCurrent.length) {
        FreeBytes(fCurrent);
        fInProgress = false;
    }
    return true;
}

bool MIDIWriteQueue::CheckForRunningStatus(Byte byte, UInt64 time)
{
    if (byte < 0x80 || byte >= 0xF8)
        return true;
    // After 0x90 a second 0x90 is left out, and its time is not renewed. A 0xF0 in between clears
    // the status, so the next 0x90 goes out.
    if (byte == fRunningStatus)
        return false;
    fRunningStatus = byte < 0xF0 ? byte : 0;
    fRunningStatusTime = time;
    return true;
}

void MIDIWriteQueue::MaybeTimeOutRunningStatus(UInt64 now)
{
    static const UInt64 sTimeOut = MIDIConvertNanosToHostTime(kTimeOutDurationNs);
    if (fRunningStatus != 0 && static_cast<int64_t>(now - fRunningStatusTime) > static_cast<int64_t>(sTimeOut))
        fRunningStatus = 0;
}

void MIDIWriteQueue::Flush()
{
    // Clearing the vector would not free the long packets' arrays, so they go first.
    for (WriteQueueElem& element : fHeap)
        FreeBytes(element);
    fHeap.clear();
}
