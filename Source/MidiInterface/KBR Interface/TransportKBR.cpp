/*
 * Turns transport, record and locate requests into MMC commands for the box or for one machine,
 * and turns MMC responses and property reports into listener messages. UpdateGSProperty fills
 * machines_ from settings reports and empties it when the device-list byte changes; a machine's
 * position in that list is the mdm number the methods take. HandleUnknownMessage sorts responses
 * by device id, to the box handler or to a machine's. The transport state is the last one
 * requested here, not one read from the box. Times and offsets are written first and become known
 * to listeners through the response.
 */
#include "TransportKBR.h"

#include "Log.h"
#include "SMPTEEngineKBR.h"

#include <algorithm>

namespace {

// MMC command bodies.
constexpr uint8_t kStop = 0x01;
constexpr uint8_t kDeferredPlay = 0x03;
constexpr uint8_t kRecordStrobe = 0x06;
constexpr uint8_t kRecordExit = 0x07;
constexpr uint8_t kRecordPause = 0x08;
constexpr uint8_t kPause = 0x09;
constexpr uint8_t kWrite = 0x40;
constexpr uint8_t kRead = 0x42;
constexpr uint8_t kLocate = 0x44;
// The count that precedes a time: one byte for the field or locate form, then hours, minutes,
// seconds, frames and a closing 0, six in all.
constexpr uint8_t kTimeFieldBytes = 0x06;
constexpr uint8_t kLocateToTarget = 0x01;
constexpr uint8_t kLocateToField = 0x00;
constexpr uint8_t kRecordModeField = 0x4C;
constexpr uint8_t kTrackRecordReadyField = 0x4F;

// MMC fields.
constexpr uint8_t kSelectedTimeCodeField = 0x01;
constexpr uint8_t kRequestedOffsetField = 0x03;
constexpr uint8_t kFirstLocatePointField = 0x08;
constexpr uint8_t kLastLocatePointField = 0x0F;
constexpr uint8_t kErrorField = 0x42;

// Record modes as the box takes them.
constexpr uint8_t kBoxSafe = 0;
constexpr uint8_t kBoxInsert = 1;
constexpr uint8_t kBoxAssemble = 2;
constexpr uint8_t kBoxRehearse = 4;
constexpr uint8_t kBoxCrash = 5;

// An MMC response: F0 7F id 07, the field, the field's bytes, F7. A time field
// needs its four time bytes before the F7, the error field only itself.
constexpr uint8_t kUniversalRealTime = 0x7F;
constexpr uint8_t kMMCResponse = 0x07;
constexpr uint8_t kAllDevices = 0x7F;
constexpr uint32_t kResponseHeaderSize = 4;
constexpr uint32_t kMinimumFieldBody = 2;
// Counted from the field byte, after the four header bytes: field, four time bytes and F7 make 6,
// so the shortest complete time response is 10 bytes long.
constexpr uint32_t kMinimumTimeBody = 6;

constexpr uint8_t kHoursMask = 0x1F;
constexpr uint8_t kMinutesSecondsMask = 0x3F;
constexpr uint8_t kFramesAndSignMask = 0x5F;

// Machine settings byte 0: a set bit switches the flag off.
constexpr uint8_t kWaitForDeviceOffBit = 0x02; // flag 0x20
constexpr uint8_t kOption40OffBit = 0x08;      // flag 0x40
constexpr size_t kSettingsIDByte = 1;
constexpr size_t kTypeCodeByte = 1;
// Unlike the two indexes above, this one points into the property's path, not its data.
constexpr size_t kMachineNumberByte = 2;

constexpr uint8_t kBoxTypeADAT = 0;
constexpr uint8_t kBoxTypeSony = 7;
constexpr uint32_t kTypeADAT = 0;
constexpr uint32_t kTypeTascam = 1;
constexpr uint32_t kTypeSony = 2;

constexpr uint8_t kTracks = 8;

// The prefix of a machine's settings path: the path without its terminal.
std::vector<uint8_t> AttributePrefix(const GSPath& settingsPath)
{
    // The path must not be empty, since its last byte is cut off unconditionally.
    return std::vector<uint8_t>(settingsPath.Bytes().begin(), settingsPath.Bytes().end() - 1);
}

SYNCCOUNT MaskedOffset(const uint8_t* time)
{
    // The masks strip the rate code that shares the hours byte: 0x61 gives hour 1.
    return MakeSyncCount(time[0] & kHoursMask, time[1] & kMinutesSecondsMask, time[2] & kMinutesSecondsMask,
                         time[3] & kFramesAndSignMask);
}

SYNCCOUNT TimeAsItIs(const uint8_t* time) { return MakeSyncCount(time[0], time[1], time[2], time[3]); }

uint8_t DataAt(const GSProperty& property, size_t index)
{
    return index < property.data.size() ? property.data[index] : 0;
}

} // namespace

// The engine is not owned here. It supplies the frame format for machine offsets and takes the
// offset the box reports, so it must still exist whenever either happens.
TransportKBR::TransportKBR(MIDIMediatorKBR* mediator, SMPTEEngineKBR* engine)
    : mediator_(this, mediator), engine_(engine)
{
}

TransportKBR::~TransportKBR() { machines_.clear(); }

uint32_t TransportKBR::GetNumMDMs() { return static_cast<uint32_t>(machines_.size()); }

RecordMode TransportKBR::GetRecordMode() { return recordMode_; }

TransportState TransportKBR::GetTransportState() { return state_; }

VTRRecordMode TransportKBR::GetVTRRecordMode() { return vtrRecordMode_; }

void TransportKBR::SendBox(std::initializer_list<uint8_t> body)
{
    mediator_->SendMMC(body.begin(), static_cast<uint32_t>(body.size()));
}

void TransportKBR::SendAdat(uint8_t deviceID, const std::vector<uint8_t>& body)
{
    mediator_->SendMMCTo(deviceID, body.data(), static_cast<uint32_t>(body.size()));
}

void TransportKBR::SetTransportState(TransportState state)
{
    // Asking for the current state again sends nothing, except for stop. Stop goes out each time,
    // so the locate methods can rely on a Stop command ahead of their locate.
    if (state == state_ && state != kTransportStop)
        return;
    switch (state) {
    case kTransportStop:
        // Out of record or pause, Pause and Record Exit go ahead of the Stop.
        if (state_ == kTransportRecord || state_ == kTransportPause) {
            SendBox({kPause});
            SendBox({kRecordExit});
        }
        SendBox({kStop});
        break;
    case kTransportPlay:
        // Recording is ended first, then play is sent as from any other state.
        if (state_ == kTransportRecord)
            SendBox({kRecordExit});
        SendBox({kDeferredPlay});
        break;
    case kTransportRecord:
        // Record Strobe punches in on a machine that is playing, so play is started first from
        // stop or pause. From play the strobe alone is enough.
        if (state_ == kTransportStop || state_ == kTransportPause)
            SendBox({kDeferredPlay});
        SendBox({kRecordStrobe});
        break;
    case kTransportPause:
        // Pausing from stop sends nothing and leaves the state at stop, hence the return instead
        // of a break.
        if (state_ == kTransportStop)
            return;
        if (state_ == kTransportRecord)
            SendBox({kRecordPause});
        SendBox({kPause});
        break;
    default:
        return;
    }
    // Reached just when a command was sent; the refused cases return above and keep the old state.
    state_ = state;
}

// The answer comes back later through HandleQBRResponce, which announces it as
// SelectedTimecodeChanged.
void TransportKBR::RequestSelectedTimeCode() { SendBox({kRead, 0x01, kSelectedTimeCodeField}); }

void TransportKBR::SetSelectedTimeCode(SYNCCOUNT time)
{
    // The order matters: stop, then locate, then read the time back, so that listeners get the
    // box's own position. For 1:02:03:04 the locate is 44 06 01 01 02 03 04 00.
    SetTransportState(kTransportStop);
    SendBox({kLocate, kTimeFieldBytes, kLocateToTarget, SyncCountHours(time), SyncCountMinutes(time),
             SyncCountSeconds(time), SyncCountFrames(time), 0x00});
    RequestSelectedTimeCode();
}

void TransportKBR::SetVTRRecordMode(VTRRecordMode mode)
{
    // The choice is kept just while in record mode. In safe or rehearse it is dropped, and the
    // call merely sends the current mode again.
    if (recordMode_ == kRecordModeRecord)
        vtrRecordMode_ = mode;
    SendRecordMode();
}

void TransportKBR::SendRecordMode()
{
    // Safe and rehearse ignore the VTR mode. In record, anything other than assemble or crash goes
    // out as insert.
    uint8_t boxMode = kBoxSafe;
    if (recordMode_ == kRecordModeRehearse)
        boxMode = kBoxRehearse;
    else if (recordMode_ == kRecordModeRecord)
        boxMode = vtrRecordMode_ == kVTRAssemble ? kBoxAssemble : vtrRecordMode_ == kVTRCrashRecord ? kBoxCrash : kBoxInsert;
    // The count 0x03 covers the field, its own length byte 0x01 and the mode.
    SendBox({kWrite, 0x03, kRecordModeField, 0x01, boxMode});
}

void TransportKBR::SetRecordMode(RecordMode mode)
{
    // Any other value would clear the enables it cannot give back.
    if (mode != kRecordModeSafe && mode != kRecordModeRehearse && mode != kRecordModeRecord)
        return;
    // A second change to safe would save the already cleared enables over the ones waiting to be
    // restored.
    if (mode == recordMode_)
        return;
    // Entering safe sets the enables aside and clears them; leaving it gives them back. Enables of
    // 0x05 become saved 0x05 and current 0, then 0x05 again. Going between rehearse and record
    // does not touch them.
    if (mode == kRecordModeSafe) {
        for (size_t m = 0; m < machines_.size(); ++m)
            StoreThenClearRecordEnables(static_cast<uint8_t>(m));
    } else if (recordMode_ == kRecordModeSafe) {
        for (size_t m = 0; m < machines_.size(); ++m)
            SetAllRecordEnables(static_cast<uint8_t>(m), machines_[m].savedEnables);
    }
    // SendRecordMode reads this member, so it must be set before the call. The enables have
    // already gone out by then.
    recordMode_ = mode;
    SendRecordMode();
    BroadcastMessage(this, &TransportProvider::Listener::RecordModeChanged, mode);
}

void TransportKBR::SendRecordEnables(uint8_t mdm)
{
    for (size_t m = 0; m < machines_.size(); ++m) {
        if (mdm != kAllMachines && m != mdm)
            continue;
        const uint8_t bits = machines_[m].recordEnables;
        // The eight track bits are spread over two 7-bit data bytes: tracks 0 and 1 go to bits 5
        // and 6 of the first, tracks 2 to 7 to the low bits of the second. Enables of 0x07 are
        // sent as 0x60, 0x01.
        SendAdat(GetMMCDeviceID(static_cast<uint8_t>(m)),
                 {kWrite, 0x04, kTrackRecordReadyField, 0x02, static_cast<uint8_t>((bits & 3) << 5),
                  static_cast<uint8_t>(bits >> 2)});
    }
}

void TransportKBR::SetAllRecordEnables(uint8_t mdm, uint8_t bits)
{
    // The index is not checked: callers pass positions they have taken from the list itself.
    machines_[mdm].recordEnables = bits;
    // All machines are sent their enables, not just the changed one, while the broadcasts below
    // concern this machine alone.
    SendRecordEnables(kAllMachines);
    for (uint8_t track = 0; track < kTracks; ++track) {
        const bool on = (bits >> track & 1) != 0;
        BroadcastMessage(this, &TransportProvider::Listener::RecordEnableChanged, mdm, track, on);
    }
}

void TransportKBR::StoreThenClearRecordEnables(uint8_t mdm)
{
    // Must come before the clearing, which overwrites recordEnables.
    machines_[mdm].savedEnables = machines_[mdm].recordEnables;
    SetAllRecordEnables(mdm, 0);
}

uint8_t TransportKBR::GetMDMDeviceType(uint8_t mdm)
{
    if (!HasMachine(mdm))
        return 0;
    // Types are found by the machine number in the settings path, not by the list position. A
    // machine whose type has not been reported gives 0, the same value as kTypeADAT.
    const uint32_t number = machines_[mdm].settingsPath[kMachineNumberByte];
    const auto entry = std::find_if(types_.begin(), types_.end(), [&](const DevTypeMap& t) { return t.number == number; });
    return entry == types_.end() ? 0 : static_cast<uint8_t>(entry->type);
}

uint8_t TransportKBR::GetMMCDeviceID(uint8_t mdm)
{
    if (!HasMachine(mdm))
        return kAllMachines;
    return GetPropertyDataAt(machines_[mdm].settingsPath, mediator_->propertyList, kSettingsIDByte);
}

SYNCCOUNT TransportKBR::GetRequestedOffset(uint8_t mdm) { return HasMachine(mdm) ? machines_[mdm].requestedOffset : 0; }

void TransportKBR::SetRequestedOffset(uint8_t mdm, SYNCCOUNT offset)
{
    // Beyond the list the id would be 255, which no machine has.
    if (!HasMachine(mdm))
        return;
    // The new offset is not stored here: GetRequestedOffset keeps its old value until the
    // machine's report reaches HandleADATResponce. The rate bits come from the box's current
    // output format.
    const uint8_t rate = MMCRateCode(engine_->GetSmpteFrameFormat());
    SendAdat(GetMMCDeviceID(mdm), {kWrite, kTimeFieldBytes, kRequestedOffsetField,
                                   static_cast<uint8_t>((SyncCountHours(offset) & kHoursMask) | rate),
                                   static_cast<uint8_t>(SyncCountMinutes(offset) & kMinutesSecondsMask),
                                   static_cast<uint8_t>(SyncCountSeconds(offset) & kMinutesSecondsMask),
                                   static_cast<uint8_t>(SyncCountFrames(offset) & kFramesAndSignMask), 0x00});
}

bool TransportKBR::IsTrackEnabled(uint8_t mdm, uint8_t mask)
{
    // Takes a bit mask, where TrackEnable takes a track index: track 3 is tested with 0x08.
    return HasMachine(mdm) && (machines_[mdm].recordEnables & mask) != 0;
}

void TransportKBR::TrackEnable(uint8_t mdm, uint8_t track, bool on)
{
    if (!HasMachine(mdm) || track >= kTracks)
        return;
    // A reference into the list, because SendRecordEnables reads the bits from there. With 0x05
    // stored, switching track 1 on gives 0x07.
    uint8_t& bits = machines_[mdm].recordEnables;
    bits = on ? static_cast<uint8_t>(bits | 1 << track) : static_cast<uint8_t>(bits & ~(1 << track));
    SendRecordEnables(mdm);
    BroadcastMessage(this, &TransportProvider::Listener::RecordEnableChanged, mdm, track, on);
}

void TransportKBR::ReturnToZero()
{
    // The same stop, locate and read-back as SetSelectedTimeCode, with a time of zero.
    SetTransportState(kTransportStop);
    SendBox({kLocate, kTimeFieldBytes, kLocateToTarget, 0x00, 0x00, 0x00, 0x00, 0x00});
    RequestSelectedTimeCode();
}

void TransportKBR::RequestLocatePoint(uint32_t point)
{
    // Points run from 0 to 7. Point 7 is field 0x0F, the last one whose answer HandleQBRResponce
    // passes on.
    SendBox({kRead, 0x01, static_cast<uint8_t>(kFirstLocatePointField + point)});
}

void TransportKBR::SetLocatePoint(uint32_t point, SYNCCOUNT time)
{
    const auto field = static_cast<uint8_t>(kFirstLocatePointField + point);
    SendBox({kWrite, kTimeFieldBytes, field, SyncCountHours(time), SyncCountMinutes(time), SyncCountSeconds(time),
             SyncCountFrames(time), 0x00});
    // Nothing is broadcast on writing; this read-back brings the response that tells listeners the
    // new time.
    SendBox({kRead, 0x01, field});
}

void TransportKBR::GotoLocatePoint(uint32_t point)
{
    SetTransportState(kTransportStop);
    // This form of locate names a field instead of a time: the box goes to the time it holds for
    // that point.
    SendBox({kLocate, 0x02, kLocateToField, static_cast<uint8_t>(kFirstLocatePointField + point)});
    RequestSelectedTimeCode();
}

uint8_t TransportKBR::MachineSettingsByte(uint8_t mdm) const
{
    // The caller must have checked the index with HasMachine.
    return GetPropertyDataAt(machines_[mdm].settingsPath, mediator_->propertyList, 0);
}

bool TransportKBR::IsEnabledGlobalFlag(uint8_t mdm, uint8_t flag)
{
    // The flags are stored inverted, so a missing property, read as 0, would show both flags as
    // on. Its presence is therefore tested first.
    if (!HasMachine(mdm) ||
        GetPropertyByPath(machines_[mdm].settingsPath, mediator_->propertyList) == mediator_->propertyList.end())
        return false;
    if (flag == kGlobalFlagWaitForDeviceOnPlay)
        return (MachineSettingsByte(mdm) & kWaitForDeviceOffBit) == 0;
    if (flag == kGlobalFlagMachineOption40)
        return (MachineSettingsByte(mdm) & kOption40OffBit) == 0;
    return false;
}

void TransportKBR::EnableGlobalFlag(uint8_t mdm, uint8_t flag, bool on)
{
    if (!HasMachine(mdm))
        return;
    uint8_t bits = MachineSettingsByte(mdm);
    // An unknown flag gives no bit, and the byte is then written back unchanged.
    const uint8_t offBit = flag == kGlobalFlagWaitForDeviceOnPlay ? kWaitForDeviceOffBit
                           : flag == kGlobalFlagMachineOption40   ? kOption40OffBit
                                                                  : 0;
    // Switching a flag on clears its bit: 0x0A with flag 0x20 switched on becomes 0x08.
    bits = on ? static_cast<uint8_t>(bits & ~offBit) : static_cast<uint8_t>(bits | offBit);
    mediator_->SetPropertyDataAt(machines_[mdm].settingsPath, mediator_->propertyList, 0, bits);
}

void TransportKBR::RefreshAdatData(uint8_t mdm) { SendAdat(GetMMCDeviceID(mdm), {kRead, 0x01, kRequestedOffsetField}); }

void TransportKBR::ResetAdatList()
{
    // Listeners learn of the empty list before the dump is requested; the settings reports that
    // follow fill it again through AddMachine. The types in types_ are kept.
    machines_.clear();
    BroadcastMessage(this, &TransportProvider::Listener::MDMListChanged);
    mediator_->SendDumpRequest();
}

void TransportKBR::AddMachine(const GSPath& settingsPath)
{
    ADAT machine;
    machine.settingsPath = settingsPath;
    // The machine has to be in the list before the calls below, which find it by its index.
    machines_.push_back(machine);
    const auto added = static_cast<uint8_t>(machines_.size() - 1);
    BroadcastMessage(this, &TransportProvider::Listener::MDMListChanged);
    mediator_->SendAttributeSet(AttributePrefix(settingsPath));
    SetAllRecordEnables(added, 0);
    // Asks for the machine's offset, which the response handler stores and announces.
    RefreshAdatData(added);
}

void TransportKBR::UpdateGSProperty(GSProperty* stored)
{
    // Checked ahead of the path, so a report of any property can bring out a changed ROM version.
    if (mediator_->version != lastVersion_) {
        lastVersion_ = mediator_->version;
        BroadcastMessage(this, &TransportProvider::Listener::RomVersion, lastVersion_, 0U);
    }
    const GSPath& path = stored->path;
    uint8_t number = 0;
    if (path == kGSPathMMCDevices) {
        const uint8_t listByte = DataAt(*stored, 0);
        // A repeat of the same byte leaves the list alone. Resetting on each report would drop the
        // machines and request another dump every time.
        if (listByte != lastMachineListByte_)
            ResetAdatList();
        lastMachineListByte_ = listByte;
    } else if (IsMachineTypePath(path, number)) {
        const uint8_t code = DataAt(*stored, kTypeCodeByte);
        // Codes other than 0 and 7 count as Tascam: code 3 gives type 1.
        const uint32_t type = code == kBoxTypeADAT ? kTypeADAT : code == kBoxTypeSony ? kTypeSony : kTypeTascam;
        const auto entry =
            std::find_if(types_.begin(), types_.end(), [&](const DevTypeMap& t) { return t.number == number; });
        // One entry per machine number. Keeping types apart from machines_ lets a type report
        // arrive before the machine's settings do.
        if (entry == types_.end())
            types_.push_back(DevTypeMap{type, number});
        else
            entry->type = type;
    } else if (IsMachineSettingsPath(path, number)) {
        const bool known = std::any_of(machines_.begin(), machines_.end(), [&](const ADAT& machine) {
            return machine.settingsPath[kMachineNumberByte] == number;
        });
        // A report of a known machine (a read-back, the box's answer to a flag
        // change) leaves the record mode the user chose.
        if (!known) {
            AddMachine(path);
            // A new machine puts the transport into record mode. Coming from safe, this also
            // restores the saved enables of the machines; if record is already set, nothing
            // happens.
            SetRecordMode(kRecordModeRecord);
        }
    }
}

void TransportKBR::HandleUnknownMessage(uint8_t* data, uint32_t size)
{
    // The size test comes first, so that the header bytes are there to be read.
    if (size < kResponseHeaderSize || data[0] != 0xF0 || data[1] != kUniversalRealTime || data[3] != kMMCResponse)
        return;
    const uint8_t id = data[2];
    const uint8_t* body = data + kResponseHeaderSize;
    const uint32_t length = size - kResponseHeaderSize;
    // The box is tried before the machines, so a machine sharing its id would not get the
    // response. Responses under the all-devices id also count as the box's.
    if (id == mediator_->mmcDeviceID || id == kAllDevices) {
        HandleQBRResponce(body, length);
        return;
    }
    for (size_t m = 0; m < machines_.size(); ++m) {
        // The first machine with this id takes the response; an id nobody has is ignored.
        if (GetMMCDeviceID(static_cast<uint8_t>(m)) == id) {
            HandleADATResponce(static_cast<uint8_t>(m), body, length);
            return;
        }
    }
}

void TransportKBR::HandleQBRResponce(const uint8_t* body, uint32_t length)
{
    Log("QBR ID Msg recieved:");
    for (uint32_t i = 0; i < length; ++i)
        Log(" %x", body[i]);
    Log("\n");
    // Tested after the logging, so even a response too short to use shows up in the log.
    if (length < kMinimumFieldBody)
        return;
    const uint8_t field = body[0];
    if (field == kErrorField) {
        Log("QBR Responce Error\n");
        return;
    }
    // An error response may be shorter than this, which is why it is dealt with above.
    if (length < kMinimumTimeBody)
        return;
    const uint8_t* time = body + 1;
    if (field == kSelectedTimeCodeField) {
        BroadcastMessage(this, &TransportProvider::Listener::SelectedTimecodeChanged, TimeAsItIs(time));
    } else if (field == kRequestedOffsetField) {
        // The box's own report: kept, not written back to it.
        engine_->StoreSmpteOffset(MaskedOffset(time));
    } else if (field >= kFirstLocatePointField && field <= kLastLocatePointField) {
        // The reverse of RequestLocatePoint: field 0x0A is point 2.
        const uint32_t point = field - kFirstLocatePointField;
        BroadcastMessage(this, &TransportProvider::Listener::LocatePointChanged, point, TimeAsItIs(time));
    }
}

void TransportKBR::HandleADATResponce(uint8_t mdm, const uint8_t* body, uint32_t length)
{
    if (length < kMinimumFieldBody)
        return;
    const uint8_t field = body[0];
    if (field == kErrorField) {
        Log("ADAT Responce Error\n");
        return;
    }
    // Of a machine's time fields, the requested offset is the one used here.
    if (field != kRequestedOffsetField || length < kMinimumTimeBody)
        return;
    // Stored before the broadcast, so a listener that calls GetRequestedOffset in reply gets the
    // new value.
    machines_[mdm].requestedOffset = MaskedOffset(body + 1);
    BroadcastMessage(this, &TransportProvider::Listener::RequestedOffsetChanged, mdm, machines_[mdm].requestedOffset);
}
