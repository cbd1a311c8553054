/*
 * Carries MIDI between one device and the main loop. MidiCallback runs on the services' delivery
 * thread, finds its port by registry key and copies the packets into a bounded queue; a posted
 * wake or the drain timer then empties that queue on the main thread, through the assembler, into
 * the subclass's handlers. SysEx goes out asynchronously from its own copy, counted by a send lock
 * that Close waits on, while other messages are sent at once in a packet list. The registry mutex
 * guards the keys and is held while packets are queued, so removing the key in Close cuts the
 * input off cleanly.
 */
#include "MidiPort.h"

#include "EventLoop.h"
#include "Log.h"
#include "TempolarisError.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr uint8_t kSysExStart = 0xF0;
constexpr double kDrainIntervalSeconds = 1.0 / 60.0;
// Gives the device's driver time to enable the source before anything is sent.
constexpr auto kOpenSettleTime = std::chrono::milliseconds(20);
// Room for the packet-list and packet headers around one packet's bytes.
constexpr uint32_t kPacketListOverhead = 18;

CFStringRef PortNumberProperty()
{
    return CFSTR(zerv::kPropertyPortNumber);
}

// The object's name in UTF-8; false when it has none.
bool GetObjectName(MIDIObjectRef object, std::string& name)
{
    CFStringRef value = nullptr;
    if (MIDIObjectGetStringProperty(object, kMIDIPropertyName, &value) != noErr || value == nullptr)
        return false;
    // The text is copied into name before the reference the property call handed over is released.
    name = CFStringToUTF8(value);
    CFRelease(value);
    return true;
}

bool IsEndpointType(MIDIObjectType type)
{
    // The external types count too, because a connection can name an endpoint of an external
    // device.
    return type == kMIDIObjectType_Source || type == kMIDIObjectType_Destination ||
           type == kMIDIObjectType_ExternalSource || type == kMIDIObjectType_ExternalDestination;
}

bool IsDeviceType(MIDIObjectType type)
{
    return type == kMIDIObjectType_Device || type == kMIDIObjectType_ExternalDevice;
}

} // namespace

// One SysEx send in flight: the copy being sent, the request that carries it
// and one use of the port's send lock. Deleting it frees the copy and ends the use.
struct MidiPort::SysExData {
    // The request points into copy and back at this object, so the object must stay at one address
    // until completion; that is why copying is deleted. The caller must already hold one use of
    // sendLock, which passes to this object once the constructor has finished.
    SysExData(std::shared_ptr<Velmo::RemoveLock> sendLock, const uint8_t* bytes, uint32_t length)
        : lock(std::move(sendLock)), copy(new uint8_t[length])
    {
        std::memcpy(copy.get(), bytes, length);
        request = {};
        request.data = copy.get();
        request.bytesToSend = length;
        request.completionProc = SysExCompletionProc;
        request.completionRefCon = this;
    }
    ~SysExData() { lock->Unlock(); }
    SysExData(const SysExData&) = delete;
    SysExData& operator=(const SysExData&) = delete;

    // Thread: the MIDI services' output thread.
    static void SysExCompletionProc(MIDISysexSendRequest* sent)
    {
        // The services no longer need the request here, so the copy, the request and the lock use
        // all end together. Nothing of the port is touched, as it may be gone by now.
        delete static_cast<SysExData*>(sent->completionRefCon);
    }

    std::shared_ptr<Velmo::RemoveLock> lock;
    std::unique_ptr<uint8_t[]> copy;
    MIDISysexSendRequest request;
};

MidiPort::QueuedMidiPacket::QueuedMidiPacket(const Byte* bytes, uint32_t count) : length_(count)
{
    // A packet of 32 bytes stays inline and one of 33 goes to the heap. Data() tells the two apart
    // by whether heap_ is set, so heap_ must stay null for inline packets.
    if (count <= kInlinePacketBytes) {
        std::memcpy(inline_, bytes, count);
    } else {
        heap_.reset(new uint8_t[count]);
        std::memcpy(heap_.get(), bytes, count);
    }
}

std::mutex& MidiPort::RefConMutex()
{
    // Built on the first call and shared by all ports, as is the registry it guards.
    static std::mutex sRefConMutex;
    return sRefConMutex;
}

SafeRefCons<MidiPort>& MidiPort::RefConManager()
{
    static SafeRefCons<MidiPort> sRefConManager;
    return sRefConManager;
}

MidiPort::MidiPort(const OS_NewMidiParms& parms)
    : sysExSendLock_(std::make_shared<Velmo::RemoveLock>()), source_(parms.source),
      destination_(parms.destination)
{
    deviceInfo.type = parms.deviceType;
    deviceInfo.uniqueID = parms.uniqueID;
    // The cable counts follow from the type alone; a type not named here gets 8 and 8.
    switch (parms.deviceType) {
    case zerv::kDeviceTypeRack6:
        deviceInfo.numSources = 4;
        deviceInfo.numDests = 6;
        break;
    case zerv::kDeviceTypeSyncBox:
        deviceInfo.numSources = 2;
        deviceInfo.numDests = 2;
        break;
    default:
        deviceInfo.numSources = 8;
        deviceInfo.numDests = 8;
        break;
    }
    RefConMutex();
    sysExSendLock_->Reset();

    // A rack unit is talked to through its control port, so the endpoints of that entity replace
    // those in parms. If no entity carries the control port number, the values from parms stay,
    // and when these are 0 Open throws.
    if (parms.deviceType != zerv::kDeviceTypeSyncBox && parms.device != 0) {
        const MIDIEntityRef control = GetEntityForPortNum(static_cast<uint32_t>(zerv::kControlPortNumber), parms.device);
        if (control != 0) {
            source_ = MIDIEntityGetSource(control, 0);
            destination_ = MIDIEntityGetDestination(control, 0);
        }
    }
}

MidiPort::~MidiPort()
{
    // A port closed earlier is not closed a second time.
    if (!closed_)
        Close();
    Log("Deleting MidiPort.\n");
}

void MidiPort::Open(const OS_OpenParms& parms)
{
    if (refConKey_ != 0) {
        Log("MidiPort already open\n");
        return;
    }
    inputPort_ = parms.inputPort;
    outputPort_ = parms.outputPort;
    if (source_ == 0 || destination_ == 0) {
        Log("Failed to find correct ports on device\n");
        throw TempolarisError(6);
    }
    // The key must be registered before the source is connected, since packets may arrive at once.
    // A callback that comes early waits on this mutex until Open returns and then finds the port.
    std::lock_guard<std::mutex> registry(RefConMutex());
    const uint32_t key = RefConManager().AddPointer(this);
    // The connection carries the key in place of a pointer, so a late callback looks up a number
    // and never follows a stale address.
    const OSStatus status =
        MIDIPortConnectSource(inputPort_, source_, reinterpret_cast<void*>(static_cast<uintptr_t>(key)));
    if (status != noErr) {
        // Takes the key back, and refConKey_ is still 0, so a failed Open leaves no entry behind
        // and may be tried again.
        RefConManager().RemovePointer(key);
        throw static_cast<long>(status);
    }
    refConKey_ = key;
    // The timer backs up the posted wakes: if a handler throws and ends a drain early, the next
    // tick delivers what is left.
    SetInterval(kDrainIntervalSeconds);
    Start();
    std::this_thread::sleep_for(kOpenSettleTime);
}

OSStatus MidiPort::Close()
{
    Log("Closing MidiPort.\n");
    // The order matters from here on: the timer stops first, then the key goes, and only then is
    // the queue emptied, so nothing can refill it afterwards.
    Stop();
    if (refConKey_ != 0) {
        // The callback holds this mutex while it queues, so once the key is removed no callback is
        // still pushing into this port and later ones find nothing.
        std::lock_guard<std::mutex> registry(RefConMutex());
        RefConManager().RemovePointer(refConKey_);
    }
    ClearMIDIReadQueue();
    assembler_.ClearSysEx();
    // Set before the wait, so that SendMsg starts no new send while those in flight run out.
    closed_ = true;
    sysExSendLock_->WaitToRemove();
    const OSStatus status = MIDIPortDisconnectSource(inputPort_, source_);
    inputPort_ = 0;
    outputPort_ = 0;
    refConKey_ = 0;
    ReportDroppedPackets();
    return status;
}

void MidiPort::SendMsg(const uint8_t* bytes, uint32_t length)
{
    if (closed_ || bytes == nullptr || length == 0)
        return;
    if (bytes[0] == kSysExStart) {
        // Takes one use of the lock for this send; when the lock refuses, the message is dropped
        // without an error.
        if (!sysExSendLock_->Lock())
            return;
        SysExData* sending = nullptr;
        try {
            sending = new SysExData(sysExSendLock_, bytes, length);
        } catch (...) {
            // When the constructor throws, the destructor does not run, so the use taken above has
            // to be given back here.
            sysExSendLock_->Unlock();
            throw;
        }
        sending->request.destination = destination_;
        // Once this succeeds the completion may delete the object at any moment, even before the
        // call returns, so sending must not be touched after it.
        const OSStatus status = MIDISendSysex(&sending->request);
        if (status != noErr) {
            // Never accepted, so no completion will come: end the use here, once.
            delete sending;
            throw static_cast<long>(status);
        }
        return;
    }
    // Rounds up to whole 32-bit words, which also gives the list its alignment. A 3-byte message
    // needs 3 + 18 = 21 bytes, and (21 + 3) / 4 makes 6 words, or 24 bytes.
    const size_t words = (static_cast<size_t>(length) + kPacketListOverhead + 3) / 4;
    std::unique_ptr<uint32_t[]> block(new uint32_t[words]);
    auto* list = reinterpret_cast<MIDIPacketList*>(block.get());
    MIDIPacket* packet = MIDIPacketListInit(list);
    // The time stamp 0 means send now. Null comes back when the message does not fit the list;
    // that is logged and not thrown.
    packet = MIDIPacketListAdd(list, words * 4, packet, 0, length, bytes);
    if (packet == nullptr) {
        Log("MIDI message of %u bytes not sent\n", length);
        return;
    }
    const OSStatus status = MIDISend(outputPort_, destination_, list);
    if (status != noErr)
        throw static_cast<long>(status);
}

void MidiPort::MidiCallback(const MIDIPacketList* packetList, void*, void* connectionRefCon)
{
    if (packetList == nullptr)
        return;
    const auto key = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(connectionRefCon));
    bool wake = false;
    {
        // Held through the whole loop, so the port cannot be closed between the lookup and the
        // last push. Each push takes the queue mutex inside it, which fixes the lock order.
        std::lock_guard<std::mutex> registry(RefConMutex());
        MidiPort* port = RefConManager().GetPointer(key);
        if (port == nullptr)
            return;
        const MIDIPacket* packet = &packetList->packet[0];
        for (UInt32 i = 0; i < packetList->numPackets; ++i) {
            // The packet list is valid only during the callback, hence the copy.
            port->PushMIDIReadQueuePacket(QueuedMidiPacket(packet->data, packet->length));
            packet = MIDIPacketNext(packet);
        }
        // exchange returns the earlier value, so only the callback that turns the flag from false
        // to true posts. If three batches arrive before the wake runs, the first posts and the
        // other two rely on it.
        wake = !port->wakePosted_.exchange(true);
    }
    // Posted by this (the delivery) thread, run on the main loop. One wake at
    // a time: packets that come before it has run are drained with it. The
    // wake carries the key, not the port, which may close before it runs.
    if (wake)
        PostToMainEventLoop([key] { DrainOnWake(key); });
}

void MidiPort::DrainOnWake(uint32_t key)
{
    MidiPort* port = nullptr;
    {
        std::lock_guard<std::mutex> registry(RefConMutex());
        port = RefConManager().GetPointer(key);
    }
    // Only the main thread closes or destroys a port, so the one found lives
    // through this call.
    if (port == nullptr)
        return;
    // Cleared before draining, so a packet queued during the drain posts a new wake. Cleared
    // afterwards, a packet that came just after the last pop would have to wait for the timer.
    port->wakePosted_.store(false);
    port->DrainReadQueue();
}

bool MidiPort::PushMIDIReadQueuePacket(QueuedMidiPacket packet)
{
    queueMutex_.Lock("PushMIDIReadQueuePacket");
    // Both limits must hold: with 4095 packets queued one more fits if its bytes do, and at 4096
    // the new packet is refused while the older ones stay.
    const bool fits = readQueue_.size() < kReadQueueCapacityPackets &&
                      readQueueBytes_ + packet.Length() <= kReadQueueCapacityBytes;
    if (fits) {
        readQueueBytes_ += packet.Length();
        readQueue_.push_back(std::move(packet));
    }
    queueMutex_.Unlock();
    // Only counted here, on the delivery thread; ReportDroppedPackets logs the total from the main
    // thread.
    if (!fits)
        droppedPackets_.fetch_add(1, std::memory_order_relaxed);
    return fits;
}

bool MidiPort::PopMIDIReadQueuePacket(QueuedMidiPacket& out)
{
    queueMutex_.Lock("PopMIDIReadQueuePacket");
    const bool found = !readQueue_.empty();
    if (found) {
        out = std::move(readQueue_.front());
        readQueue_.pop_front();
        // The length is read from out because the front element has been moved from and removed.
        readQueueBytes_ -= out.Length();
    }
    queueMutex_.Unlock();
    return found;
}

void MidiPort::ClearMIDIReadQueue()
{
    // The packets are swapped out under the lock and freed when this local goes, after the unlock,
    // so the delivery thread does not wait for the frees.
    std::deque<QueuedMidiPacket> dropped;
    queueMutex_.Lock("ClearMIDIReadQueue");
    dropped.swap(readQueue_);
    readQueueBytes_ = 0;
    queueMutex_.Unlock();
}

void MidiPort::ReportDroppedPackets()
{
    // Reads and resets in one step, so a drop counted meanwhile goes into the next report and none
    // is reported twice.
    const uint32_t dropped = droppedPackets_.exchange(0, std::memory_order_relaxed);
    if (dropped != 0)
        Log("MidiPort read queue full: %u packets dropped\n", dropped);
}

void MidiPort::DoTimerCallback()
{
    DrainReadQueue();
}

void MidiPort::DrainReadQueue()
{
    ReportDroppedPackets();
    try {
        QueuedMidiPacket packet;
        // Each packet is taken off before it is handled and the queue mutex is free during the
        // handler. A nested drain started from a handler therefore carries on with the next packet
        // and repeats none. A packet whose handler throws is not delivered again.
        while (PopMIDIReadQueuePacket(packet))
            HandleMidiMsg(packet.Data(), packet.Length());
    } catch (...) {
        // The rest waits for the next tick.
    }
}

void MidiPort::HandleMidiMsg(const uint8_t* data, uint32_t length) { assembler_.FeedPacket(data, length); }

void MidiPort::SysExAssembled(uint8_t* data, uint32_t size) { HandleSysExMsg(data, size); }

void MidiPort::TimeCodeAssembled(SYNCCOUNT time)
{
    // Stored first, because HandleMTC takes no argument and reads the time from here.
    mtcTime = time;
    HandleMTC();
}

void MidiPort::ReplaceMTCTime(SYNCCOUNT time)
{
    mtcTime = time;
    assembler_.ReplaceTimeCode(time);
}

void MidiPort::GetDeviceString(char* buffer, uint32_t length)
{
    if (buffer == nullptr || length == 0)
        return;
    std::memset(buffer, 0, length);
    MIDIObjectRef object = 0;
    std::string name;
    // The object is looked up by its ID on every call, so a rename shows up at once. If the lookup
    // or the name fails, the model name is used.
    if (MIDIObjectFindByUniqueID(deviceInfo.uniqueID, &object, nullptr) == noErr && GetObjectName(object, name)) {
        CopyTerminatedString(name.c_str(), buffer, length);
        return;
    }
    GetDeviceStringForType(static_cast<ZERV_Dev_Types>(deviceInfo.type), buffer, length);
}

void MidiPort::SetDeviceString(char* name)
{
    if (name == nullptr)
        return;
    CFStringRef value = CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingUTF8);
    // Null when name is not valid UTF-8; the device then keeps its name.
    if (value == nullptr)
        return;
    MIDIObjectRef object = 0;
    if (MIDIObjectFindByUniqueID(deviceInfo.uniqueID, &object, nullptr) == noErr)
        MIDIObjectSetStringProperty(object, kMIDIPropertyName, value);
    CFRelease(value);
}

void MidiPort::GetPortString(uint32_t port, bool source, char* buffer, uint32_t length)
{
    if (buffer == nullptr || length == 0)
        return;
    std::memset(buffer, 0, length);
    MIDIObjectRef device = 0;
    MIDIObjectType type = kMIDIObjectType_Other;
    if (MIDIObjectFindByUniqueID(deviceInfo.uniqueID, &device, &type) != noErr || !IsDeviceType(type))
        return;
    // User ports count from 0 here but from 1 in the property, so port 0 looks for number 1.
    const MIDIEntityRef entity = GetEntityForPortNum(port + 1, device);
    if (entity == 0)
        return;
    const MIDIEndpointRef endpoint = source ? MIDIEntityGetSource(entity, 0) : MIDIEntityGetDestination(entity, 0);
    if (endpoint == 0)
        return;
    std::string name;
    SInt32 connection = 0;
    MIDIObjectRef connected = 0;
    // Follows the endpoint's connection to the object at the far end. GetDeviceUniqueID turns an
    // endpoint's ID into that of its device, so the name is the device's and not its port's. If
    // any step fails, the endpoint's own name is used.
    const bool namedByConnection =
        MIDIObjectGetIntegerProperty(endpoint, kMIDIPropertyConnectionUniqueID, &connection) == noErr &&
        MIDIObjectFindByUniqueID(GetDeviceUniqueID(connection), &connected, nullptr) == noErr &&
        GetObjectName(connected, name);
    if (namedByConnection || GetObjectName(endpoint, name))
        CopyTerminatedString(name.c_str(), buffer, length);
}

MIDIEntityRef GetEntityForPortNum(uint32_t portNumber, MIDIDeviceRef device)
{
    const ItemCount count = MIDIDeviceGetNumberOfEntities(device);
    for (ItemCount i = 0; i < count; ++i) {
        const MIDIEntityRef entity = MIDIDeviceGetEntity(device, i);
        SInt32 number = 0;
        // An entity without a readable port number is passed over, not taken as port 0.
        if (MIDIObjectGetIntegerProperty(entity, PortNumberProperty(), &number) == noErr &&
            static_cast<uint32_t>(number) == portNumber)
            return entity;
    }
    return 0;
}

SInt32 GetDeviceUniqueID(SInt32 id)
{
    MIDIObjectRef object = 0;
    MIDIObjectType type = kMIDIObjectType_Other;
    // An ID that is unknown or belongs to no endpoint comes back as it is, as it does on each
    // failure below, so callers need no error check.
    if (MIDIObjectFindByUniqueID(id, &object, &type) != noErr || !IsEndpointType(type))
        return id;
    Log("found endpoint %p\n", reinterpret_cast<void*>(static_cast<uintptr_t>(object)));
    MIDIEntityRef entity = 0;
    MIDIDeviceRef device = 0;
    if (MIDIEndpointGetEntity(object, &entity) != noErr || entity == 0 ||
        MIDIEntityGetDevice(entity, &device) != noErr || device == 0)
        return id;
    SInt32 deviceID = 0;
    if (MIDIObjectGetIntegerProperty(device, kMIDIPropertyUniqueID, &deviceID) == noErr)
        return deviceID;
    // Tried only when the ID does not read as an integer; data shorter than four bytes gives the
    // original id.
    CFDataRef data = nullptr;
    if (MIDIObjectGetDataProperty(device, kMIDIPropertyUniqueID, &data) == noErr && data != nullptr) {
        if (CFDataGetLength(data) >= 4)
            std::memcpy(&deviceID, CFDataGetBytePtr(data), sizeof deviceID);
        else
            deviceID = id;
        CFRelease(data);
        return deviceID;
    }
    return id;
}
