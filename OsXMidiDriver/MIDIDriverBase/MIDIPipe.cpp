/*
 * Carries MIDI between server endpoints and a hardware channel, leaving the hardware access itself
 * to subclasses. Endpoints find their pipe through refCons set here. On input, a count of enabled
 * sources and a keep-active flag, both under one mutex, decide when reading starts and stops. On
 * output, Send queues packets and arms a timer, and each expiry runs DoWrite under the same lock
 * that guards the queue.
 */
#include "MIDIPipe.h"

#include "Assertions.h"
#include "Log.h"
#include "ZervMIDIDriver.h"

#include "DriverHostTime.h"

#include <cstdint>

MIDIPipe::MIDIPipe(int cableCount) : fEndpoints(static_cast<size_t>(cableCount > 0 ? cableCount : 0))
{
    Log("MIDIPipe::MIDIPipe\n");
}

MIDIPipe::~MIDIPipe()
{
    Log("MIDIPipe::~MIDIPipe\n");
}

void MIDIPipe::Stop()
{
    // The exchange lets one caller see true, so StopHook runs once per running period even if two
    // threads call Stop together.
    if (fRunning.exchange(false))
        StopHook();
}

MIDIEndpointRef MIDIPipe::EndpointAt(int cable) const
{
    return cable >= 0 && cable < CableCount() ? fEndpoints[static_cast<size_t>(cable)].load() : 0;
}

void MIDIPipe::AttachEndpoint(ZervMIDIDriver*, MIDIEndpointRef endpoint, int cable)
{
    if (cable < 0 || cable >= CableCount()) {
        ReportFailedCheck("cable < fEndpoints.size ()", cable);
        return;
    }
    fEndpoints[static_cast<size_t>(cable)].store(endpoint);
    // The pointer is stored as MIDIPipe*, and whoever reads the refCon must cast the void* back to
    // that same type before going down to a subclass.
    const OSStatus status =
        MIDIEndpointSetRefCons(endpoint, static_cast<MIDIPipe*>(this), reinterpret_cast<void*>(static_cast<intptr_t>(cable)));
    if (status != noErr)
        ReportFailedCheck("MIDIEndpointSetRefCons (endpoint, this, cable) == noErr", status);
}

void MIDIPipe::DetachAllEndpoints()
{
    for (auto& slot : fEndpoints) {
        if (const MIDIEndpointRef endpoint = slot.exchange(0); endpoint != 0)
            MIDIEndpointSetRefCons(endpoint, nullptr, nullptr);
    }
}

// --- Input ------------------------------------------------------------------------

void MIDIInputPipe::AttachEndpoint(ZervMIDIDriver* driver, MIDIEndpointRef endpoint, int cable)
{
    MIDIPipe::AttachEndpoint(driver, endpoint, cable);
    // The server may have enabled this source before a pipe was attached. That call found no
    // refCon to follow, so the enable is counted here.
    if (driver != nullptr && driver->SourceIsEnabled(endpoint))
        EnableSource();
}

void MIDIInputPipe::EnableSource()
{
    MutexLocker lock(fEnableMutex);
    // The increment stands first so that it happens whatever the other conditions say. With two
    // sources, 0 to 1 starts the input and 1 to 2 only counts; on the way back, only 1 to 0 stops
    // it.
    if (fEnableCount++ == 0 && !fKeepActive && !IsRunning())
        DoRead();
}

void MIDIInputPipe::DisableSource()
{
    MutexLocker lock(fEnableMutex);
    if (fEnableCount == 0)
        return;
    if (--fEnableCount == 0 && !fKeepActive)
        Stop();
}

void MIDIInputPipe::KeepPipeActive(bool keepActive)
{
    MutexLocker lock(fEnableMutex);
    if (keepActive == fKeepActive)
        return;
    fKeepActive = keepActive;
    // Enabled sources already keep the input going, so only the flag changes; DisableSource reads
    // it when the count reaches 0.
    if (fEnableCount != 0)
        return;
    if (keepActive) {
        if (!IsRunning())
            DoRead();
    } else {
        Stop();
    }
}

void MIDIInputPipe::Restart()
{
    MutexLocker lock(fEnableMutex);
    if (!IsRunning())
        return;
    Stop();
    DoRead();
}

void MIDIInputPipe::DetachAllEndpoints()
{
    {
        // The inner scope releases the mutex before the base clears the refCons, which can wait
        // for a server call in progress.
        MutexLocker lock(fEnableMutex);
        if (fEnableCount != 0) {
            fEnableCount = 0;
            Stop();
        }
    }
    MIDIPipe::DetachAllEndpoints();
}

int MIDIInputPipe::EnableCount() const
{
    MutexLocker lock(fEnableMutex);
    return fEnableCount;
}

// --- Output -----------------------------------------------------------------------

MIDIOutputPipe::MIDIOutputPipe(std::unique_ptr<MIDIOutputProcessor> processor, int cableCount)
    : MIDIPipe(cableCount), fProcessor(std::move(processor))
{
}

MIDIOutputPipe::~MIDIOutputPipe() = default;

void MIDIOutputPipe::Start()
{
    if (ReferenceCount() == 0)
        ReportFailedCheck("RCPtr held before Start"); // the timer's reference would be the only one
    MutexLocker lock(fMutex);
    fTimer = RCPtr<Timer>(new Timer(this));
}

void MIDIOutputPipe::Send(const MIDIPacketList* list, Byte cable)
{
    if (list == nullptr)
        return;
    const MIDIPacket* packet = list->packet;
    UInt32 remaining = list->numPackets;
    while (remaining > 0) {
        // The lock is taken anew for each chunk: a list of 10 packets goes in as 4, 4 and 2, and
        // the writer can get in between.
        MutexLocker lock(fMutex);
        for (UInt32 i = 0; i < kPacketsPerLock && remaining > 0; ++i, --remaining) {
            fProcessor->PushPacket(*packet, cable, fOutputLatency);
            packet = MIDIPacketNext(packet);
        }
        // A chunk whose packets were all dropped leaves nothing to wake for.
        if (!fProcessor->Empty())
            MaybeSetWakeTime(GetNextWakeTime());
    }
}

void MIDIOutputPipe::Flush(Byte cable)
{
    MutexLocker lock(fMutex);
    fProcessor->Flush(cable);
}

void MIDIOutputPipe::FlushAll()
{
    MutexLocker lock(fMutex);
    fProcessor->FlushAll();
}

void MIDIOutputPipe::SetOutputLatency(int) {}

void MIDIOutputPipe::StopHook()
{
    Log("MIDIOutputPipe::StopHook\n");
    // The slots stay filled, so EndpointAt still answers and DetachAllEndpoints can empty them
    // later.
    for (int cable = 0; cable < CableCount(); ++cable) {
        if (const MIDIEndpointRef endpoint = EndpointAt(cable); endpoint != 0)
            MIDIEndpointSetRefCons(endpoint, nullptr, nullptr);
    }
}

void MIDIOutputPipe::Die()
{
    // Declared outside the locked scope so that it is destroyed after the unlock; otherwise the
    // pipe could be deleted, mutex included, while that mutex is held.
    RCPtr<Timer> timer;
    {
        MutexLocker lock(fMutex);
        timer = std::move(fTimer);
    }
    // Dropped outside the lock: the timer's reference may be this pipe's last.
}

void MIDIOutputPipe::MaybeSetWakeTime(UInt64 time)
{
    if (!fTimer)
        return;
    // With a wake pending for 1000, a request for 1200 gives -200 and is already covered, while
    // one for 900 gives 100 and arms the timer again.
    if (fWakePending.load() && static_cast<int64_t>(fPendingWakeTime - time) <= 0)
        return;
    fPendingWakeTime = time;
    fWakePending.store(true);
    const UInt64 earliest = MIDIGetCurrentHostTime() + kMinimumWakeDelay;
    // At host time 5000 the earliest wake is 5100, so a time of 0 or 5050 becomes 5100 and 6000
    // stays as it is.
    fTimer->SetNextWakeTime(static_cast<int64_t>(time - earliest) > 0 ? time : earliest);
}

void MIDIOutputPipe::Timer::HandleMachMessage(mach_msg_header_t*)
{
    // Cleared before DoWrite, so that a wake requested while writing arms the timer instead of
    // being taken as covered by the one that just expired.
    fPipe->fWakePending.store(false);
    MutexLocker lock(fPipe->fMutex);
    fPipe->DoWrite();
}
