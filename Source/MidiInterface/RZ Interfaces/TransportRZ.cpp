/*
 * Turns transport, record, locate and track requests into MIDI Machine Control messages and turns
 * the answers into announcements for listeners. Commands to the unit go through SendMMC, those to
 * a single tape machine through SendAdat, which looks up the machine's id. The machine list
 * follows the count in the global parameters and holds the record enables and offsets by machine
 * index, so it must be rebuilt before new machines can be addressed. Reads return nothing
 * directly: the answer arrives later in HandleUnknownMessage. On device types other than Rack3,
 * play and stop go to the SMPTE engine instead.
 */
#include "TransportRZ.h"

#include "Log.h"

#include <array>
#include <vector>

namespace {

// MMC commands (body of F0 7F id 06 ... F7).
constexpr uint8_t kMMCStop = 0x01;
constexpr uint8_t kMMCDeferredPlay = 0x03;
constexpr uint8_t kMMCRecordStrobe = 0x06;
constexpr uint8_t kMMCRecordExit = 0x07;
constexpr uint8_t kMMCRecordPause = 0x08;
constexpr uint8_t kMMCPause = 0x09;
// Write, read and locate are followed by a count byte and then their data; 42 01 01, for example,
// reads the single field 01.
constexpr uint8_t kMMCWrite = 0x40;
constexpr uint8_t kMMCRead = 0x42;
constexpr uint8_t kMMCLocate = 0x44;
// Fields.
constexpr uint8_t kFieldSelectedTimeCode = 0x01;
constexpr uint8_t kFieldRequestedOffset = 0x03;
// The eight registers 08-0F hold locate points 0-7.
constexpr uint8_t kFieldFirstRegister = 0x08;
constexpr uint8_t kFieldLastRegister = 0x0F;
constexpr uint8_t kFieldRecordMode = 0x4C;
constexpr uint8_t kFieldTrackRecordReady = 0x4F;
// The response field that reports an error.
constexpr uint8_t kResponseError = 0x42;
// Record modes of the 4C field.
constexpr uint8_t kMMCRecordModeOff = 0x00;
constexpr uint8_t kMMCRecordModeRecord = 0x01;
constexpr uint8_t kMMCRecordModeRehearse = 0x04;

constexpr uint8_t kUniversalRealTime = 0x7F;
constexpr uint8_t kAllCallID = 0x7F;
constexpr uint8_t kMMCCommand = 0x06;
constexpr uint8_t kMMCResponse = 0x07;
// The highest id of one device; 7F calls all of them.
constexpr uint8_t kHighestDeviceID = 0x7E;
// Lies above kHighestDeviceID, so SendAdat drops a message for a machine that is not in the list.
constexpr uint8_t kNoMachineID = 255;
constexpr uint32_t kLocatePointCount = 8;
constexpr uint8_t kLastTrack = 7;

// F0 7F id 07 field d1-d4 F7 counts 10 bytes; F0 7F id 07 field F7 counts 6.
// What follows the header (the response) has four fewer.
constexpr uint32_t kTimeResponseLength = 6;
constexpr uint32_t kFieldOnlyResponseLength = 2;

// Strips the rate but keeps the sign: hours 0x61 become 0x01, and frames 0x65 become 0x45 with bit
// 6 still set.
constexpr SYNCCOUNT MaskedOffset(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames)
{
    // Frame bit 6 is the sign of an offset; bits 5-6 of the hours the rate.
    return MakeSyncCount(hours & 0x1F, minutes & 0x3F, seconds & 0x3F, frames & 0x5F);
}

// The four time bytes of t, each kept a data byte.
std::array<uint8_t, 4> TimeBytes(SYNCCOUNT time)
{
    // A byte with bit 7 set would be taken for a status byte and break up the SysEx message, hence
    // the masks.
    return {static_cast<uint8_t>(SyncCountHours(time) & 0x7F), static_cast<uint8_t>(SyncCountMinutes(time) & 0x7F),
            static_cast<uint8_t>(SyncCountSeconds(time) & 0x7F), static_cast<uint8_t>(SyncCountFrames(time) & 0x7F)};
}

// Byte 0 is the field number, so the time starts at byte 1. The caller must have checked that the
// response is long enough.
SYNCCOUNT ResponseTime(const uint8_t* response)
{
    return MakeSyncCount(response[1], response[2], response[3], response[4]);
}

// One row of the transport table: the commands for a requested state from
// the states in fromMask (bit per state), and the state afterwards.
struct TransportStep {
    TransportState requested;
    uint8_t fromMask;
    // Needed because unused places in the command array are zero and must not be sent.
    uint8_t commandCount;
    std::array<uint8_t, 3> commands;
    // Can differ from the requested state: a pause request while stopped sends nothing and leaves
    // the transport stopped.
    TransportState after;
};

// The state becomes a bit number, so it has to be below 8 to fit the mask.
constexpr uint8_t From(TransportState state) { return static_cast<uint8_t>(1u << state); }

// Each pair of requested and old state stands in one row at most, so the order of rows does not
// matter. Stop is the only state that can be requested from itself; SetTransportState returns
// early for the others. Going from record to stop, for instance, sends pause, record exit and
// stop, in that order.
constexpr TransportStep kTransportSteps[] = {
    {kTransportStop, From(kTransportRecord) | From(kTransportPause), 3, {kMMCPause, kMMCRecordExit, kMMCStop},
     kTransportStop},
    {kTransportStop, From(kTransportStop) | From(kTransportPlay), 1, {kMMCStop}, kTransportStop},
    {kTransportPlay, From(kTransportRecord), 2, {kMMCRecordExit, kMMCDeferredPlay}, kTransportPlay},
    {kTransportPlay, From(kTransportStop) | From(kTransportPause), 1, {kMMCDeferredPlay}, kTransportPlay},
    {kTransportRecord, From(kTransportStop) | From(kTransportPause), 2, {kMMCDeferredPlay, kMMCRecordStrobe},
     kTransportRecord},
    {kTransportRecord, From(kTransportPlay), 1, {kMMCRecordStrobe}, kTransportRecord},
    {kTransportPause, From(kTransportStop), 0, {}, kTransportStop},
    {kTransportPause, From(kTransportPlay), 1, {kMMCPause}, kTransportPause},
    {kTransportPause, From(kTransportRecord), 2, {kMMCRecordPause, kMMCPause}, kTransportPause},
};

} // namespace

// The device type is read once, here, so both the mediator and its device info must be available
// at construction. The engine is needed for a Rack3 too, since SetRequestedOffset takes the frame
// format from it.
TransportRZ::TransportRZ(MIDIMediatorRZ* mediator, SMPTEEngineProvider* engine)
    : mediator_(this, mediator),
      engineTransport_(mediator->GetDeviceInfo()->type != zerv::kDeviceTypeRack3),
      engine_(engine)
{
}

TransportRZ::~TransportRZ() { machines_.clear(); }

uint32_t TransportRZ::GetNumMDMs() { return static_cast<uint32_t>(machines_.size()); }

// Takes the command bytes without SysEx header or end byte.
void TransportRZ::SendMMC(const uint8_t* body, uint32_t length) { mediator_->SendMMC(body, length); }

void TransportRZ::SetTransportState(TransportState requested)
{
    const TransportState old = state_;
    // A repeated stop goes through, so that a stop can be sent even if the transport is already
    // believed to be stopped.
    if (requested != kTransportStop && requested == old)
        return;
    if (engineTransport_) {
        if (requested == kTransportStop || requested == kTransportPlay) {
            // The cast relies on both enumerations giving stop and play the same values. Record
            // and pause requests are ignored in this branch and leave the state as it was.
            engine_->SetSmpteStripeState(static_cast<SMPTE_State>(requested));
            state_ = requested;
        }
        return;
    }
    for (const TransportStep& step : kTransportSteps) {
        // The range test on the old state comes before From, which would otherwise shift by a
        // number the mask has no room for.
        if (step.requested != requested || old > kTransportPause || (step.fromMask & From(old)) == 0)
            continue;
        // Every command goes out as an MMC message of its own, in table order.
        for (uint8_t i = 0; i < step.commandCount; ++i)
            SendMMC(&step.commands[i], 1);
        state_ = step.after;
        return;
    }
}

// Leaving safe mode brings back the stored record enables; entering it stores and clears them. The
// mode is announced after the commands have been sent.
void TransportRZ::SetRecordMode(RecordMode mode)
{
    const RecordMode old = recordMode_;
    // Besides saving messages, this protects the stored enables: entering safe mode twice would
    // store the enables already cleared and lose the real ones.
    if (mode == old)
        return;
    if (mode == kRecordModeRehearse) {
        if (old == kRecordModeSafe) {
            RestoreStoredEnables();
            // The count 03 covers the field, its data length 01 and the mode byte.
            const uint8_t off[] = {kMMCWrite, 0x03, kFieldRecordMode, 0x01, kMMCRecordModeOff};
            const uint8_t rehearse[] = {kMMCWrite, 0x03, kFieldRecordMode, 0x01, kMMCRecordModeRehearse};
            SendMMC(off, sizeof off);
            SendMMC(rehearse, sizeof rehearse);
        }
    } else if (mode == kRecordModeRecord) {
        if (old == kRecordModeSafe) {
            RestoreStoredEnables();
            const uint8_t record[] = {kMMCWrite, 0x03, kFieldRecordMode, 0x01, kMMCRecordModeRecord};
            SendMMC(record, sizeof record);
        }
    } else {
        for (size_t machine = 0; machine < machines_.size(); ++machine)
            StoreThenClearRecordEnables(static_cast<uint8_t>(machine));
        const uint8_t off[] = {kMMCWrite, 0x03, kFieldRecordMode, 0x01, kMMCRecordModeOff};
        SendMMC(off, sizeof off);
    }
    recordMode_ = mode;
    BroadcastMessage(this, &TransportProvider::Listener::RecordModeChanged, mode);
}

void TransportRZ::RestoreStoredEnables()
{
    for (size_t machine = 0; machine < machines_.size(); ++machine)
        SetAllRecordEnables(static_cast<uint8_t>(machine), machines_[machine].storedEnables);
}

// The answer comes back through HandleQBRResponce, which announces it as SelectedTimecodeChanged.
void TransportRZ::RequestSelectedTimeCode()
{
    const uint8_t body[] = {kMMCRead, 0x01, kFieldSelectedTimeCode};
    SendMMC(body, sizeof body);
}

void TransportRZ::SetSelectedTimeCode(SYNCCOUNT time)
{
    SetTransportState(kTransportStop);
    const auto t = TimeBytes(time);
    // The count 06 covers the 01 that marks a time target, four time bytes and a zero for
    // subframes.
    const uint8_t body[] = {kMMCLocate, 0x06, 0x01, t[0], t[1], t[2], t[3], 0x00};
    SendMMC(body, sizeof body);
    // Nothing is announced here; listeners learn the position from the unit's answer.
    RequestSelectedTimeCode();
}

void TransportRZ::SetVTRRecordMode(VTRRecordMode) {}

uint8_t TransportRZ::GetMDMDeviceType(uint8_t) { return 0; }

// Ids run on from the first machine's: with a first id of 2, machine index 3 has id 5.
uint8_t TransportRZ::GetMMCDeviceID(uint8_t mdm)
{
    if (!IsMachine(mdm))
        return kNoMachineID;
    return static_cast<uint8_t>(mediator_->globalParameters.firstMachineID + mdm);
}

// Gives the offset the machine last reported, which need not be one just sent with
// SetRequestedOffset.
SYNCCOUNT TransportRZ::GetRequestedOffset(uint8_t mdm) { return IsMachine(mdm) ? machines_[mdm].requestedOffset : 0; }

void TransportRZ::SetRequestedOffset(uint8_t mdm, SYNCCOUNT offset)
{
    if (!IsMachine(mdm))
        return;
    // The hours byte carries two values: the hours in bits 0-4 and the frame rate code above them.
    const uint8_t hours =
        static_cast<uint8_t>((SyncCountHours(offset) & 0x1F) | MMCRateCode(engine_->GetSmpteFrameFormat()));
    const uint8_t body[] = {kMMCWrite,
                            0x06,
                            kFieldRequestedOffset,
                            hours,
                            static_cast<uint8_t>(SyncCountMinutes(offset) & 0x3F),
                            static_cast<uint8_t>(SyncCountSeconds(offset) & 0x3F),
                            static_cast<uint8_t>(SyncCountFrames(offset) & 0x5F),
                            0x00};
    // The machine list is left alone; requestedOffset changes when the machine's own report
    // reaches HandleADATResponce.
    SendAdat(mdm, body, sizeof body);
}

// Takes a bit mask, not a track number as TrackEnable does: mask 0x05 is true if track 0 or track
// 2 is enabled.
bool TransportRZ::IsTrackEnabled(uint8_t mdm, uint8_t mask)
{
    return IsMachine(mdm) && (machines_[mdm].recordEnables & mask) != 0;
}

void TransportRZ::TrackEnable(uint8_t mdm, uint8_t track, bool on)
{
    if (!IsMachine(mdm) || track > kLastTrack)
        return;
    const uint8_t bit = static_cast<uint8_t>(1u << track);
    uint8_t& enables = machines_[mdm].recordEnables;
    // Enabling track 2 with 0x01 stored gives 0x05. The whole set is then sent, as the message
    // carries all eight tracks.
    enables = on ? enables | bit : enables & ~bit;
    SendRecordEnables(mdm);
}

void TransportRZ::ReturnToZero()
{
    SetTransportState(kTransportStop);
    const uint8_t body[] = {kMMCLocate, 0x06, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    SendMMC(body, sizeof body);
    RequestSelectedTimeCode();
}

void TransportRZ::RequestLocatePoint(uint32_t point)
{
    // Point 0 reads register 08 and point 7 register 0F; HandleQBRResponce subtracts the same base
    // from the answer.
    if (point < kLocatePointCount)
        ReadGP(static_cast<uint8_t>(point + kFieldFirstRegister));
}

void TransportRZ::SetLocatePoint(uint32_t point, SYNCCOUNT time)
{
    if (point >= kLocatePointCount)
        return;
    const uint8_t reg = static_cast<uint8_t>(point + kFieldFirstRegister);
    WriteGP(reg, time);
    // The unit's answer confirms the point.
    ReadGP(reg);
}

void TransportRZ::GotoLocatePoint(uint32_t point)
{
    if (point >= kLocatePointCount)
        return;
    SetTransportState(kTransportStop);
    LocateGP(static_cast<uint8_t>(point + kFieldFirstRegister));
    RequestSelectedTimeCode();
}

// The flags belong to the unit, so the machine number is ignored. A mask of several bits is true
// if one of them is set.
bool TransportRZ::IsEnabledGlobalFlag(uint8_t, uint8_t mask)
{
    return (mediator_->globalParameters.globalFlags[0] & mask) != 0;
}

void TransportRZ::EnableGlobalFlag(uint8_t, uint8_t mask, bool on)
{
    GlobalParameters& parameters = mediator_->globalParameters;
    FieldValue<1>& flags = parameters.globalFlags.Elements()[0];
    const uint8_t old = flags;
    const uint8_t updated = static_cast<uint8_t>((on ? old | mask : old & ~mask) & kDataByteMask);
    // Flags that stay the same cause neither a message nor an announcement.
    if (updated == old)
        return;
    flags = updated;
    mediator_->SendMsg(parameters);
    BroadcastMessage(this, &TransportProvider::Listener::GlobalFlagsChanged);
}

// Limits the reported count to the ids left up to 7E. With a first id of 0x7C and a count of 5
// there is room for three machines: 7C, 7D and 7E.
uint32_t TransportRZ::AddressableMachineCount() const
{
    const uint8_t first = mediator_->globalParameters.firstMachineID;
    const uint8_t count = mediator_->globalParameters.machineCount;
    // Without this the subtraction below would go wrong for a first id of 7F or above.
    if (first > kHighestDeviceID)
        return 0;
    const uint32_t room = kHighestDeviceID - first + 1u;
    return count < room ? count : room;
}

void TransportRZ::RebuildMachineList(uint32_t count)
{
    damping_ = false;
    // Replaces every entry, so the offsets and record enables of the old list are gone. It comes
    // before the reads, because SendAdat finds no id for a machine outside the list.
    machines_.assign(count, ADAT{});
    BroadcastMessage(this, &TransportProvider::Listener::MDMListChanged);
    for (uint32_t machine = 0; machine < count; ++machine)
        RefreshAdatData(static_cast<uint8_t>(machine));
    SetRecordMode(kRecordModeRecord);
}

void TransportRZ::UpdateGlobalParameters()
{
    MIDIMediatorRZ* mediator = mediator_.get();
    // The versions last announced are kept, so that listeners hear of them only when one differs.
    if (mediator->deviceVersion != romVersion_ || mediator->networkedVersion != netRomVersion_) {
        romVersion_ = mediator->deviceVersion;
        netRomVersion_ = mediator->networkedVersion;
        BroadcastMessage(this, &TransportProvider::Listener::RomVersion, romVersion_, netRomVersion_);
    }
    GlobalParameters& parameters = mediator->globalParameters;
    const bool machineControl = mediator->GetDeviceInfo()->type == zerv::kDeviceTypeRack3;
    if (machineControl) {
        const uint32_t count = AddressableMachineCount();
        // A new first id rebuilds at once, as every machine's id derives from it. A differing
        // count is only noted the first time. With two machines listed, an update saying 3 sets
        // damping_; if the next still differs from 2 the list is rebuilt, and if it says 2 again
        // the list stays and damping_ is cleared. An empty list does not wait.
        bool rebuild = false;
        if (parameters.firstMachineID.changed) {
            rebuild = true;
        } else if (machines_.size() == count) {
            damping_ = false;
        } else if (!damping_ && !machines_.empty()) {
            // A count seen once may be the unit still counting its machines.
            Log("Damping...\n");
            damping_ = true;
        } else {
            rebuild = true;
        }
        if (rebuild)
            RebuildMachineList(count);
        RequestSelectedTimeCode();
        // The locate points are read again on each update for as long as the setup is not marked
        // current.
        if (!mediator->current->dataCurrent) {
            for (uint32_t point = 0; point < kLocatePointCount; ++point)
                RequestLocatePoint(point);
        }
    }
    for (const FieldValue<1>& flag : parameters.globalFlags.Elements()) {
        if (flag.changed) {
            BroadcastMessage(this, &TransportProvider::Listener::GlobalFlagsChanged);
            // The announcement carries no flag number, so one covers all changed flags.
            break;
        }
    }
}

void TransportRZ::HandleUnknownMessage(uint8_t* message, uint32_t length)
{
    // The minimum of four bytes makes message[3] readable and keeps length - 4 from wrapping below
    // zero.
    if (message == nullptr || length < 4 || message[0] != kSysExStart || message[1] != kUniversalRealTime)
        return;
    if (message[3] == kMMCResponse) {
        const uint8_t id = message[2];
        const GlobalParameters& parameters = mediator_->globalParameters;
        // Tested before the machine range, so an id that fits both is handled as the unit's
        // answer.
        if (id == parameters.mmcDeviceID || id == kAllCallID) {
            // The response starts at the field byte and still includes the closing F7, which the
            // length constants count.
            HandleQBRResponce(message + 4, length - 4);
            return;
        }
        // Signed arithmetic lets an id below the first one come out negative and be refused. With
        // a first id of 4, id 6 is machine index 2.
        const int machine = static_cast<int>(id) - static_cast<int>(parameters.firstMachineID.Get());
        if (machine >= 0 && static_cast<size_t>(machine) < machines_.size()) {
            HandleADATResponce(static_cast<uint8_t>(machine), message + 4, length - 4);
            return;
        }
    }
    LogMessage(message, length);
}

void TransportRZ::LogMessage(const uint8_t* message, uint32_t length)
{
    Log("Unknown MMC Msg recieved:");
    for (uint32_t i = 0; i < length; ++i)
        Log(" %x", message[i]);
    Log("\n");
}

void TransportRZ::HandleQBRResponce(uint8_t* response, uint32_t length)
{
    if (length < kFieldOnlyResponseLength)
        return;
    const uint8_t field = response[0];
    if (field == kResponseError) {
        Log("QBR Responce Error\n");
        return;
    }
    // Other fields are dropped before the length test, so a short answer to one of them is not
    // logged.
    const bool timeField = field == kFieldSelectedTimeCode || field == kFieldRequestedOffset ||
                           (field >= kFieldFirstRegister && field <= kFieldLastRegister);
    if (!timeField)
        return;
    if (length < kTimeResponseLength) {
        Log("Short MMC response\n");
        return;
    }
    const SYNCCOUNT time = ResponseTime(response);
    if (field == kFieldSelectedTimeCode) {
        BroadcastMessage(this, &TransportProvider::Listener::SelectedTimecodeChanged, time);
    } else if (field == kFieldRequestedOffset) {
        // The unit's own offset goes to the engine, not to the listeners, and loses its rate bits
        // on the way.
        engine_->SetSmpteOffset(MaskedOffset(response[1], response[2], response[3], response[4]));
    } else {
        // Register 0A, for example, is announced as point 2.
        const uint32_t point = field - kFieldFirstRegister;
        BroadcastMessage(this, &TransportProvider::Listener::LocatePointChanged, point, time);
    }
}

void TransportRZ::HandleADATResponce(uint8_t machine, uint8_t* response, uint32_t length)
{
    if (!IsMachine(machine) || length < kFieldOnlyResponseLength)
        return;
    const uint8_t field = response[0];
    if (field == kResponseError) {
        Log("ADAT Responce Error\n");
        return;
    }
    // The offset is the one machine field used here; answers with other fields are ignored.
    if (field != kFieldRequestedOffset)
        return;
    if (length < kTimeResponseLength) {
        Log("Short MMC response\n");
        return;
    }
    const SYNCCOUNT offset = MaskedOffset(response[1], response[2], response[3], response[4]);
    // Stored before the announcement, so a listener calling GetRequestedOffset gets the new value.
    machines_[machine].requestedOffset = offset;
    BroadcastMessage(this, &TransportProvider::Listener::RequestedOffsetChanged, machine, offset);
}

void TransportRZ::LocateGP(uint8_t point)
{
    const uint8_t body[] = {kMMCLocate, 0x06, 0x00, static_cast<uint8_t>(point & 0x7F)};
    SendMMC(body, sizeof body);
}

// The answer is announced as LocatePointChanged when a register from 08 to 0F is read.
void TransportRZ::ReadGP(uint8_t point)
{
    const uint8_t body[] = {kMMCRead, 0x01, static_cast<uint8_t>(point & 0x7F)};
    SendMMC(body, sizeof body);
}

void TransportRZ::WriteGP(uint8_t point, SYNCCOUNT time)
{
    const auto t = TimeBytes(time);
    // The count 06 covers the register, four time bytes and the zero for subframes.
    const uint8_t body[] = {kMMCWrite, 0x06, static_cast<uint8_t>(point & 0x7F), t[0], t[1], t[2], t[3], 0x00};
    SendMMC(body, sizeof body);
}

void TransportRZ::SendAdat(uint8_t machine, const uint8_t* body, uint32_t length)
{
    const uint8_t id = GetMMCDeviceID(machine);
    if (id > kHighestDeviceID)
        return;
    // Builds the full message, since it is addressed to one machine: with a first id of 2, machine
    // 1 gets F0 7F 03 06, the body and F7.
    std::vector<uint8_t> message = {kSysExStart, kUniversalRealTime, id, kMMCCommand};
    message.insert(message.end(), body, body + length);
    message.push_back(kSysExEnd);
    mediator_->SendMsg(message.data(), static_cast<uint32_t>(message.size()));
}

// Asks for the offset only; the reply fills requestedOffset in HandleADATResponce.
void TransportRZ::RefreshAdatData(uint8_t machine)
{
    const uint8_t body[] = {kMMCRead, 0x01, kFieldRequestedOffset};
    SendAdat(machine, body, sizeof body);
}

void TransportRZ::SendRecordEnables(uint8_t machine)
{
    auto send = [this](uint8_t target) {
        const uint8_t enables = machines_[target].recordEnables;
        // The track bits are spread over two data bytes: tracks 0-1 go to bits 5-6 of the first,
        // tracks 2-7 to bits 0-5 of the second. Enables of 0x05 (tracks 0 and 2) are sent as 0x20
        // 0x01.
        const uint8_t body[] = {kMMCWrite, 0x04, kFieldTrackRecordReady, 0x02,
                                static_cast<uint8_t>((enables << 5) & 0x60), static_cast<uint8_t>(enables >> 2)};
        SendAdat(target, body, sizeof body);
    };
    // kAllMachines is a marker and not an index, so it is handled before the range check.
    if (machine == kAllMachines) {
        for (size_t target = 0; target < machines_.size(); ++target)
            send(static_cast<uint8_t>(target));
    } else if (IsMachine(machine)) {
        send(machine);
    }
}

void TransportRZ::SetAllRecordEnables(uint8_t machine, uint8_t enables)
{
    if (!IsMachine(machine))
        return;
    // Has to be stored before sending, because SendRecordEnables reads the enables from the list.
    machines_[machine].recordEnables = enables;
    SendRecordEnables(kAllMachines);
    // All eight tracks are announced, including those whose state did not change.
    for (uint8_t track = 0; track <= kLastTrack; ++track) {
        const bool on = (enables >> track & 1u) != 0;
        BroadcastMessage(this, &TransportProvider::Listener::RecordEnableChanged, machine, track, on);
    }
}

void TransportRZ::StoreThenClearRecordEnables(uint8_t machine)
{
    if (!IsMachine(machine))
        return;
    // The copy must precede the clearing; RestoreStoredEnables later brings it back when safe mode
    // is left.
    machines_[machine].storedEnables = machines_[machine].recordEnables;
    SetAllRecordEnables(machine, 0);
}
