/*
 * Emulates the device end of a USB link to one or two rack units: output frames are split into
 * bytes per cable, and what the units and sync boxes answer is packed into input frames.
 * ReceiveFrame hands each run to DeliverLocked, which sends cable 0 to the units as control data
 * and the other cables to MIDI ports. Answers wait in fInput, one queue per cable, until SendFrame
 * finds them ready. fMutex guards all of this; methods ending in Locked expect it held, and
 * callbacks run under it, so they must not call back into the link.
 */
#include "RackUsbLink.h"

#include "HardwareDescription.h"
#include "HostTime.h"
#include "RackProtocol.h"
#include "ZervIdentifiers.h"

#include <algorithm>

namespace hardware {

using namespace rack;

namespace {

// Neither this value nor the filler can reach a cable as data: ReceiveFrame consumes both, except
// directly after a select, where any value is taken as the cable number.
constexpr uint8_t kCableSelect = 0xF5;
constexpr uint8_t kFiller = 0xFF;
constexpr uint8_t kSecondBox = 8;
constexpr size_t kIdentityReplySecondUnit = 15;
constexpr int32_t kPortsPerBox = 8;

// The length test comes first so that the id comparison, which starts after the F0, stays inside
// the message.
bool IsMakersMessage(const std::vector<uint8_t>& message)
{
    return message.size() > kHeaderSize &&
           std::equal(std::begin(zerv::kZervSysExID), std::end(zerv::kZervSysExID), message.begin() + 1);
}

bool IsBoxAddressed(const std::vector<uint8_t>& message)
{
    return IsMakersMessage(message) && (message[kFamilyOffset] == static_cast<uint8_t>(Family::kCables) ||
                                        message[kFamilyOffset] == static_cast<uint8_t>(Family::kSetups));
}

// Byte 2 holds the device ID, which varies, so it is not compared.
bool IsIdentityReply(const RackPacket& packet)
{
    return packet.size() == universal::kIdentityReplySize && packet[1] == universal::kNonRealTime &&
           packet[3] == universal::kGeneralInformation && packet[4] == universal::kIdentityReply;
}

} // namespace

RackLinkUnit RackLinkUnit::Modern(RackUnitType type, const RackUnitIdentity& identity)
{
    RackLinkUnit unit;
    unit.kind = Kind::kModern;
    unit.modernType = type;
    unit.identity = identity;
    return unit;
}

RackLinkUnit RackLinkUnit::Legacy(LegacyRackType type)
{
    RackLinkUnit unit;
    unit.kind = Kind::kLegacy;
    unit.legacyType = type;
    return unit;
}

// One unit of the link. A modern unit networked behind ports 9-16 answers for box 8
// of the box-addressed families and says in its identity reply that it is the second
// unit; the link stands for that setting of the unit, which the model leaves out.
class RackUsbLink::Box {
public:
    // A legacy unit is told its box number and answers for it itself; a modern one is not, so
    // ReceiveControl translates for it.
    Box(const RackLinkUnit& unit, size_t position) : fSecond(position == 1)
    {
        if (unit.kind == RackLinkUnit::Kind::kModern)
            modern.emplace(unit.modernType, unit.identity);
        else
            legacy.emplace(unit.legacyType, fSecond ? kSecondBox : 0);
    }

    // The second modern unit needs whole messages, because the box byte must be seen before
    // anything is passed on; fAssembler keeps a message that is split between calls. A message for
    // box 8 reaches the unit as box 0, and its box-addressed replies go back as box 8. Messages
    // for other boxes are dropped, and those without a box address pass unchanged.
    std::vector<RackPacket> ReceiveControl(const uint8_t* bytes, size_t length)
    {
        if (legacy)
            return legacy->receiveControl(bytes, length);
        if (!fSecond)
            return modern->receiveControl(bytes, length);
        std::vector<RackPacket> replies;
        fAssembler.feed(bytes, length, [&](const std::vector<uint8_t>& message) {
            std::vector<uint8_t> forUnit = message;
            if (IsBoxAddressed(message)) {
                if (message[kBoxOffset] != kSecondBox)
                    return;
                forUnit[kBoxOffset] = 0;
            }
            for (RackPacket& reply : modern->receiveControl(forUnit.data(), forUnit.size())) {
                if (IsIdentityReply(reply))
                    reply[kIdentityReplySecondUnit] |= universal::kSecondUnitBit;
                else if (IsBoxAddressed(reply))
                    reply[kBoxOffset] = kSecondBox;
                replies.push_back(std::move(reply));
            }
        });
        return replies;
    }

    std::vector<RackPacket> Tick(uint64_t nowNs) { return modern ? modern->tick(nowNs) : std::vector<RackPacket>{}; }

    void ReceivePort(int32_t port, const uint8_t* bytes, size_t length)
    {
        if (modern)
            modern->receiveMidiPort(port, bytes, length);
        else
            legacy->receiveMidiPort(port, bytes, length);
    }

    std::string ModelName() const
    {
        return modern ? RackModelName(modern->type()) : "MIDI Brasca " + std::to_string(static_cast<int>(legacy->type()));
    }

    // The constructor fills exactly one of the two, so the methods test one and take the other for
    // granted.
    std::optional<RackUnit> modern;
    std::optional<LegacyRackUnit> legacy;

private:
    const bool fSecond;
    SysExAssembler fAssembler;
};

RackUsbLink::RackUsbLink(const RackUsbLinkSettings& settings)
    : fFrameBytes(settings.outputFrameBytes), fPaced(settings.paced), fMemoryChanged(settings.memoryChanged),
      fControlPacer(settings.paced), fDin(settings.paced)
{
    // A position of kind kNone leaves its pointer null, which is why fBoxes is tested before each
    // use.
    const RackLinkUnit* units[2] = {&settings.ports1To8, &settings.ports9To16};
    for (size_t position = 0; position < 2; ++position) {
        if (units[position]->kind != RackLinkUnit::Kind::kNone)
            fBoxes[position] = std::make_unique<Box>(*units[position], position);
    }
}

// Defined here because destroying the boxes needs the complete Box type, which only this file has.
RackUsbLink::~RackUsbLink() = default;

std::string RackUsbLink::ModelName() const
{
    std::lock_guard<std::mutex> lock(fMutex);
    for (const auto& box : fBoxes) {
        if (box)
            return box->ModelName();
    }
    return "MIDI Brasca";
}

uint8_t RackUsbLink::OutputFrameBytes(uint32_t pipe) const
{
    return pipe == 0 ? fFrameBytes : 0;
}

// A frame ends with a running counter and the low byte of the frame number; what precedes them is
// cable data. fCable and fExpectingCable outlive the call, so a run may continue in the next frame
// without a new select, and a select may be the last data byte of one frame with its number first
// in the next.
void RackUsbLink::ReceiveFrame(uint32_t pipe, uint64_t frame, uint64_t frameStartNs, const uint8_t* bytes,
                               size_t length)
{
    const uint64_t now = frameStartNs;
    std::lock_guard<std::mutex> lock(fMutex);
    ++fHealth.frames;
    if (pipe != 0 || length != fFrameBytes || length < 3) {
        ++fHealth.malformedFrames;
        return;
    }
    const uint8_t counter = bytes[length - 2];
    // The cast makes 0 the successor of 255. The received value is then adopted, so one loss is
    // counted as one gap, however many frames it took.
    if (fLastCounter && counter != static_cast<uint8_t>(*fLastCounter + 1))
        ++fHealth.counterGaps;
    fLastCounter = counter;
    if (bytes[length - 1] != static_cast<uint8_t>(frame))
        ++fHealth.frameByteMismatches;
    // Bytes of one cable in a row go to it together.
    std::vector<uint8_t> run;
    std::vector<size_t> positions;
    for (size_t i = 0; i + 2 < length; ++i) {
        const uint8_t byte = bytes[i];
        // Tested before the byte's value, so the cable number is never mistaken for a select or
        // filler. The run gathered so far belongs to the old cable and must go out before fCable
        // changes: F5 03 90 3C 64 F5 04 delivers 90 3C 64 to cable 3.
        if (fExpectingCable) {
            fExpectingCable = false;
            DeliverLocked(fCable, run, positions, frame, now);
            run.clear();
            positions.clear();
            fCable = byte;
        } else if (byte == kCableSelect) {
            fExpectingCable = true;
        } else if (byte != kFiller) {
            run.push_back(byte);
            positions.push_back(i);
        }
    }
    DeliverLocked(fCable, run, positions, frame, now);
}

// Each byte is first charged to the ports it loads and captured if wanted; then the whole run is
// delivered at once. The charge feeds only the health figures and the capture, and does not delay
// the delivery.
void RackUsbLink::DeliverLocked(int32_t cable, const std::vector<uint8_t>& bytes,
                                const std::vector<size_t>& positions, uint64_t frame, uint64_t nowNs)
{
    if (bytes.empty())
        return;
    for (size_t k = 0; k < bytes.size(); ++k) {
        const uint8_t byte = bytes[k];
        uint64_t leaves = 0;
        if (cable == 0) {
            // Control bytes load every port. Counting down makes port 1 the last, so its time is
            // the one captured; the two loads after the loop leave it alone.
            for (int32_t port = zerv::kLastMidiPortNumber; port >= 1; --port)
                leaves = LoadPortLocked(port, nowNs);
            LoadPortLocked(zerv::kNetworkPortNumber, nowNs);
            LoadPortLocked(zerv::kAdatPortNumber, nowNs);
        } else if (cable < kCables) {
            leaves = LoadPortLocked(cable, nowNs);
        }
        if (fCapturing)
            fCapture.push_back(WireByte{cable, byte, frame, positions[k], nowNs, leaves});
    }
    if (cable == 0) {
        fHealth.controlBytes += bytes.size();
        // Both units see all control bytes, and each picks out what is addressed to it.
        for (auto& box : fBoxes) {
            if (box)
                QueueRepliesLocked(box->ReceiveControl(bytes.data(), bytes.size()), nowNs);
        }
        // The image is handed over after every control run, changed or not; comparing is left to
        // the receiver, as RackUnitMemoryStore::noteImage does.
        if (fMemoryChanged && fBoxes[0] && fBoxes[0]->modern)
            fMemoryChanged(fBoxes[0]->modern->memory().image());
    } else if (RackUnit* unit = cable >= 1 && cable <= zerv::kLastMidiPortNumber ? RoutedUnitLocked() : nullptr;
               unit != nullptr && (cable <= kPortsPerBox || !fBoxes[1])) {
        // A modern first unit routes by its active setup. It also takes the cables above 8, as
        // long as no second unit is there to own them.
        RouteFromComputerLocked(*unit, cable, bytes, nowNs);
    } else if (cable >= 1 && cable <= zerv::kLastMidiPortNumber) {
        // Ports are numbered from 1 within each unit: with a second unit present, cable 10 becomes
        // its port 2.
        const size_t position = cable > kPortsPerBox && fBoxes[1] ? 1 : 0;
        const int32_t local = position == 1 ? cable - kPortsPerBox : cable;
        if (fBoxes[position])
            fBoxes[position]->ReceivePort(local, bytes.data(), bytes.size());
    }
}

// Models a jack's buffer by the time its last accepted byte will have left. With T as
// kNanosPerByte, a jack free at now + 3T holds three bytes, and the new one leaves at now + 4T. A
// byte partly sent is rounded away. A full buffer refuses the byte, leaves freeAtNs alone and
// returns 0, which the capture shows as no leaving time.
uint64_t RackUsbLink::LoadPortLocked(int32_t port, uint64_t nowNs)
{
    Port& jack = fPorts[port];
    const uint64_t start = std::max(jack.freeAtNs, nowNs);
    const size_t buffered = static_cast<size_t>((start - nowNs) / MidiWirePacer::kNanosPerByte);
    fHealth.mostBufferedBytes = std::max(fHealth.mostBufferedBytes, buffered + 1);
    if (buffered >= kPortBufferBytes) {
        ++fHealth.portOverflows;
        return 0;
    }
    jack.freeAtNs = start + MidiWirePacer::kNanosPerByte;
    return jack.freeAtNs;
}

// Only the first position is considered: a modern unit in the second never routes and cannot have
// sync boxes plugged in.
RackUnit* RackUsbLink::RoutedUnitLocked()
{
    return fBoxes[0] && fBoxes[0]->modern ? &*fBoxes[0]->modern : nullptr;
}

void RackUsbLink::RouteFromComputerLocked(RackUnit& unit, int32_t cable, const std::vector<uint8_t>& bytes,
                                          uint64_t nowNs)
{
    if (!unit.isOnline())
        return;
    // Bytes for a plugged port wait in fToBoxes until their due time, when RunBoxesLocked delivers
    // them; those for an empty port reach the unit at once.
    for (RackDinPorts::Delivery& delivery :
         fDin.fromComputer(unit.memory().active(), cable, bytes.data(), bytes.size(), nowNs)) {
        // A port with nothing plugged in keeps what left its jack, for tests.
        if (fDin.box(delivery.port) == nullptr)
            unit.receiveMidiPort(delivery.port, delivery.bytes.data(), delivery.bytes.size());
        else
            fToBoxes.emplace(delivery.dueNs, std::move(delivery));
    }
}

void RackUsbLink::QueueFromBoxLocked(RackUnit& unit, int32_t port, const std::vector<SyncBoxPacket>& packets,
                                     uint64_t nowNs)
{
    for (const RackDinPorts::Delivery& delivery : fDin.toComputer(unit.memory().active(), port, packets, nowNs)) {
        // There is no input queue for such a port, so its bytes are counted as dropped instead of
        // indexing past fInput.
        if (delivery.port >= kInputCables) {
            fHealth.droppedInput += delivery.bytes.size();
            continue;
        }
        for (uint8_t byte : delivery.bytes)
            fInput[delivery.port].push_back(InputByte{byte, delivery.dueNs});
    }
}

// Deliveries that are due go first, in order of time, and the boxes are ticked afterwards, so a
// tick sees the input that preceded it.
void RackUsbLink::RunBoxesLocked(uint64_t nowNs)
{
    RackUnit* unit = RoutedUnitLocked();
    if (unit == nullptr)
        return;
    while (!fToBoxes.empty() && fToBoxes.begin()->first <= nowNs) {
        // Removed before the checks, so a delivery whose box is gone or whose unit is offline is
        // discarded, not tried again.
        const RackDinPorts::Delivery delivery = std::move(fToBoxes.begin()->second);
        fToBoxes.erase(fToBoxes.begin());
        SyncBox* box = fDin.box(delivery.port);
        if (box == nullptr || !unit->isOnline())
            continue;
        QueueFromBoxLocked(*unit, delivery.port, box->receive(delivery.bytes.data(), delivery.bytes.size(), nowNs),
                           nowNs);
        const auto memoryChanged = fBoxMemoryChanged.find(delivery.port);
        // PlugSyncBox may have stored an empty callback, and calling that would throw.
        if (box->takeMemoryChanged() && memoryChanged != fBoxMemoryChanged.end() && memoryChanged->second)
            memoryChanged->second(box->memory().image());
    }
    if (!fPaced || !unit->isOnline())
        return;
    for (int32_t port : fDin.boxPorts())
        QueueFromBoxLocked(*unit, port, fDin.box(port)->tick(nowNs), nowNs);
}

void RackUsbLink::QueueRepliesLocked(std::vector<RackPacket> replies, uint64_t nowNs)
{
    for (const RackPacket& reply : replies) {
        // All bytes of a reply share one ready time. Both units go through the same pacer, as they
        // share cable 0.
        const uint64_t ready = fControlPacer.schedule(nowNs, reply.size());
        for (uint8_t byte : reply)
            fInput[0].push_back(InputByte{byte, ready});
    }
}

// Builds one input frame: the low byte of the frame number, then data with selects where the cable
// changes. Returns 0 when there is no data, so a frame number is never sent alone.
size_t RackUsbLink::SendFrame(uint32_t pipe, uint64_t frame, uint64_t frameStartNs, uint8_t* buffer,
                              size_t capacity)
{
    if (pipe != 0 || capacity < 2)
        return 0;
    const uint64_t now = frameStartNs;
    std::lock_guard<std::mutex> lock(fMutex);
    if (fPaced) {
        for (auto& box : fBoxes) {
            if (box)
                QueueRepliesLocked(box->Tick(now), now);
        }
    }
    // Run before the queues are drained, so that answers already due can still leave in this
    // frame.
    RunBoxesLocked(now);
    size_t length = 0;
    buffer[length++] = static_cast<uint8_t>(frame);
    for (;;) {
        // The byte that arrived first goes first; the current cable wins a tie, which
        // spares a select.
        int32_t cable = -1;
        // Only the front of each queue is looked at, so a later byte never overtakes an earlier
        // one of its cable. With cable 2 ready at 100 and cable 5 at 90, 5 goes first; with both
        // at 100, the current cable wins, or else the lower number.
        for (int32_t candidate = 0; candidate < kInputCables; ++candidate) {
            const auto& queue = fInput[candidate];
            if (queue.empty() || queue.front().readyNs > now)
                continue;
            if (cable < 0 || queue.front().readyNs < fInput[cable].front().readyNs ||
                (queue.front().readyNs == fInput[cable].front().readyNs && candidate == fInputCable))
                cable = candidate;
        }
        if (cable < 0)
            break;
        // A select takes two bytes before the byte it selects for.
        const bool select = cable != fInputCable;
        // At length 62 of 64 a select and its byte would need 65, so the frame ends and the byte
        // stays queued. fInputCable changes only once the select is written, and holds into the
        // next frame.
        if (length + (select ? 3 : 1) > capacity)
            break;
        if (select) {
            buffer[length++] = kCableSelect;
            buffer[length++] = static_cast<uint8_t>(cable);
            fInputCable = static_cast<uint8_t>(cable);
        }
        buffer[length++] = fInput[cable].front().byte;
        fInput[cable].pop_front();
    }
    return length > 1 ? length : 0;
}

// The store takes its own lock inside this one, and a notice about a damaged file is given while
// fMutex is held.
void RackUsbLink::LoadMemory(RackUnitMemoryStore& store, size_t unit)
{
    std::lock_guard<std::mutex> lock(fMutex);
    if (fBoxes[0] && fBoxes[0]->modern)
        store.load(unit, fBoxes[0]->modern->memory());
}

// Nothing happens, and nothing is reported, when the position is out of range, empty or holds a
// legacy unit. The action runs under the lock.
void RackUsbLink::WithUnit(size_t position, const std::function<void(RackUnit&)>& action)
{
    std::lock_guard<std::mutex> lock(fMutex);
    if (position < 2 && fBoxes[position] && fBoxes[position]->modern)
        action(*fBoxes[position]->modern);
}

void RackUsbLink::WithLegacyUnit(size_t position, const std::function<void(LegacyRackUnit&)>& action)
{
    std::lock_guard<std::mutex> lock(fMutex);
    if (position < 2 && fBoxes[position] && fBoxes[position]->legacy)
        action(*fBoxes[position]->legacy);
}

// The caller gives up the box even when the answer is false. The callback is stored only after the
// plug succeeds, so a refusal leaves the port's earlier one in place.
bool RackUsbLink::PlugSyncBox(int32_t port, std::unique_ptr<SyncBox> box,
                              std::function<void(std::vector<uint8_t>)> memoryChanged)
{
    std::lock_guard<std::mutex> lock(fMutex);
    if (RoutedUnitLocked() == nullptr || !fDin.plug(port, std::move(box)))
        return false;
    fBoxMemoryChanged[port] = std::move(memoryChanged);
    return true;
}

void RackUsbLink::WithSyncBox(int32_t port, const std::function<void(SyncBox&)>& action)
{
    std::lock_guard<std::mutex> lock(fMutex);
    if (SyncBox* box = fDin.box(port))
        action(*box);
}

void RackUsbLink::InjectPortInput(int32_t port, const std::vector<uint8_t>& bytes, uint64_t firstByteStartNs,
                                  uint64_t spacingNs)
{
    std::lock_guard<std::mutex> lock(fMutex);
    // Queue 0 belongs to the units' control replies, so port 0 is refused as well.
    if (port < 1 || port >= kInputCables) {
        fHealth.droppedInput += bytes.size();
        return;
    }
    uint64_t arrived = firstByteStartNs;
    for (uint8_t byte : bytes) {
        // A byte counts as arrived at the end of its time on the wire: with a start of 1000 and a
        // spacing of 320, the first two are ready at 1320 and 1640.
        arrived += spacingNs;
        fInput[port].push_back(InputByte{byte, arrived});
    }
}

void RackUsbLink::StartCapture()
{
    std::lock_guard<std::mutex> lock(fMutex);
    fCapture.clear();
    fCapturing = true;
}

// Capturing goes on after the take, so repeated calls return consecutive pieces with nothing lost
// between them.
std::vector<RackUsbLink::WireByte> RackUsbLink::TakeCapture()
{
    std::lock_guard<std::mutex> lock(fMutex);
    std::vector<WireByte> taken;
    taken.swap(fCapture);
    return taken;
}

// Bytes not yet taken are thrown away, so call TakeCapture first to keep them.
void RackUsbLink::StopCapture()
{
    std::lock_guard<std::mutex> lock(fMutex);
    fCapturing = false;
    fCapture.clear();
}

RackUsbLink::Health RackUsbLink::GetHealth() const
{
    std::lock_guard<std::mutex> lock(fMutex);
    return fHealth;
}

} // namespace hardware
