#pragma once

// Pipes: one direction of MIDI between endpoints and one hardware channel.
//
// A pipe keeps the endpoint attached at each cable index and stores itself and the
// cable in that endpoint's refCons, which is how the driver object finds it for Send,
// Flush and EnableSource. Pipes are shared with their threads (RCObject) and are made
// in two phases: the owner takes its RCPtr first and only then calls Start, so no
// reference taken during start-up can be the one that deletes a pipe nobody owns.
//
// Lifetime: created by a device, attached to its endpoints, started, stopped
// (Stop), detached (DetachAllEndpoints) and ended (Die) by the device's Cleanup on
// the driver thread; the last RCPtr deletes it.

#include "MIDIOutputProcessor.h"
#include "Mutex.h"
#include "ScheduledTimer.h"

#include "CoreMIDI.h"
#include "MachPorts.h"
#include "RCObject.h"

#include <atomic>
#include <memory>
#include <vector>

class ZervMIDIDriver;

class MIDIPipe : public RCObject {
public:
    explicit MIDIPipe(int cableCount);
    ~MIDIPipe() override;

    // Ends the pipe's thread and timer; the pipe may be deleted once its holders let go.
    virtual void Die() = 0;
    // Thread: the driver thread. Stores the endpoint at the cable index (below the
    // cable count; others are reported and ignored) and sets its refCons to (this
    // pipe, the cable).
    virtual void AttachEndpoint(ZervMIDIDriver* driver, MIDIEndpointRef endpoint, int cable);
    // Thread: the driver thread. Sets the refCons of every attached endpoint to
    // (null, null) and empties every slot. Once it returns, no Send or Flush of the
    // MIDI server still carries this pipe: it waits for one in progress, so never call
    // it (nor Stop) with the pipe's lock held.
    virtual void DetachAllEndpoints();

    // When running: clears the flag and calls StopHook.
    void Stop();
    bool IsRunning() const { return fRunning.load(); }
    int CableCount() const { return static_cast<int>(fEndpoints.size()); }
    // The endpoint at the cable index, 0 when none. Thread: any.
    MIDIEndpointRef EndpointAt(int cable) const;

protected:
    virtual void StopHook() = 0;
    void SetRunning(bool running) { fRunning.store(running); }

private:
    std::atomic<bool> fRunning{false};
    // Written on the driver thread, read by the pipe's thread (sources by cable).
    std::vector<std::atomic<MIDIEndpointRef>> fEndpoints;
};

// Switches the hardware input on while at least one attached source is enabled, or
// while the device asks it to keep reading (the rack detection waits for replies).
class MIDIInputPipe : public MIDIPipe {
public:
    using MIDIPipe::MIDIPipe;

    // As the base, then enables the source when the driver already has it enabled.
    void AttachEndpoint(ZervMIDIDriver* driver, MIDIEndpointRef endpoint, int cable) override;
    // Thread: the driver thread or a MIDI-server thread. The first enabled source
    // starts the input (DoRead) unless it runs or is kept active; the last one to go
    // stops it unless kept active. Disabling with none enabled changes nothing.
    void EnableSource();
    void DisableSource();
    // Thread: the driver thread. With no source enabled, keeping active starts the
    // input and letting go stops it.
    void KeepPipeActive(bool keepActive);
    // Thread: the driver thread. When the input runs, stops and starts it again, under
    // the same guard as the enables (a unit that lost its state in sleep).
    void Restart();
    // Forgets every enabled source (stopping the input), then as the base.
    void DetachAllEndpoints() override;
    int EnableCount() const;

    // Starts the hardware input; sets running on success.
    virtual void DoRead() = 0;
    // Thread: the pipe's thread. One notification from the kernel driver.
    virtual void HandleMachMessage(mach_msg_header_t* message) = 0;
    // Thread: the pipe's thread. Bytes of the input with the bus frame or host time of
    // their first byte.
    virtual void HandleRead(const Byte* bytes, size_t length, UInt64 frameOrTime) = 0;

protected:
    // The kernel notification thread has been started.
    std::atomic<bool> fListening{false};

private:
    // Guards the count and the flag; held across the DoRead and Stop they lead to,
    // so two enables never both start the input.
    mutable Mutex fEnableMutex;
    int fEnableCount = 0;
    bool fKeepActive = false;
};

// Takes packet lists from Send, hands each packet to its processor under its lock,
// and keeps a kernel timer armed for the moment the hardware must next be written;
// the timer is served by the pipe's thread, which then calls DoWrite under the same
// lock.
class MIDIOutputPipe : public MIDIPipe {
public:
    // The least time from now at which the timer is armed.
    static constexpr UInt64 kMinimumWakeDelay = 100;
    // Packets pushed per hold of the lock, so a long list never holds off the writer.
    static constexpr UInt32 kPacketsPerLock = 4;

    // Serves the pipe's timer: each expiry runs DoWrite under the pipe's lock.
    class Timer : public ScheduledTimer {
    public:
        explicit Timer(MIDIOutputPipe* pipe) : fPipe(pipe) {}
        // Thread: the pipe's thread.
        void HandleMachMessage(mach_msg_header_t* message) override;

    private:
        RCPtr<MIDIOutputPipe> fPipe;
    };

    MIDIOutputPipe(std::unique_ptr<MIDIOutputProcessor> processor, int cableCount);
    ~MIDIOutputPipe() override;

    // The second phase of construction (see the top): makes the timer, which holds the
    // pipe until Die. Subclasses start their thread after calling this.
    virtual void Start();
    // Thread: a MIDI-server thread. Queues the packets, four per hold of the lock,
    // and arms the wake for the earliest due.
    void Send(const MIDIPacketList* list, Byte cable);
    // Thread: any. Under the lock.
    virtual void Flush(Byte cable);
    virtual void FlushAll();
    virtual void SetOutputLatency(int microseconds);
    // Drops the timer (breaking the pipe-timer cycle); no wake is armed again.
    void Die() override;

protected:
    // Clears the refCons of the attached endpoints, keeping the slots: Send and Flush
    // then never reach this pipe.
    void StopHook() override;
    // Thread: the pipe's, with the lock held. Writes what is due.
    virtual void DoWrite() = 0;
    // With the lock held, when the processor is not empty: when DoWrite must run next.
    virtual UInt64 GetNextWakeTime() = 0;
    // With the lock held: arms the timer for `time` (never sooner than
    // kMinimumWakeDelay from now) unless a wake no later than that is pending.
    void MaybeSetWakeTime(UInt64 time);

    // Guards the processor, the latency and the wake fields.
    Mutex fMutex;
    std::unique_ptr<MIDIOutputProcessor> fProcessor;
    // Host-time ticks taken off each packet's time stamp when it is queued.
    UInt64 fOutputLatency = 0;
    RCPtr<Timer> fTimer;

private:
    std::atomic<bool> fWakePending{false};
    UInt64 fPendingWakeTime = 0;
};
