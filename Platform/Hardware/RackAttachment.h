#pragma once

// Attaches emulated rack units to the MIDI server as a driver would: publishes
// each unit as a device with the entities and properties the real driver gives
// it, marks it online, and carries MIDI between the unit and its endpoints.
//
// Entities, in order: "Port 1" .. "Port n" (the unit's MIDI ports, a source for
// each input and a destination for each output), on the sync unit "Net Port"
// (17) and "Adat Port" (99), and last "Sync Port" (0), the control and sync
// port through which the console talks to the unit. Each carries
// "com_zerv_PortNumber"; the device carries "com_zerv_DeviceType" and
// "com_zerv_GSDriverData" (the identity word).
//
// Output of the units is delivered by one thread of the attachment at the MIDI
// wire rate, or at once when the description turns pacing off. While paced the
// units also send their sync status once a second; unpaced they send replies
// only, so that tests see exactly what they asked for.
//
// The units carry MIDI between the computer's cables ("Port n") and their DIN
// ports as their routing says (RackDinPorts). A sync box of the description
// hangs on its DIN port: what reaches it and what it answers take the DIN
// wire's time, and the same thread delivers both. The MIDI setup declares each
// box as the external device "Digital Brasca" connected both ways to its
// port's endpoints, as a user would; a box declared in an earlier run is found
// again by that connection. With a memory folder each box keeps its memory
// there between runs, as the units do.
//
// Used in-process by tests (MIDIServerRegisterDriver) and by the plug-in module.

#include "HardwareDescription.h"
#include "InProcessMIDIDriver.h"
#include "MidiWirePacer.h"
#include "RackDinPorts.h"
#include "RackUnit.h"
#include "RackUnitMemoryStore.h"
#include "SyncBox.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace hardware {

class RackAttachment : public InProcessMIDIDriver {
public:
    // With a memory folder in the description the units start from their
    // stored memory and keep it there; notice tells of a damaged memory file
    // or a failed write.
    explicit RackAttachment(HardwareDescription description, RackUnitMemoryStore::Notice notice = {});
    ~RackAttachment() override;

    // Thread: the driver thread.
    OSStatus Start(MIDIDeviceListRef devList) override;
    OSStatus Stop() override;
    // Thread: a server output thread.
    OSStatus Send(const MIDIPacketList* packetList, void* destRefCon1, void* destRefCon2) override;

    // For tests. Thread: any but the attachment's own.
    size_t unitCount() const { return fUnits.size(); }
    // The published device of unit n, 0 before Start.
    MIDIDeviceRef device(size_t n) const;
    // Runs action on unit n under the unit's lock (fault switches, inspection).
    void withUnit(size_t n, const std::function<void(RackUnit&)>& action);
    // Runs produce on unit n under the unit's lock and delivers what it returns
    // on the unit's control port, as output the unit sends on its own (its sync
    // status, the time code it generates or reads).
    void sendFromUnit(size_t n, const std::function<std::vector<RackPacket>(RackUnit&)>& produce);
    // Plugs unit n back in after an unplug and marks its device online.
    void plugIn(size_t n);

    size_t syncBoxCount() const { return fBoxes.size(); }
    // The external device that stands for sync box n, 0 before Start.
    MIDIDeviceRef syncBoxDevice(size_t n) const;
    // Runs action on sync box n under the lock of its rack unit.
    void withSyncBox(size_t n, const std::function<void(SyncBox&)>& action);

private:
    struct AttachedUnit;
    struct PlacedBox;
    struct Delivery {
        AttachedUnit* unit;
        RackPacket packet;          // empty and no DIN port: mark the device offline
        MIDIEndpointRef source = 0; // where the packet reaches the computer; 0: the control port
        int32_t dinPort = 0;        // not 0: the bytes reach the box on this DIN port
    };

    void publish(AttachedUnit& attached, MIDIDeviceListRef devList);
    // Called with attached.lock held: lock order is unit, then queue.
    void queueOutput(AttachedUnit& attached, std::vector<RackPacket> packets, bool wentOffline);
    void queueDin(AttachedUnit& attached, const std::vector<RackDinPorts::Delivery>& deliveries, bool toBox);
    void carryFromComputer(AttachedUnit& attached, int32_t cable, const uint8_t* bytes, size_t length);
    void deliverToBox(const Delivery& delivery);
    void deliveryLoop();
    void tickUnits(uint64_t nowNs);

    // Null without a memory folder. Outlives the delivery thread, so that it
    // writes the last changes after the units went quiet.
    std::unique_ptr<RackUnitMemoryStore> fMemoryStore;
    std::vector<std::unique_ptr<AttachedUnit>> fUnits;
    std::vector<std::unique_ptr<PlacedBox>> fBoxes;
    bool fPaced;

    std::mutex fQueueLock; // guards fQueue and fStopping
    std::condition_variable fQueueChanged;
    std::multimap<uint64_t, Delivery> fQueue; // by due time, equal times in arrival order
    bool fStopping = false;
    std::thread fDeliveryThread;
};

} // namespace hardware
