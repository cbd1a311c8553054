/*
 * Registers an in-process MIDI driver that stores the bytes sent to it, opens a mediator on the
 * device it publishes, and checks byte strings for whole MIDI messages. The constructor's order
 * matters: registering the driver leads to Start, which publishes the device that the mediator's
 * parameters need. Send appends on a server thread under the driver's mutex, and TakeSent runs the
 * main loop briefly before taking the bytes.
 */
#include "RecordingRack.h"

#include "CoreMIDI.h"
#include "FuzzSupport.h"
#include "InProcessMIDIDriver.h"
#include "MediatorRunLoop.h"
#include "ZervIdentifiers.h"

#include <condition_variable>
#include <mutex>

namespace fuzz {

namespace {

// Long enough for the server's output thread to hand over what was just sent.
constexpr uint32_t kSendSettleMs = 2;

class RecordingDriver : public InProcessMIDIDriver {
public:
    OSStatus Start(MIDIDeviceListRef) override
    {
        MIDIDeviceRef created = 0;
        MIDIEntityRef control = 0;
        MIDIDeviceCreate(Reference(), CFSTR("Fuzz Rack"), CFSTR("Zerv"), CFSTR("Fuzz"), &created);
        MIDIDeviceAddEntity(created, CFSTR("Sync Port"), false, 1, 1, &control);
        MIDIObjectSetIntegerProperty(control, CFSTR(zerv::kPropertyPortNumber), zerv::kControlPortNumber);
        MIDISetupAddDevice(created);
        // The device is published only after it has its entity and is in the setup, so a woken
        // waiter finds it complete.
        std::lock_guard<std::mutex> lock(mutex_);
        device_ = created;
        changed_.notify_all();
        return noErr;
    }

    // Thread: a server output thread.
    OSStatus Send(const MIDIPacketList* list, void*, void*) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const MIDIPacket* packet = &list->packet[0];
        // Packets vary in length, so MIDIPacketNext finds the next one. Timestamps and packet
        // boundaries are dropped, which lets a message split over packets join up again.
        for (UInt32 i = 0; i < list->numPackets; ++i, packet = MIDIPacketNext(packet))
            sent_.insert(sent_.end(), packet->data, packet->data + packet->length);
        return noErr;
    }

    MIDIDeviceRef WaitForDevice()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate covers a Start that ran before this wait, whose notification would
        // otherwise be missed, as well as spurious wakeups.
        changed_.wait(lock, [this] { return device_ != 0; });
        return device_;
    }

    std::vector<uint8_t> Take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<uint8_t> taken;
        // The swap empties the store under the lock, so each byte is handed out once.
        taken.swap(sent_);
        return taken;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint8_t> sent_;
    MIDIDeviceRef device_ = 0;
};

RecordingDriver* sDriver = nullptr;

// Expects a status byte. 0x95 gives 2, while 0xC5 is masked to 0xC0 and gives 1.
size_t DataBytesOf(uint8_t status)
{
    if (status < 0xF0)
        return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
    switch (status) {
    case 0xF1:
    case 0xF3: return 1;
    case 0xF2: return 2;
    default: return 0;
    }
}

} // namespace

RecordingRack& RecordingRack::Instance(uint32_t deviceType)
{
    // Only the first call's deviceType counts; later calls get the same rack.
    static RecordingRack* sRack = new RecordingRack(deviceType);
    return *sRack;
}

RecordingRack::RecordingRack(uint32_t deviceType)
{
    sDriver = new RecordingDriver;
    FUZZ_CHECK(MIDIServerRegisterDriver("fuzz-rack", sDriver->Reference()) == noErr);
    const MIDIDeviceRef device = sDriver->WaitForDevice();
    MIDIClientRef client = 0;
    OS_OpenParms ports;
    FUZZ_CHECK(MIDIClientCreate(CFSTR("com.zerv.Tempolaris"), nullptr, nullptr, &client) == noErr);
    FUZZ_CHECK(MIDIInputPortCreate(client, CFSTR("com.zerv.Tempolaris.input"), MidiPort::MidiCallback, nullptr,
                                   &ports.inputPort) == noErr);
    FUZZ_CHECK(MIDIOutputPortCreate(client, CFSTR("com.zerv.Tempolaris.output"), &ports.outputPort) == noErr);
    OS_NewMidiParms parms;
    parms.deviceType = deviceType;
    parms.device = device;
    MIDIObjectGetIntegerProperty(device, kMIDIPropertyUniqueID, &parms.uniqueID);
    mediator_ = new MIDIMediatorRZ(parms);
    mediator_->Open(ports);
    FUZZ_CHECK(!mediator_->IsClosed());
    // Drops what opening the mediator sent, so that a target's first take starts from its own
    // calls.
    TakeSent();
}

std::vector<uint8_t> RecordingRack::TakeSent()
{
    SleepAndRunLoop(kSendSettleMs);
    return sDriver->Take();
}

bool AreWholeMessages(const std::vector<uint8_t>& bytes)
{
    size_t i = 0;
    while (i < bytes.size()) {
        const uint8_t status = bytes[i++];
        // Running status is refused: in 90 3C 40 3E 40 the 3E stands where a status must be.
        if (status < 0x80 || status == 0xF7)
            return false;
        if (status == 0xF0) {
            while (i < bytes.size() && bytes[i] < 0x80)
                ++i;
            // Only F7 may end the data, so even a real-time byte inside a SysEx fails the check.
            if (i == bytes.size() || bytes[i] != 0xF7)
                return false;
            ++i;
            continue;
        }
        for (size_t n = DataBytesOf(status); n > 0; --n) {
            if (i == bytes.size() || bytes[i] >= 0x80)
                return false;
            ++i;
        }
    }
    // Empty input also ends here and counts as whole.
    return true;
}

} // namespace fuzz
