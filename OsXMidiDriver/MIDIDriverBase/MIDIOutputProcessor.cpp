/*
 * Holds outgoing packets in write queues, either a single one that ignores the cable number or one
 * for each cable. With several queues, a packet or flush for a cable at or above fCableCount is
 * dropped silently.
 */
#include "MIDIOutputProcessor.h"

void SingleQueueProcessor::PushPacket(const MIDIPacket& packet, Byte, UInt64 latency)
{
    fQueue.Push(packet, latency);
}

MultiQueueProcessor::MultiQueueProcessor(Byte cableCount)
    : fCableCount(cableCount), fQueues(std::make_unique<MIDIWriteQueue[]>(cableCount))
{
}

bool MultiQueueProcessor::Empty() const
{
    for (Byte cable = 0; cable < fCableCount; ++cable) {
        if (!fQueues[cable].Empty())
            return false;
    }
    return true;
}

UInt64 MultiQueueProcessor::NextPacketTime() const
{
    bool found = false;
    UInt64 earliest = 0;
    for (Byte cable = 0; cable < fCableCount; ++cable) {
        if (fQueues[cable].Empty())
            continue;
        const UInt64 time = fQueues[cable].NextTime();
        // The signed difference orders times across a wrap of the 64-bit clock: 3 against 2^64 - 2
        // gives 5, so 3 is later.
        if (!found || static_cast<int64_t>(time - earliest) < 0)
            earliest = time;
        found = true;
    }
    // The answer is 0 when all queues are empty; Empty tells that apart from a real time.
    return earliest;
}

void MultiQueueProcessor::Flush(Byte cable)
{
    if (cable < fCableCount)
        fQueues[cable].Flush();
}

void MultiQueueProcessor::FlushAll()
{
    for (Byte cable = 0; cable < fCableCount; ++cable)
        fQueues[cable].Flush();
}

void MultiQueueProcessor::PushPacket(const MIDIPacket& packet, Byte cable, UInt64 latency)
{
    if (cable < fCableCount)
        fQueues[cable].Push(packet, latency);
}

void MultiQueueProcessor::ForgetRunningStatus()
{
    for (Byte cable = 0; cable < fCableCount; ++cable)
        fQueues[cable].ClearRunningStatus();
}
