/*
 * Moves MIDI data in both directions. received() checks incoming lists against the live sources
 * and queues them, and the delivery thread hands each one to the read procs of the connected
 * ports. Outgoing packets, SysEx requests and flushes are checked and queued as OutputItems;
 * deliverOutput later checks the destination again and calls the driver. Client and driver code
 * runs without setupMutex_, so deliveringPort_ and the counters in DriverRecord exist to let
 * disposePort and setRefCons wait for calls in progress.
 */
#include "MIDIServer.h"

#include "PacketLists.h"

#include <algorithm>
#include <optional>

namespace MIDIServices {

// ---------------------------------------------------------------------------
// Receiving

OSStatus MIDIServer::received(MIDIEndpointRef source, const MIDIPacketList* list)
{
    const std::optional<size_t> size = MeasurePacketList(list);
    if (!size)
        return kMIDIInvalidPacketList;
    bool live = false;
    {
        // Not the setup lock: the setup thread holds that while it writes the file,
        // and real-time threads must not wait for it.
        std::lock_guard<std::mutex> lock(liveSourcesMutex_);
        live = std::binary_search(liveSources_.begin(), liveSources_.end(), source);
    }
    // The setup may have changed since the copy was searched. If it now says the source is live,
    // the list is accepted after all.
    if (!live) {
        // A refusal: its reason needs the setup.
        std::lock_guard<std::mutex> lock(setupMutex_);
        if (const OSStatus status = checkEndpointLocked(source, ObjectKind::Source); status != noErr)
            return status;
        if (!isLiveLocked(source))
            return kMIDINotPermitted;
    }
    if (list->numPackets == 0)
        return noErr;
    return receiveQueue_.push(source, list, *size) ? noErr : kMIDIMessageSendErr;
}

// Must run after a change to the model or to drivers_ that can affect which sources are live. The
// list is built and sorted before liveSourcesMutex_ is taken, so receiving threads wait only for
// the swap. received() needs the order for its binary search.
void MIDIServer::refreshLiveSourcesLocked()
{
    std::vector<MIDIEndpointRef> live;
    for (MIDIEndpointRef source : model_.onlineEndpoints(ObjectKind::Source)) {
        if (driverOfEndpointLocked(source) != nullptr)
            live.push_back(source);
    }
    std::sort(live.begin(), live.end());
    std::lock_guard<std::mutex> lock(liveSourcesMutex_);
    liveSources_.swap(live);
}

void MIDIServer::deliveryLoop()
{
    struct Target {
        MIDIPortRef port;
        MIDIReadProc readProc;
        void* readRefCon;
    };
    // Sized once, so delivering never allocates.
    std::vector<uint32_t> storage(kMaxPacketListBytes / sizeof(uint32_t) + 1);
    std::vector<Target> targets;
    targets.reserve(64);
    MIDIEndpointRef source = 0;
    // pop returns false once the queue has been stopped, which ends the thread so that stopAll can
    // join it.
    while (receiveQueue_.pop(source, storage)) {
        targets.clear();
        {
            std::lock_guard<std::mutex> lock(setupMutex_);
            for (const auto& [ref, port] : ports_) {
                if (port->input && port->connections.count(source) != 0)
                    targets.push_back(Target{ref, port->readProc, port->refCon});
            }
        }
        const auto* list = reinterpret_cast<const MIDIPacketList*>(storage.data());
        for (const Target& target : targets) {
            void* connRefCon = nullptr;
            {
                // The targets are a snapshot, and an earlier read proc or another thread may have
                // removed the port or connection since. Looking it up and setting deliveringPort_
                // under one lock leaves disposePort two cases: it erased the port first and the
                // call is skipped, or it sees deliveringPort_ and waits.
                std::lock_guard<std::mutex> lock(setupMutex_);
                auto port = ports_.find(target.port);
                if (port == ports_.end())
                    continue;
                auto connection = port->second->connections.find(source);
                if (connection == port->second->connections.end())
                    continue;
                connRefCon = connection->second;
                deliveringPort_ = target.port;
            }
            target.readProc(list, target.readRefCon, connRefCon);
            {
                // Cleared under the mutex that waitForDeliveryToLeave waits with, so the wake-up
                // cannot be missed.
                std::lock_guard<std::mutex> lock(setupMutex_);
                deliveringPort_ = 0;
            }
            deliveryLeft_.notify_all();
        }
    }
}

// ---------------------------------------------------------------------------
// Sending

OSStatus MIDIServer::checkEndpointLocked(MIDIEndpointRef ref, ObjectKind kind) const
{
    const SetupObject* endpoint = model_.find(ref);
    if (endpoint == nullptr)
        return kMIDIObjectNotFound;
    if (endpoint->kind != kind || endpoint->external)
        return kMIDIWrongEndpointType;
    return noErr;
}

// The reference must already have passed checkEndpointLocked, because the lookups here are not
// tested for null.
bool MIDIServer::isLiveLocked(MIDIEndpointRef ref) const
{
    const SetupObject* device = model_.deviceOf(*model_.find(ref));
    return device->inSetup && model_.isOnline(*device) && driverOfEndpointLocked(ref) != nullptr;
}

OSStatus MIDIServer::checkDestinationLocked(MIDIEndpointRef destination) const
{
    if (const OSStatus status = checkEndpointLocked(destination, ObjectKind::Destination); status != noErr)
        return status;
    return isLiveLocked(destination) ? noErr : kMIDINoConnection;
}

// Moves a time stamp forward by the destination's advance time, given in microseconds. With stamp
// 5000000 and an advance of 2000, the due time is 5000000 - 2000000 = 3000000. A result that has
// already passed becomes 0, as does an advance larger than the stamp, which would otherwise wrap
// around.
MIDITimeStamp MIDIServer::dueTimeLocked(MIDIEndpointRef destination, MIDITimeStamp timeStamp) const
{
    if (timeStamp == 0)
        return 0;
    PropertyValue advance;
    uint64_t advanceNs = 0;
    if (model_.getProperty(destination, KeyOf(kMIDIPropertyAdvanceScheduleTimeMuSec), &advance) == noErr) {
        if (const int32_t* microseconds = std::get_if<int32_t>(&advance); microseconds != nullptr && *microseconds > 0)
            advanceNs = static_cast<uint64_t>(*microseconds) * 1000;
    }
    const MIDITimeStamp due = timeStamp > advanceNs ? timeStamp - advanceNs : 0;
    return due <= AudioGetCurrentHostTime() ? 0 : due;
}

// The checks all come before the first enqueue, so a refused list is never sent in part. The lock
// is held to the end, which keeps another sender's items from landing between the groups of this
// list.
OSStatus MIDIServer::send(MIDIPortRef portRef, MIDIEndpointRef destination, const MIDIPacketList* list)
{
    const std::optional<size_t> size = MeasurePacketList(list);
    std::lock_guard<std::mutex> lock(setupMutex_);
    auto port = ports_.find(portRef);
    if (port == ports_.end() || port->second->input)
        return kMIDIInvalidPort;
    if (const OSStatus status = checkDestinationLocked(destination); status != noErr)
        return status;
    if (!size)
        return kMIDIInvalidPacketList;
    // Consecutive packets with one time stamp travel together; each group is copied
    // packet by packet, so the driver sees the packets exactly as they were packed.
    const MIDIPacket* packet = list->packet;
    UInt32 index = 0;
    // Stamps 0, 0, 500, 500, 0 give three items of 2, 2 and 1 packets: only neighbours are
    // grouped, so the order of the list is kept.
    while (index < list->numPackets) {
        const MIDITimeStamp stamp = packet->timeStamp;
        const MIDIPacket* first = packet;
        UInt32 count = 0;
        size_t bytes = kMIDIPacketListHeaderSize;
        for (const MIDIPacket* scan = first; index + count < list->numPackets && scan->timeStamp == stamp;
             scan = MIDIPacketNext(scan)) {
            // The 3 extra bytes cover the most padding a packet can need to reach a 4-byte
            // boundary.
            bytes += kMIDIPacketHeaderSize + scan->length + 3;
            ++count;
        }
        OutputItem item;
        item.kind = OutputItem::Kind::Packets;
        item.destination = destination;
        item.dueTime = dueTimeLocked(destination, stamp);
        // The division rounds down, so one more word covers the remainder: 30 bytes give 7 + 1
        // words, or 32 bytes.
        item.listStorage.resize(bytes / sizeof(uint32_t) + 1);
        auto* copy = reinterpret_cast<MIDIPacketList*>(item.listStorage.data());
        MIDIPacket* cursor = MIDIPacketListInit(copy);
        for (UInt32 i = 0; i < count; ++i) {
            cursor = MIDIPacketListAdd(copy, item.listStorage.size() * sizeof(uint32_t), cursor, packet->timeStamp,
                                       packet->length, packet->data);
            packet = MIDIPacketNext(packet);
        }
        index += count;
        output_->enqueue(std::move(item));
    }
    return noErr;
}

OSStatus MIDIServer::sendSysex(MIDISysexSendRequest* request)
{
    if (request == nullptr || request->data == nullptr || request->bytesToSend == 0 ||
        request->completionProc == nullptr)
        return kMIDIInvalidPacketList;
    std::lock_guard<std::mutex> lock(setupMutex_);
    if (const OSStatus status = checkDestinationLocked(request->destination); status != noErr)
        return status;
    // Set before the enqueue, since the output thread may complete the request at once. Only the
    // pointer is queued, so the request and its data must stay valid until completionProc is
    // called. A refused request is not queued and gets no such call.
    request->complete = 0;
    OutputItem item;
    item.kind = OutputItem::Kind::SysEx;
    item.destination = request->destination;
    item.request = request;
    output_->enqueue(std::move(item));
    return noErr;
}

OSStatus MIDIServer::flush(MIDIEndpointRef destination)
{
    std::lock_guard<std::mutex> lock(setupMutex_);
    if (destination != 0) {
        if (const OSStatus status = checkEndpointLocked(destination, ObjectKind::Destination); status != noErr)
            return status;
    }
    // Dropping and queueing happen under one hold of setupMutex_, which send() also needs, so no
    // new packet slips in ahead of the flush. Destination 0 means every driver.
    output_->dropPackets(destination);
    OutputItem item;
    item.kind = OutputItem::Kind::Flush;
    item.destination = destination;
    output_->enqueue(std::move(item));
    return noErr;
}

namespace {

// Counts one output call into a driver, unless it is being halted.
class OutputCall {
public:
    // Adds to outputCallsBegun here and to outputCallsEnded in the destructor, so a difference
    // between the two means a call is still in progress. If the driver no longer accepts output,
    // the record is let go: driver() returns null and the destructor counts nothing.
    explicit OutputCall(std::shared_ptr<DriverRecord> record) : record_(std::move(record))
    {
        if (record_ == nullptr)
            return;
        std::lock_guard<std::mutex> lock(record_->outputMutex);
        if (record_->acceptingOutput)
            ++record_->outputCallsBegun;
        else
            record_.reset();
    }
    ~OutputCall()
    {
        if (record_ == nullptr)
            return;
        {
            std::lock_guard<std::mutex> lock(record_->outputMutex);
            ++record_->outputCallsEnded;
        }
        record_->outputIdle.notify_all();
    }
    OutputCall(const OutputCall&) = delete;
    OutputCall& operator=(const OutputCall&) = delete;

    MIDIDriverRef driver() const { return record_ != nullptr ? record_->driver : nullptr; }

private:
    std::shared_ptr<DriverRecord> record_;
};

// Splits the data because a packet's length field has 16 bits. For 100000 bytes, (100000 + 65534)
// / 65535 gives 2 packets, of 65535 and 34465 bytes. The storage is sized as if each packet were
// full, and the time stamp 0 means now.
std::vector<uint32_t> SysExPacketList(const Byte* data, size_t count)
{
    constexpr size_t kMaxPacketBytes = 0xFFFF;
    const size_t packets = (count + kMaxPacketBytes - 1) / kMaxPacketBytes;
    const size_t bytes = kMIDIPacketListHeaderSize + packets * (kMIDIPacketHeaderSize + kMaxPacketBytes + 3);
    std::vector<uint32_t> storage(bytes / sizeof(uint32_t) + 1);
    auto* list = reinterpret_cast<MIDIPacketList*>(storage.data());
    MIDIPacket* cursor = MIDIPacketListInit(list);
    for (size_t offset = 0; offset < count; offset += kMaxPacketBytes) {
        cursor = MIDIPacketListAdd(list, storage.size() * sizeof(uint32_t), cursor, 0,
                                   std::min(kMaxPacketBytes, count - offset), data + offset);
    }
    return storage;
}

} // namespace

void MIDIServer::deliverOutput(OutputItem& item, bool abandoned)
{
    std::optional<OutputCall> call;
    void* refCon1 = nullptr;
    void* refCon2 = nullptr;
    std::vector<std::shared_ptr<DriverRecord>> everyDriver;
    if (!abandoned) {
        std::lock_guard<std::mutex> lock(setupMutex_);
        // The destination is checked again, as it may have gone offline since the item was queued.
        // A flush still goes through to an offline device while its driver runs. For destination 0
        // the records are only copied, so the drivers can be called without the lock.
        if (item.destination == 0) {
            for (const auto& [identity, driver] : drivers_)
                everyDriver.push_back(driver);
        } else if (checkDestinationLocked(item.destination) == noErr ||
                   (item.kind == OutputItem::Kind::Flush && driverOfEndpointLocked(item.destination) != nullptr)) {
            // Counted before the refCons are read: a driver that changes them then
            // waits for this call (setRefCons), so it never sees refCons it took back.
            call.emplace(driverOfEndpointLocked(item.destination));
            const SetupObject* endpoint = model_.find(item.destination);
            refCon1 = endpoint->refCon1;
            refCon2 = endpoint->refCon2;
        }
    }
    const MIDIDriverRef driver = call ? call->driver() : nullptr;
    switch (item.kind) {
    case OutputItem::Kind::Packets:
        if (driver != nullptr) {
            const auto* list = reinterpret_cast<const MIDIPacketList*>(item.listStorage.data());
            (*driver)->Send(driver, list, refCon1, refCon2);
        }
        break;
    case OutputItem::Kind::SysEx: {
        MIDISysexSendRequest* request = item.request;
        if (driver != nullptr) {
            const std::vector<uint32_t> storage = SysExPacketList(request->data, request->bytesToSend);
            const auto* list = reinterpret_cast<const MIDIPacketList*>(storage.data());
            (*driver)->Send(driver, list, refCon1, refCon2);
            // Moved on only after a real send. A 300-byte request that was sent ends with
            // bytesToSend 0; an abandoned one is also completed, but still shows 300.
            request->data += request->bytesToSend;
            request->bytesToSend = 0;
        }
        // Ends the counted call before the client's code runs, so a thread waiting for this
        // driver's output calls does not wait for the completion proc too.
        call.reset();
        request->complete = 1;
        // Thread: the output thread. The request may be freed inside; it is not
        // touched afterwards.
        request->completionProc(request);
        break;
    }
    case OutputItem::Kind::Flush:
        if (item.destination == 0) {
            for (const auto& record : everyDriver) {
                OutputCall each(record);
                if (each.driver() != nullptr)
                    (*each.driver())->Flush(each.driver(), 0, nullptr, nullptr);
            }
        } else if (driver != nullptr) {
            (*driver)->Flush(driver, item.destination, refCon1, refCon2);
        }
        break;
    }
}

// deliverOutput counts its call and reads the refCons under setupMutex_. A call that read the old
// values has therefore begun before they are replaced here, and the wait covers it; a later call
// reads the new ones. The wait runs after the lock is released.
OSStatus MIDIServer::setRefCons(MIDIEndpointRef endpoint, void* refCon1, void* refCon2)
{
    std::shared_ptr<DriverRecord> driver;
    {
        std::lock_guard<std::mutex> lock(setupMutex_);
        SetupObject* object = model_.find(endpoint);
        if (object == nullptr)
            return kMIDIObjectNotFound;
        if (object->kind != ObjectKind::Source && object->kind != ObjectKind::Destination)
            return kMIDIWrongEndpointType;
        object->refCon1 = refCon1;
        object->refCon2 = refCon2;
        driver = driverOfEndpointLocked(endpoint);
    }
    // A Send or Flush may be on its way to the driver with the old refCons; once this
    // returns the driver may free what they pointed to. A call made from inside Send
    // or Flush cannot wait for itself.
    if (driver != nullptr && !output_->isOutputThread())
        WaitForOutputCallsInProgress(*driver);
    return noErr;
}

} // namespace MIDIServices
