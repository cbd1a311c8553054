/*
 * Connects emulated rack units and their sync boxes to the MIDI server. The constructor builds the
 * units, loads stored memory and plugs in the boxes; Start publishes the devices and then launches
 * the delivery thread. Send passes bytes from the computer to a unit or through its DIN routing,
 * and most of what results goes into one queue ordered by due time. The delivery thread empties
 * that queue into the server or a box and, while paced, also ticks the units. Each unit has its
 * own lock and the queue another; where both are needed, the unit's is taken first.
 */
#include "RackAttachment.h"

#include "SyncBoxSetup.h"
#include "ZervIdentifiers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <string>

namespace hardware {

namespace {

// One entity a device should have. publish uses the same plan to compare, create and wire the
// entities, so an index into the plan is also the entity's index on the device.
struct EntityPlan {
    int32_t port;
    bool hasSource;
    bool hasDestination;
};

constexpr SInt32 kAdvanceScheduleTimeMuSec = 7000;
// One bit for each of the 16 MIDI channels.
constexpr SInt32 kAllReceiveChannels = 0xFFFF;
// What a packet list holding a single packet needs beyond the packet's data.
constexpr size_t kPacketListOverhead = kMIDIPacketListHeaderSize + kMIDIPacketHeaderSize;

// Inputs and outputs share port numbers, so the larger count decides how many ports there are. A
// unit with 2 inputs and 4 outputs would get four entities, the last two with a destination but no
// source.
std::vector<EntityPlan> PlanEntities(const RackUnit& unit)
{
    std::vector<EntityPlan> plan;
    const int32_t inputs = unit.midiInputCount();
    const int32_t outputs = unit.midiOutputCount();
    for (int32_t k = 0; k < std::max(inputs, outputs); ++k)
        plan.push_back({zerv::kFirstMidiPortNumber + k, k < inputs, k < outputs});
    if (unit.type() == RackUnitType::kSync) {
        plan.push_back({zerv::kNetworkPortNumber, true, true});
        plan.push_back({zerv::kAdatPortNumber, true, true});
    }
    // publish takes the last entry of the plan as the sync entity, so nothing may be added after
    // this one.
    plan.push_back({zerv::kControlPortNumber, true, true}); // the sync port comes last
    return plan;
}

CFHolder<CFStringRef> MakeString(const std::string& text)
{
    return CFHolder<CFStringRef>(CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8));
}

SInt32 IntegerProperty(MIDIObjectRef object, const char* name, SInt32 missing)
{
    SInt32 value = missing;
    if (MIDIObjectGetIntegerProperty(object, CFSTR(name), &value) != noErr)
        return missing;
    return value;
}

// True when the device already has exactly the planned entities, in order.
bool HasEntities(MIDIDeviceRef device, const std::vector<EntityPlan>& plan)
{
    if (MIDIDeviceGetNumberOfEntities(device) != plan.size())
        return false;
    for (size_t i = 0; i < plan.size(); ++i) {
        const MIDIEntityRef entity = MIDIDeviceGetEntity(device, i);
        // An entity without a port number reads as -1, which matches no planned port, so the
        // device counts as different and is rebuilt.
        if (IntegerProperty(entity, zerv::kPropertyPortNumber, -1) != plan[i].port ||
            MIDIEntityGetNumberOfSources(entity) != (plan[i].hasSource ? 1u : 0u) ||
            MIDIEntityGetNumberOfDestinations(entity) != (plan[i].hasDestination ? 1u : 0u))
            return false;
    }
    return true;
}

uint64_t NowNs()
{
    return AudioGetCurrentHostTime();
}

// While a box's transport runs its time code is due a quarter frame at a time:
// the units are ticked at the quarter-frame rate of 30 fps when boxes hang on them.
constexpr uint64_t kBoxTickPeriodNs = 1'000'000'000 / 120;
constexpr size_t kCablePorts = 17; // by port number; 0 is the control port

} // namespace

// Destinations carry a pointer to this struct as their refCon, and queue entries and placed boxes
// point to it too. It therefore lives behind a unique_ptr, which keeps its address fixed while
// fUnits grows.
struct RackAttachment::AttachedUnit {
    AttachedUnit(size_t unitIndex, const RackUnitDescription& description, bool paced)
        : index(unitIndex), name(description.name), unit(description.type, description.identity), pacer(paced),
          din(paced)
    {
    }

    size_t index;
    std::string name;
    std::mutex lock; // guards unit, pacer and din; taken before fQueueLock
    RackUnit unit;
    MidiWirePacer pacer;
    // Written by Start: the source before the delivery thread starts, the
    // device last, so that a test seeing it may talk to the unit.
    std::atomic<MIDIDeviceRef> device{0};
    MIDIEndpointRef controlSource = 0;
    // The endpoints of the computer's cables, by port number.
    std::array<MIDIEndpointRef, kCablePorts> cableSources{};
    std::array<MIDIEndpointRef, kCablePorts> cableDestinations{};
    RackDinPorts din; // guarded by lock
};

// A sync box of the description: where it hangs, the number of its memory
// file and the external device that stands for it.
struct RackAttachment::PlacedBox {
    // Not owned. The SyncBox itself sits in this unit's `din`, so it is reached under the unit's
    // lock.
    AttachedUnit* unit;
    int32_t port;
    std::string name;
    size_t memorySlot;
    std::atomic<MIDIDeviceRef> device{0};
};

RackAttachment::RackAttachment(HardwareDescription description, RackUnitMemoryStore::Notice notice)
    : fPaced(description.paced)
{
    if (!description.memoryFolder.empty())
        fMemoryStore = std::make_unique<RackUnitMemoryStore>(description.memoryFolder, std::move(notice));
    for (const RackUnitDescription& unit : description.rackUnits) {
        fUnits.push_back(std::make_unique<AttachedUnit>(fUnits.size(), unit, fPaced));
        if (fMemoryStore)
            fMemoryStore->load(fUnits.back()->index, fUnits.back()->unit.memory());
    }
    // Boxes come after all the units because they point into fUnits and because the unit count
    // must be final before memory slots are given out: with three units, box 0 gets slot 3 and box
    // 1 slot 4.
    for (const SyncBoxDescription& box : description.syncBoxes) {
        if (box.rackIndex >= fUnits.size())
            continue;
        AttachedUnit* unit = fUnits[box.rackIndex].get();
        // Counts the boxes plugged in so far, so a box that is skipped or refused does not use up
        // a number.
        const size_t n = fBoxes.size();
        // The boxes' memory files are numbered past the units'.
        auto placed =
            std::unique_ptr<PlacedBox>(new PlacedBox{unit, box.port, SyncBoxDeviceName(n), fUnits.size() + n, {}});
        auto syncBox = std::make_unique<SyncBox>();
        // The stored memory is restored before the box is plugged in, while this function still
        // owns it.
        if (fMemoryStore) {
            SyncBoxMemory& memory = syncBox->memory();
            fMemoryStore->load(placed->memorySlot, fMemoryStore->pathOfSyncBox(n, box.rackIndex, box.port),
                               [&](const std::vector<uint8_t>& image) { return memory.restoreImage(image); });
        }
        // A box is recorded only once its port has accepted it. withSyncBox dereferences the
        // plugged box without a check and depends on this.
        if (unit->din.plug(box.port, std::move(syncBox)))
            fBoxes.push_back(std::move(placed));
    }
}

// The thread must be joined before the members go away: it uses them, and destroying a joinable
// std::thread ends the program.
RackAttachment::~RackAttachment()
{
    Stop();
}

OSStatus RackAttachment::Start(MIDIDeviceListRef devList)
{
    // Units are published first because declaring a box needs the endpoints of its port, and the
    // thread starts last because it reads those endpoints without publish taking a lock.
    for (auto& attached : fUnits)
        publish(*attached, devList);
    for (auto& box : fBoxes)
        box->device = DeclareSyncBox(box->name, box->unit->cableSources[static_cast<size_t>(box->port)],
                                     box->unit->cableDestinations[static_cast<size_t>(box->port)]);
    fDeliveryThread = std::thread([this] { deliveryLoop(); });
    return noErr;
}

OSStatus RackAttachment::Stop()
{
    {
        // The flag is set under the queue lock so that the delivery loop cannot test it, miss the
        // change and then go to sleep.
        std::lock_guard<std::mutex> guard(fQueueLock);
        fStopping = true;
    }
    fQueueChanged.notify_all();
    // A second call, such as the destructor's after an explicit Stop, finds nothing left to join.
    // Entries still in the queue are not delivered.
    if (fDeliveryThread.joinable())
        fDeliveryThread.join();
    return noErr;
}

// Finds or creates the unit's device, brings its entities in line with the plan, sets the
// properties anew and wires the endpoints to the unit. If the device cannot be created or added,
// it returns early and device(n) stays 0.
void RackAttachment::publish(AttachedUnit& attached, MIDIDeviceListRef devList)
{
    RackUnit& unit = attached.unit;
    const auto type = static_cast<SInt32>(unit.type());
    const auto identityWord = static_cast<SInt32>(unit.memory().identity().identityWord);
    const std::vector<EntityPlan> plan = PlanEntities(unit);

    // A unit published in an earlier run is found again by its type and identity word.
    MIDIDeviceRef device = 0;
    for (ItemCount i = 0; i < MIDIDeviceListGetNumberOfDevices(devList) && device == 0; ++i) {
        const MIDIDeviceRef candidate = MIDIDeviceListGetDevice(devList, i);
        if (IntegerProperty(candidate, zerv::kPropertyDeviceType, 0) == type &&
            IntegerProperty(candidate, zerv::kPropertyGSDriverData, 0) == identityWord)
            device = candidate;
    }
    if (device == 0) {
        const auto name = MakeString(attached.name);
        const auto model = MakeString(RackModelName(unit.type()));
        if (MIDIDeviceCreate(Reference(), name, CFSTR("ZERV"), model, &device) != noErr ||
            MIDISetupAddDevice(device) != noErr)
            return;
    }
    // A device that already matches keeps its entities, and with them the endpoints that other
    // programs may be connected to.
    if (!HasEntities(device, plan)) {
        // Removing entity 0 moves the others down, so index 0 is used each time. A failed removal
        // ends the loop, which would otherwise never finish.
        while (MIDIDeviceGetNumberOfEntities(device) > 0 &&
               MIDIDeviceRemoveEntity(device, MIDIDeviceGetEntity(device, 0)) == noErr) {
        }
        for (const EntityPlan& entity : plan) {
            MIDIEntityRef added = 0;
            const auto entityName = MakeString(zerv::RackEntityName(entity.port));
            // The port number is what HasEntities compares at the next start.
            if (MIDIDeviceAddEntity(device, entityName, false, entity.hasSource ? 1 : 0,
                                    entity.hasDestination ? 1 : 0, &added) == noErr)
                MIDIObjectSetIntegerProperty(added, CFSTR(zerv::kPropertyPortNumber), entity.port);
        }
    }

    const auto syncEntityIndex = static_cast<ItemCount>(plan.size() - 1);
    const MIDIEntityRef syncEntity = MIDIDeviceGetEntity(device, syncEntityIndex);
    MIDIObjectSetStringProperty(syncEntity, kMIDIPropertyName, CFSTR("Sync Port"));
    MIDIObjectSetStringProperty(MIDIEntityGetDestination(syncEntity, 0), kMIDIPropertyName, CFSTR("All Cables"));
    MIDIObjectSetIntegerProperty(syncEntity, kMIDIPropertyIsEmbeddedEntity, 1);
    MIDIObjectSetIntegerProperty(syncEntity, kMIDIPropertyIsBroadcast, 1);
    MIDIObjectSetIntegerProperty(device, CFSTR(zerv::kPropertyDeviceType), type);
    MIDIObjectSetIntegerProperty(device, CFSTR("com_zerv_Box0DeviceType"), type);
    MIDIObjectSetIntegerProperty(device, CFSTR("com_zerv_Box1DeviceType"), 0);
    MIDIObjectSetIntegerProperty(device, kMIDIPropertyAdvanceScheduleTimeMuSec, kAdvanceScheduleTimeMuSec);
    MIDIObjectSetIntegerProperty(device, CFSTR(zerv::kPropertyGSDriverData), identityWord);
    MIDIObjectSetIntegerProperty(device, kMIDIPropertySingleRealtimeEntity, static_cast<SInt32>(syncEntityIndex));
    MIDIObjectSetIntegerProperty(device, kMIDIPropertySupportsMMC, 0);
    // An entity's own value takes precedence over the one inherited from its device, so only the
    // sync entity claims MMC.
    MIDIObjectSetIntegerProperty(syncEntity, kMIDIPropertySupportsMMC, 1);
    MIDIObjectSetIntegerProperty(device, kMIDIPropertyReceivesMTC, 1);
    MIDIObjectSetIntegerProperty(device, kMIDIPropertyTransmitsMTC, 1);
    MIDIObjectSetIntegerProperty(device, kMIDIPropertyTransmitChannels, 0);
    MIDIObjectSetIntegerProperty(device, kMIDIPropertyReceiveChannels, kAllReceiveChannels);
    MIDIObjectSetIntegerProperty(device, kMIDIPropertyReceivesNotes, 0);
    MIDIObjectSetIntegerProperty(device, kMIDIPropertyTransmitsNotes, 0);
    MIDIObjectSetIntegerProperty(device, kMIDIPropertyDeviceID, unit.memory().mmcDeviceID());

    for (ItemCount i = 0; i < plan.size(); ++i) {
        const MIDIEntityRef entity = MIDIDeviceGetEntity(device, i);
        // The pair comes back to Send as destRefCon1 and destRefCon2. The port number is stored in
        // the pointer value itself, so there is nothing to allocate or free.
        if (plan[i].hasDestination)
            MIDIEndpointSetRefCons(MIDIEntityGetDestination(entity, 0), &attached,
                                   reinterpret_cast<void*>(static_cast<intptr_t>(plan[i].port)));
        // The arrays hold 17 entries, indexed by port number. The Net and Adat ports would fall
        // outside them, and the control port has its own field.
        if (plan[i].port >= zerv::kFirstMidiPortNumber && plan[i].port <= zerv::kLastMidiPortNumber) {
            attached.cableSources[static_cast<size_t>(plan[i].port)] = MIDIEntityGetSource(entity, 0);
            attached.cableDestinations[static_cast<size_t>(plan[i].port)] = MIDIEntityGetDestination(entity, 0);
        }
    }
    attached.controlSource = MIDIEntityGetSource(syncEntity, 0);
    // The delivery thread may have marked the device offline in an earlier run, so a device found
    // again has to be brought back.
    MIDIObjectSetIntegerProperty(device, kMIDIPropertyOffline, 0);
    attached.device = device;
}

// Holds the unit's lock for the whole packet list, so neither another sender nor a tick can come
// between its packets.
OSStatus RackAttachment::Send(const MIDIPacketList* packetList, void* destRefCon1, void* destRefCon2)
{
    auto* attached = static_cast<AttachedUnit*>(destRefCon1);
    if (attached == nullptr || packetList == nullptr)
        return kMIDIUnknownEndpoint;
    const auto port = static_cast<int32_t>(reinterpret_cast<intptr_t>(destRefCon2));
    std::lock_guard<std::mutex> guard(attached->lock);
    const MIDIPacket* packet = &packetList->packet[0];
    for (UInt32 i = 0; i < packetList->numPackets; ++i, packet = MIDIPacketNext(packet)) {
        if (port == zerv::kControlPortNumber) {
            // The state is read before and after the message to catch one that takes the unit
            // offline; the offline mark is then queued behind the replies.
            const bool wasOnline = attached->unit.isOnline();
            auto output = attached->unit.receiveControl(packet->data, packet->length);
            queueOutput(*attached, std::move(output), wasOnline && !attached->unit.isOnline());
        } else {
            carryFromComputer(*attached, port, packet->data, packet->length);
        }
    }
    // Noted once per list rather than per packet, and only for the control port, since bytes for
    // the other ports do not go through receiveControl.
    if (fMemoryStore && port == zerv::kControlPortNumber)
        fMemoryStore->noteImage(attached->index, attached->unit.memory().image());
    return noErr;
}

// Applies the unit's active routing to bytes from one cable, which may yield deliveries on several
// DIN ports or on none. Send calls it with the unit's lock held. Bytes for an unplugged unit are
// dropped.
void RackAttachment::carryFromComputer(AttachedUnit& attached, int32_t cable, const uint8_t* bytes, size_t length)
{
    if (!attached.unit.isOnline())
        return;
    std::vector<RackDinPorts::Delivery> toBoxes;
    for (RackDinPorts::Delivery& delivery :
         attached.din.fromComputer(attached.unit.memory().active(), cable, bytes, length, NowNs())) {
        // A port with nothing plugged in keeps what left its jack, for tests.
        if (attached.din.box(delivery.port) == nullptr)
            attached.unit.receiveMidiPort(delivery.port, delivery.bytes.data(), delivery.bytes.size());
        else
            toBoxes.push_back(std::move(delivery));
    }
    queueDin(attached, toBoxes, true);
}

void RackAttachment::queueDin(AttachedUnit& attached, const std::vector<RackDinPorts::Delivery>& deliveries, bool toBox)
{
    if (deliveries.empty())
        return;
    {
        std::lock_guard<std::mutex> guard(fQueueLock);
        for (const RackDinPorts::Delivery& delivery : deliveries) {
            // `delivery.port` is a DIN port on the way to a box but a computer cable on the way
            // back, so it fills dinPort in one case and selects a source endpoint in the other.
            if (toBox)
                fQueue.emplace(delivery.dueNs, Delivery{&attached, delivery.bytes, 0, delivery.port});
            else
                fQueue.emplace(delivery.dueNs, Delivery{&attached, delivery.bytes,
                                                        attached.cableSources[static_cast<size_t>(delivery.port)], 0});
        }
    }
    fQueueChanged.notify_one();
}

// Runs on the delivery thread with the queue lock released, since it takes the unit's lock and
// then queues the box's answers.
void RackAttachment::deliverToBox(const Delivery& delivery)
{
    AttachedUnit& attached = *delivery.unit;
    // The search needs no lock because fBoxes does not change after the constructor.
    const auto placed = std::find_if(fBoxes.begin(), fBoxes.end(), [&](const std::unique_ptr<PlacedBox>& box) {
        return box->unit == &attached && box->port == delivery.dinPort;
    });
    std::lock_guard<std::mutex> guard(attached.lock);
    SyncBox* box = attached.din.box(delivery.dinPort);
    // Checked when the bytes fall due, not when they were queued: the unit may have gone offline
    // in between, and the bytes are then lost.
    if (box == nullptr || placed == fBoxes.end() || !attached.unit.isOnline())
        return;
    const uint64_t now = NowNs();
    const std::vector<SyncBoxPacket> answers = box->receive(delivery.packet.data(), delivery.packet.size(), now);
    queueDin(attached, attached.din.toComputer(attached.unit.memory().active(), delivery.dinPort, answers, now), false);
    if (box->takeMemoryChanged() && fMemoryStore)
        fMemoryStore->noteImage((*placed)->memorySlot, box->memory().image());
}

void RackAttachment::queueOutput(AttachedUnit& attached, std::vector<RackPacket> packets, bool wentOffline)
{
    if (packets.empty() && !wentOffline)
        return;
    const uint64_t now = NowNs();
    // On a free wire at 320000 ns a byte, packets of 3 and 6 bytes are due 960000 and 2880000 ns
    // from now. The offline mark takes the due time of the last packet, and since equal keys keep
    // their insertion order it follows that packet. With no packets it is due at once.
    uint64_t due = now;
    {
        std::lock_guard<std::mutex> guard(fQueueLock);
        for (RackPacket& packet : packets) {
            // An empty packet in the queue means "mark the device offline", so one produced by a
            // unit must not get in.
            if (packet.empty())
                continue;
            due = attached.pacer.schedule(now, packet.size());
            fQueue.emplace(due, Delivery{&attached, std::move(packet)});
        }
        if (wentOffline)
            fQueue.emplace(due, Delivery{&attached, {}});
    }
    fQueueChanged.notify_one();
}

// Must be called without the queue lock, because it takes each unit's lock first and queues output
// under it.
void RackAttachment::tickUnits(uint64_t nowNs)
{
    for (auto& attached : fUnits) {
        std::lock_guard<std::mutex> guard(attached->lock);
        queueOutput(*attached, attached->unit.tick(nowNs), false);
        // The unit itself is ticked even when offline, but its boxes are not, as their output has
        // no way to the computer.
        if (!attached->unit.isOnline())
            continue;
        for (int32_t port : attached->din.boxPorts()) {
            const std::vector<SyncBoxPacket> output = attached->din.box(port)->tick(nowNs);
            queueDin(*attached, attached->din.toComputer(attached->unit.memory().active(), port, output, nowNs), false);
        }
    }
}

void RackAttachment::deliveryLoop()
{
    std::vector<Byte> listBuffer;
    // With boxes the period is 8333333 ns; without them, the interval of the units' sync status is
    // enough.
    const uint64_t tickPeriodNs = fBoxes.empty() ? RackUnit::kSyncStatusPeriodNs : kBoxTickPeriodNs;
    uint64_t nextTickNs = NowNs();
    std::unique_lock<std::mutex> lock(fQueueLock);
    while (!fStopping) {
        const uint64_t now = NowNs();
        if (fPaced && now >= nextTickNs) {
            // Counted from now rather than from the missed time, so a late thread does not make up
            // for lost ticks in a burst.
            nextTickNs = now + tickPeriodNs;
            // tickUnits takes unit locks, which come before the queue lock. The `continue` below
            // then looks again at the stop flag and the queue, as both may have changed meanwhile.
            lock.unlock();
            tickUnits(now);
            lock.lock();
            continue;
        }
        if (fQueue.empty() || fQueue.begin()->first > now) {
            // UINT64_MAX stands for "no deadline": the queue is empty and pacing is off, so only a
            // notification can bring work. Otherwise both candidate times lie after `now` at this
            // point, and the subtraction below cannot wrap.
            uint64_t wakeNs = fQueue.empty() ? UINT64_MAX : fQueue.begin()->first;
            if (fPaced)
                wakeNs = std::min(wakeNs, nextTickNs);
            if (wakeNs == UINT64_MAX)
                fQueueChanged.wait(lock);
            else
                fQueueChanged.wait_for(lock, std::chrono::nanoseconds(wakeNs - now));
            // The wait may end because of an earlier packet, a stop, the deadline or nothing at
            // all, so everything is evaluated afresh.
            continue;
        }
        // The entry is taken out before the lock is released, so other threads can queue output
        // while this one is delivered.
        Delivery delivery = std::move(fQueue.begin()->second);
        fQueue.erase(fQueue.begin());
        lock.unlock();
        // The DIN port is tested first because an empty packet means "offline" only when no DIN
        // port is set.
        if (delivery.dinPort != 0) {
            deliverToBox(delivery);
        } else if (delivery.packet.empty()) {
            MIDIObjectSetIntegerProperty(delivery.unit->device, kMIDIPropertyOffline, 1);
        } else {
            listBuffer.resize(delivery.packet.size() + kPacketListOverhead);
            auto* list = reinterpret_cast<MIDIPacketList*>(listBuffer.data());
            MIDIPacket* first = MIDIPacketListInit(list);
            // The list is built only if the packet fits the buffer sized above. Time stamp 0 means
            // "now", as the wait until the due time has already happened here.
            if (MIDIPacketListAdd(list, listBuffer.size(), first, 0, delivery.packet.size(), delivery.packet.data()))
                MIDIReceived(delivery.source != 0 ? delivery.source : delivery.unit->controlSource, list);
        }
        lock.lock();
    }
}

MIDIDeviceRef RackAttachment::device(size_t n) const
{
    return n < fUnits.size() ? fUnits[n]->device.load() : 0;
}

// The lock is not recursive, so action must not call back into a method that locks the same unit,
// such as sendFromUnit or plugIn.
void RackAttachment::withUnit(size_t n, const std::function<void(RackUnit&)>& action)
{
    if (n >= fUnits.size())
        return;
    std::lock_guard<std::mutex> guard(fUnits[n]->lock);
    action(fUnits[n]->unit);
}

void RackAttachment::sendFromUnit(size_t n, const std::function<std::vector<RackPacket>(RackUnit&)>& produce)
{
    if (n >= fUnits.size())
        return;
    AttachedUnit& attached = *fUnits[n];
    std::lock_guard<std::mutex> guard(attached.lock);
    // Queued under the same lock that produce ran under, so no other output of the unit gets in
    // between and the pacer stays guarded.
    queueOutput(attached, produce(attached.unit), false);
}

void RackAttachment::plugIn(size_t n)
{
    if (n >= fUnits.size())
        return;
    {
        // The unit is plugged in before its device shows online, so a client that sees the device
        // online reaches a unit that is already back. The lock is released before the server is
        // called.
        std::lock_guard<std::mutex> guard(fUnits[n]->lock);
        fUnits[n]->unit.plugIn();
    }
    MIDIObjectSetIntegerProperty(fUnits[n]->device, kMIDIPropertyOffline, 0);
}

MIDIDeviceRef RackAttachment::syncBoxDevice(size_t n) const
{
    return n < fBoxes.size() ? fBoxes[n]->device.load() : 0;
}

// Boxes share their unit's lock, so action also keeps that unit's traffic and ticks waiting and
// must not lock the unit again.
void RackAttachment::withSyncBox(size_t n, const std::function<void(SyncBox&)>& action)
{
    if (n >= fBoxes.size())
        return;
    PlacedBox& placed = *fBoxes[n];
    std::lock_guard<std::mutex> guard(placed.unit->lock);
    action(*placed.unit->din.box(placed.port));
}

} // namespace hardware
