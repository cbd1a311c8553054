#pragma once

// One device's connection to the MIDI services: its type, cable counts and
// unique ID, the source and destination the console talks through, and the two
// ports all devices share. Sends short and SysEx messages; receives on the
// MIDI services' thread into a bounded queue that the main loop drains, where
// a MidiMessageAssembler makes SysEx messages and MIDI time code of the packets
// for the subclass (the protocol mediators). The drain runs every 1/60 s and
// also as soon as the read callback queues the first packet of a batch, so a
// reply never waits for the next tick; it runs inside nested runs of the main
// loop as well, a handler's own pauses included.

#include "CoreMIDI.h"
#include "DeviceInfo.h"
#include "InterfaceTypes.h"
#include "MidiMessageAssembler.h"
#include "ThreadUtilsMac.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

// What discovery hands to a device root and its port.
struct OS_NewMidiParms {
    uint32_t deviceType = 0;
    MIDIDeviceRef device = 0;   // none for the sync box
    SInt32 uniqueID = 0;        // of the rack device, or of the sync box's external device
    MIDIEndpointRef source = 0; // 0 for rack units: resolved from the control port
    MIDIEndpointRef destination = 0;
};

// The two ports the MIDI manager creates once for the whole application.
struct OS_OpenParms {
    MIDIPortRef inputPort = 0;
    MIDIPortRef outputPort = 0;
};

// The registry of open ports by key; keys start at 1 and are never reused, so
// a key that reaches the read callback after its port closed finds nothing.
// Thread: under MidiPort's registry mutex.
template <class T>
class SafeRefCons {
public:
    uint32_t AddPointer(T* pointer)
    {
        const uint32_t key = nextKey_++;
        pointers_[key] = pointer;
        return key;
    }
    T* GetPointer(uint32_t key) const
    {
        const auto found = pointers_.find(key);
        return found == pointers_.end() ? nullptr : found->second;
    }
    void RemovePointer(uint32_t key) { pointers_.erase(key); }

private:
    std::map<uint32_t, T*> pointers_;
    uint32_t nextKey_ = 1;
};

class MidiPort : private Velmo::Timer, private MidiMessageAssembler::Receiver {
public:
    using DeviceInfo = MidiPortDeviceInfo;

    // Packets of up to this many bytes are queued without a heap copy.
    static constexpr uint32_t kInlinePacketBytes = 32;
    // The wire carries about 3125 bytes a second; the queue holds far more than
    // the longest stall of the main thread (the 2 s of Close) can gather, even
    // from a driver that delivers faster than the wire.
    static constexpr size_t kReadQueueCapacityPackets = 4096;
    static constexpr size_t kReadQueueCapacityBytes = 1024 * 1024;

    // One received packet: inline when short, else a heap copy it owns.
    class QueuedMidiPacket {
    public:
        QueuedMidiPacket() = default;
        QueuedMidiPacket(const Byte* bytes, uint32_t count);

        const uint8_t* Data() const { return heap_ ? heap_.get() : inline_; }
        uint32_t Length() const { return length_; }

    private:
        uint32_t length_ = 0;
        uint8_t inline_[kInlinePacketBytes] = {};
        std::unique_ptr<uint8_t[]> heap_;
    };

    // Thread: main. Fills the device info and resolves the endpoints; the port
    // is not yet receiving.
    explicit MidiPort(const OS_NewMidiParms& parms);
    ~MidiPort() override;

    // Thread: main. Connects the source and starts the drain. Throws
    // TempolarisError 6 when the source or destination is missing, the
    // platform status as a long when the connection fails.
    void Open(const OS_OpenParms& parms);
    // Thread: main. Stops input and waits up to 2 s for SysEx sends in flight;
    // final. Returns the disconnect's status.
    OSStatus Close();

    // Thread: main. Sends one MIDI message; a SysEx (first byte F0) goes out
    // asynchronously. Nothing on a closed port, a null pointer or length 0.
    // Throws the platform status as a long.
    void SendMsg(const uint8_t* bytes, uint32_t length);
    // Whether a status SendMsg threw says the unit is gone (unplugged or
    // removed from the setup) rather than that the send itself failed.
    static bool IsUnitGoneStatus(long status)
    {
        return status == kMIDINoConnection || status == kMIDIObjectNotFound || status == kMIDIUnknownEndpoint;
    }
    // Sends a message's whole wire image.
    template <class Message>
    void SendMsg(const Message& message)
    {
        SendMsg(message.Data(), static_cast<uint32_t>(Message::kSize));
    }
    // The same, then clears the message's dirty mark.
    template <class Message>
    void SendMsg(Message& message)
    {
        SendMsg(message.Data(), static_cast<uint32_t>(Message::kSize));
        message.ClearDirty();
    }

    DeviceInfo* GetDeviceInfo() { return &deviceInfo; }
    bool IsClosed() const { return closed_; }

    // Thread: main. The device's name, cut to length - 1 bytes; the model name
    // of its type when the MIDI services have none.
    void GetDeviceString(char* buffer, uint32_t length);
    // Thread: main. Renames the device; errors are ignored.
    void SetDeviceString(char* name);
    // Thread: main. The name of user port port (0-based): the external device
    // connected to it, else the endpoint's own name, else empty.
    void GetPortString(uint32_t port, bool source, char* buffer, uint32_t length);

    // Thread: the MIDI services' delivery thread. Copies each packet into the
    // port's queue and returns, after posting a wake of the drain to the main
    // loop when none is outstanding; the port is found by the connection ref-con.
    static void MidiCallback(const MIDIPacketList* packetList, void* readRefCon, void* connectionRefCon);

    DeviceInfo deviceInfo;
    // The last complete MIDI time code; read it in HandleMTC.
    SYNCCOUNT mtcTime = 0;

protected:
    // Thread: main. Every complete SysEx message; data lives for the call only.
    virtual void HandleSysExMsg(uint8_t* data, uint32_t size) = 0;
    // Thread: main. A complete time is in mtcTime.
    virtual void HandleMTC() = 0;

    // Thread: main. Makes time both the last complete time code and the value
    // being assembled from quarter frames, as a device's own time-code reply
    // does; nothing is called.
    void ReplaceMTCTime(SYNCCOUNT time);

    // One received packet (Thread: main).
    void HandleMidiMsg(const uint8_t* data, uint32_t length);
    // Delivers every queued packet in order; also run by the drain timer.
    void DrainReadQueue();

    // Queue operations, each under the queue mutex. Push drops and counts the
    // packet when the queue is full (Thread: any).
    bool PushMIDIReadQueuePacket(QueuedMidiPacket packet);
    bool PopMIDIReadQueuePacket(QueuedMidiPacket& out);
    void ClearMIDIReadQueue();

private:
    struct SysExData;

    void DoTimerCallback() override;
    // Thread: main. The drain the read callback asked for; nothing when the
    // port with that key has closed meanwhile.
    static void DrainOnWake(uint32_t key);
    void SysExAssembled(uint8_t* data, uint32_t size) override;
    void TimeCodeAssembled(SYNCCOUNT time) override;
    void ReportDroppedPackets();

    static std::mutex& RefConMutex();
    static SafeRefCons<MidiPort>& RefConManager();

    // Lock order: the registry mutex first, then this one.
    Velmo::Mutex queueMutex_;
    // Shared with every SysEx send in flight, so a completion that arrives
    // after Close gave up waiting still finds it.
    std::shared_ptr<Velmo::RemoveLock> sysExSendLock_;
    MIDIEndpointRef source_ = 0;
    MIDIEndpointRef destination_ = 0;
    MIDIPortRef inputPort_ = 0;
    MIDIPortRef outputPort_ = 0;
    bool closed_ = false;
    uint32_t refConKey_ = 0;
    std::deque<QueuedMidiPacket> readQueue_;
    size_t readQueueBytes_ = 0;
    std::atomic<uint32_t> droppedPackets_{0};
    // A wake of the drain is posted and has not run yet: set by the read
    // callback, cleared by the wake on the main thread before it drains.
    std::atomic<bool> wakePosted_{false};
    MidiMessageAssembler assembler_{*this};
};

// The first entity of device whose "com_zerv_PortNumber" is portNumber; 0 when none.
MIDIEntityRef GetEntityForPortNum(uint32_t portNumber, MIDIDeviceRef device);
// The unique ID of the device that owns the endpoint with unique ID id; any
// other ID unchanged.
SInt32 GetDeviceUniqueID(SInt32 id);
