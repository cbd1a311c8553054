/*
 * Takes the SysEx messages received from the rack unit, sorts them by family and command, updates
 * the mediator's stored state and tells the listeners. HandleSysExMsg is the entry: it passes the
 * bytes to HandleRackOrUniversalMsg, which picks one of the three family handlers, the identity
 * reply or the unknown-message path. In the family 02 and 07 handlers, leaving the switch by break
 * reports the message to UpdateRefreshDeviceState, while an early return does not, so the choice
 * between them decides whether a message counts as a reply. Family 20 runs its own exchange, in
 * which the identity word leads to the request for the unique id.
 */
#include "MIDIMediatorRZ.h"

#include "DumpParsing.h"
#include "ErrorDisplay.h"
#include "Log.h"

#include <cstring>
#include <vector>

namespace {

// Universal identity reply: F0 7E <channel> 06 02 <maker id> ... F7.
constexpr uint32_t kIdentityReplySize = 17;
constexpr uint8_t kUniversalNonRealTime = 0x7E;
constexpr uint8_t kGeneralInformation = 0x06;
constexpr uint8_t kIdentityReply = 0x02;
constexpr size_t kIdentityMakerOffset = 5;
constexpr size_t kIdentityVersionLow = 12;
constexpr size_t kIdentityVersionHigh = 13;
constexpr size_t kIdentityFlags = 15;
constexpr uint8_t kIdentityNetworkedBit = 0x01;

// The rack family's frame.
constexpr size_t kFamilyOffset = 4;
constexpr size_t kCommandOffset = 5;
constexpr size_t kBoxOffset = 6;

// Family 20 replies: the key in byte 8, the identity word in byte 10, the
// unique id in bytes 10-14; each needs its F7 after the bytes used.
constexpr size_t kGSKeyOffset = 8;
constexpr size_t kGSDataOffset = 10;
// The word at byte 10 plus the F7 give 12 bytes; the five-byte id at 10 to 14 plus the F7 give 16.
constexpr uint32_t kGSIDReplyMinimumSize = kGSDataOffset + 2;
constexpr uint32_t kUniqueIDReplyMinimumSize = kGSDataOffset + family20::kUniqueIDLength + 1;

// MMC: F0 7F <device id> 06 <body> F7.
constexpr uint8_t kUniversalRealTime = 0x7F;
constexpr uint8_t kMMCCommand = 0x06;
// F0, 7F, the device id, 06 and F7: all of the message but its body.
constexpr uint32_t kMMCFrameBytes = 5;

// Tested against byte 6 of a curve message, its curveSelect field.
constexpr uint8_t kCurveTableEndsUserControl = 0x01;
constexpr uint8_t kSetupNameKind = 0;

// True when no byte has a bit outside kDataByteMask, and also for a count of zero.
bool IsDataBytes(const uint8_t* data, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if ((data[i] & ~kDataByteMask) != 0)
            return false;
    }
    return true;
}

} // namespace

MIDIMediatorRZ::MIDIMediatorRZ(const OS_NewMidiParms& parms) : MidiPort(parms) {}

MIDIMediatorRZ::~MIDIMediatorRZ() { Log("~MIDIMediatorRZ\n"); }

// The caller's buffer must have room for the whole id, five bytes.
void MIDIMediatorRZ::GetDeviceUniqueID(uint8_t* out) { std::memcpy(out, deviceUniqueID, sizeof deviceUniqueID); }

void MIDIMediatorRZ::SetDeviceUniqueID(uint8_t* in)
{
    // The id goes into a SysEx body: a byte with the top bit set would end or
    // corrupt the message on the wire.
    for (size_t i = 0; i < sizeof deviceUniqueID; ++i)
        deviceUniqueID[i] = in[i] & kDataByteMask;
    // Addressed with gsid, so the unit's identity word must have been received before.
    SendMsg(WriteUniqueID(gsid, deviceUniqueID));
}

// Errors thrown while a message is handled are caught and reported here, so one bad message does
// not stop those that follow.
void MIDIMediatorRZ::HandleSysExMsg(uint8_t* data, uint32_t size)
{
    const LoopHold hold(*this);
    try {
        HandleRackOrUniversalMsg(data, size);
    } catch (const TempolarisError& error) {
        Velmo::HandleError(error, this);
    } catch (long status) {
        // During an upload, a follow-up that cannot reach a unit just gone is
        // the upload's to tell, once, as the device; a box here would repeat it.
        if (upload_ != Upload::none && IsUnitGoneStatus(status))
            upload_ = Upload::unitLost;
        else
            Velmo::ReportOtherException(Velmo::ErrorReporter::kRackMediatorReceivedMessage, this);
    } catch (...) {
        Velmo::ReportOtherException(Velmo::ErrorReporter::kRackMediatorReceivedMessage, this);
    }
    // Outside the try block, so the progress tick follows a message whose handling failed as well.
    BroadcastTick(kInterfaceMsgProgressTick);
}

void MIDIMediatorRZ::HandleMTC() { BroadcastMessage(this, &SmpteMsgListener::UpdateMTCTime, mtcTime); }

// The order of the tests matters: a rack frame is settled first, then an identity reply, then the
// lone end byte, and only what none of them takes goes to the unknown-message listeners.
void MIDIMediatorRZ::HandleRackOrUniversalMsg(uint8_t* data, uint32_t size)
{
    if (IsZervSysExMsg(data, size)) {
        switch (data[kFamilyOffset]) {
        case kFamily02:
            ProcessQBR1SysEx(data, size);
            break;
        case kFamily07:
            ProcessQBR2SysEx(data, size);
            break;
        case kFamily20:
            ProcessGSSysEx(data, size);
            break;
        default:
            break;
        }
        // A rack frame of another family ends here too and is not announced as unknown.
        return;
    }
    if (ProcessIdentityReply(data, size))
        return;
    // A single F7 restarts the read only while a refresh is under way; at other times it is
    // announced like any unknown message.
    if (size == 1 && refreshState != 0 && data[0] == kSysExEnd) {
        Log("Detected RZ startup error, refreshing data\n");
        RefreshData();
        return;
    }
    AnnounceUnlessFullRead(&UnknownMsgListener::HandleUnknownMessage, data, size);
}

bool MIDIMediatorRZ::ProcessIdentityReply(const uint8_t* data, uint32_t size)
{
    // The size is tested before any byte is read. The channel in byte 2 is not compared, so a
    // reply on any channel is accepted.
    if (data == nullptr || size != kIdentityReplySize || data[0] != kSysExStart ||
        data[1] != kUniversalNonRealTime || data[3] != kGeneralInformation || data[4] != kIdentityReply ||
        std::memcmp(data + kIdentityMakerOffset, zerv::kZervSysExID, sizeof zerv::kZervSysExID) != 0)
        return false;
    const uint8_t low = data[kIdentityVersionLow];
    // Byte 13 becomes the top byte, then come the low and the high half of byte 12, and the last
    // byte stays 0. With byte 12 = 0x21 and byte 13 = 0x03 the version is 0x03010200.
    const uint32_t version = static_cast<uint32_t>(data[kIdentityVersionHigh]) << 24 |
                             static_cast<uint32_t>(low & 0x0F) << 16 | static_cast<uint32_t>(low >> 4) << 8;
    // A networked reply only records its version and the networked state; the other kind also
    // reports to the refresh.
    if ((data[kIdentityFlags] & kIdentityNetworkedBit) != 0) {
        SetNetworkedState(true);
        Log("Networked version detected.\n");
        networkedVersion = version;
    } else {
        Log("Device version detected.\n");
        deviceVersion = version;
        UpdateRefreshDeviceState(kRefreshCodeIdentityReply);
    }
    return true;
}

// Builds the received message, copies it into stored and broadcasts update. False means the bytes
// did not form a Message and nothing changed, which lets the caller return without counting a
// reply. With quietInFullRead set, a message arriving while gettingAllData holds is stored without
// a broadcast and still returns true.
template <class Message, class Listener>
bool MIDIMediatorRZ::StoreAndAnnounce(Message& stored, const uint8_t* data, uint32_t size, void (Listener::*update)(),
                                      bool quietInFullRead)
{
    if (!Message::CanBuildFrom(data, size))
        return false;
    const Message received(data, size);
    stored.Copy(received);
    if (!(quietInFullRead && gettingAllData))
        BroadcastMessage(this, update);
    // Cleared after the broadcast, so that listeners can still see which fields changed.
    stored.ClearFieldChangedFlags();
    return true;
}

// Runs once the frame has been recognised as the rack family's; each case checks the rest with its
// class's CanBuildFrom before building from the bytes.
void MIDIMediatorRZ::ProcessQBR1SysEx(const uint8_t* data, uint32_t size)
{
    const uint8_t command = data[kCommandOffset];
    switch (command) {
    case family02::kRS422Routing: {
        if (!RS422Routing::CanBuildFrom(data, size))
            return;
        const RS422Routing received(data, size);
        // A port without an entry stores nothing, yet the message is still announced and counted
        // as a reply.
        if (RS422Routing* entry = RoutingEntryForPort(received.port))
            entry->Copy(received);
        AnnounceUnlessFullRead(&ChannelRoutingListener::UpdateRS422Routing);
        current->rs422Routing[0].ClearFieldChangedFlags();
        current->rs422Routing[1].ClearFieldChangedFlags();
        break;
    }
    case family02::kGlobalParameters:
        if (!StoreAndAnnounce(globalParameters, data, size, &GlobalParametersListener::UpdateGlobalParameters, true))
            return;
        break;
    case family02::kSMPTEMsg:
        if (!SMPTEMsg::CanBuildFrom(data, size))
            return;
        // Another box's SMPTE settings are not this unit's: dropped, but still a reply.
        if (data[kBoxOffset] == kBoxFirstUnit)
            StoreAndAnnounce(current->smpte, data, size, &SmpteMsgListener::UpdateSmpte, true);
        break;
    case family02::kSyncMsg:
        if (!StoreAndAnnounce(current->sync, data, size, &SyncMsgListener::UpdateSyncMsg, true))
            return;
        break;
    case family02::kRemoteControlPanic: {
        if (!RemoteControlPanic::CanBuildFrom(data, size))
            return;
        RemoteControlPanic received(data, size);
        // Nothing is stored: listeners get a pointer to a local object, valid only during the
        // call. The bulk dump below is passed the same way.
        BroadcastMessage(this, &PanicListener::Update, &received);
        break;
    }
    case family02::kBulkDump: {
        if (!BulkDump::CanBuildFrom(data, size))
            return;
        BulkDump dump(data, size);
        Log("Bulk dump box id: %d\n", static_cast<int>(dump.boxID.Get()));
        // Only the second unit of a pair sends this box id, so its dump proves the networked
        // state, which is set before listeners get the dump.
        if (dump.boxID == kBoxSecondUnit)
            SetNetworkedState(true);
        BroadcastMessage(this, &BulkDumpListener::Update, &dump);
        break;
    }
    case family02::kSyncStatus:
        if (!StoreAndAnnounce(syncStatus, data, size, &SyncStatusListener::UpdateSyncStatus, false))
            return;
        break;
    // Unlike in family 07, a command not handled here still reaches UpdateRefreshDeviceState.
    default:
        Log("An unimportant msg was received.\n");
        break;
    }
    UpdateRefreshDeviceState(RefreshCode(kFamily02, command));
}

void MIDIMediatorRZ::ProcessQBR2SysEx(const uint8_t* data, uint32_t size)
{
    const uint8_t command = data[kCommandOffset];
    switch (command) {
    case family07::kPedalMessage:
        // Listeners get the whole raw frame, F0 included. The cast is needed because their Update
        // takes a non-const pointer; the knob list, for one, finds the id at byte 6.
        AnnounceUnlessFullRead(&PedalMsgListener::Update, const_cast<uint8_t*>(data), size);
        break;
    case family07::kKnobMessage:
        AnnounceUnlessFullRead(&KnobMsgListener::Update, const_cast<uint8_t*>(data), size);
        break;
    case family07::kPedalCurveTableMsg: {
        if (!PedalCurveTableMsg::CanBuildFrom(data, size))
            return;
        PedalCurveTableMsg received(data, size);
        AnnounceUnlessFullRead(&PedalCurveTableListener::Update, &received);
        // The table with bit 0 clear is announced but does not count as the reply; the one with
        // bit 0 set, pedal B's, does.
        if ((data[kBoxOffset] & kCurveTableEndsUserControl) == 0)
            return;
        break;
    }
    case family07::kBaseSetupOrModifierName: {
        if (!BaseSetupOrModifierName::CanBuildFrom(data, size))
            return;
        BaseSetupOrModifierName received(data, size);
        // Names of modifiers are not passed on, but they still count as a reply.
        if (received.nameKind == kSetupNameKind)
            AnnounceUnlessFullRead(&BaseSetupModifierNameListener::Update, &received);
        break;
    }
    case family07::kActivateBaseSetup: {
        if (!ActivateBaseSetup::CanBuildFrom(data, size))
            return;
        const ActivateBaseSetup received(data, size);
        // The id and the known flag are set before the announcement, so listeners asking for the
        // active setup find the new one.
        SetCurrentBaseSetupID(received.setupID);
        activeSetupKnown = true;
        AnnounceUnlessFullRead(&ActiveBaseSetupListener::UpdateBaseSetup);
        break;
    }
    case family07::kPatchMsg:
        if (!StoreAndAnnounce(current->patch, data, size, &PatchListener::UpdatePatch, false))
            return;
        break;
    case family07::kMemoryRemaining:
        if (!StoreAndAnnounce(memoryRemaining, data, size, &MemoryRemainingListener::UpdateMemoryRemaining, false))
            return;
        break;
    case family07::kPresetTrigger: {
        if (!PresetTrigger::CanBuildFrom(data, size))
            return;
        // Written out instead of using StoreAndAnnounce because these listeners take the received
        // message as an argument; the broadcast also goes out during a full read.
        PresetTrigger received(data, size);
        presetTrigger.Copy(received);
        BroadcastMessage(this, &PresetTriggerListener::UpdatePresetTrigger, &received);
        presetTrigger.ClearFieldChangedFlags();
        break;
    }
    case family07::kPedalType2Msg:
        if (!StoreAndAnnounce(current->pedalType2, data, size, &PedalType2Listener::UpdatePedalType2, true))
            return;
        break;
    // Other commands end here without reporting to the refresh.
    default:
        return;
    }
    UpdateRefreshDeviceState(RefreshCode(kFamily07, command));
}

void MIDIMediatorRZ::ProcessGSSysEx(const uint8_t* data, uint32_t size)
{
    // At least ten bytes are needed to go on, which covers the key at byte 8; each key then checks
    // the length of its own data.
    if (size <= kGSKeyOffset + 1)
        return;
    switch (data[kGSKeyOffset]) {
    case family20::kKeyGSID:
        if (size < kGSIDReplyMinimumSize || !IsDataBytes(data + kGSDataOffset, 1))
            return;
        Log("Got GSID\n");
        // Stored first, because the request that follows is addressed to this word; its answer
        // comes back through the case below.
        gsid = data[kGSDataOffset];
        SendMsg(RequestUniqueID(gsid));
        break;
    case family20::kKeyUniqueID:
        Log("Got uniqueID\n");
        // A reply that is too short or holds a non-data byte leaves the previous id in place.
        if (size >= kUniqueIDReplyMinimumSize && IsDataBytes(data + kGSDataOffset, family20::kUniqueIDLength))
            std::memcpy(deviceUniqueID, data + kGSDataOffset, family20::kUniqueIDLength);
        break;
    default:
        break;
    }
}

// Wraps body, given without F0 and F7, in a universal real-time frame for the device id in the
// stored global parameters. A three-byte body makes a message of eight bytes.
void MIDIMediatorRZ::SendMMC(const uint8_t* body, uint32_t length)
{
    std::vector<uint8_t> message;
    message.reserve(length + kMMCFrameBytes);
    message.push_back(kSysExStart);
    message.push_back(kUniversalRealTime);
    message.push_back(globalParameters.mmcDeviceID);
    message.push_back(kMMCCommand);
    message.insert(message.end(), body, body + length);
    message.push_back(kSysExEnd);
    SendMsg(message.data(), static_cast<uint32_t>(message.size()));
}

// Works in one direction: false is ignored, so a later call cannot take back the networked state
// or the larger cable counts.
void MIDIMediatorRZ::SetNetworkedState(bool on)
{
    if (!on)
        return;
    networked = true;
    deviceInfo.numSources = kImageCables;
    deviceInfo.numDests = kImageCables;
}

void MIDIMediatorRZ::BroadcastTick(uint32_t code)
{
    BroadcastMessage(this, &DataIsCurrentListener::AsyncronousOperationMsg, code);
}
