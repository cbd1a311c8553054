/*
 * Receives the messages of one sync box, keeps what they report and sends requests and edits back.
 * A read-back is a chain of replies: RefreshData asks for the identity, ProcessIdentityReply
 * stores the MMC device id and asks for the GSID, and ProcessGSSysEx stores the GSID and starts
 * the dump whose records fill propertyList. The order matters because later messages carry the ids
 * learned earlier. Listeners hear of stored records, time codes, progress and messages not taken
 * here. Edits go through SendEdit, which changes the list only when a message could be built.
 */
#include "MIDIMediatorKBR.h"

#include "ErrorDisplay.h"
#include "KBRMessages.h"
#include "Log.h"
#include "ReferenceHolders.h"
#include "TempolarisError.h"
#include "ZervSysEx.h"
#include "ZervIdentifiers.h"

#include <cstring>

namespace {

constexpr uint8_t kSysExStart = 0xF0;
constexpr uint8_t kSysExEnd = 0xF7;

// The box's identity reply: F0 7E d 06 02, the maker's id, family 01 00,
// member 01 00, four revision bytes, F7.
constexpr uint32_t kIdentityReplySize = 17;
constexpr uint8_t kUniversalNonRealTime = 0x7E;
constexpr uint8_t kGeneralInformation = 0x06;
constexpr uint8_t kIdentityReply = 0x02;
constexpr size_t kIdentityDeviceOffset = 2;
constexpr size_t kIdentityMakerOffset = 5;
constexpr size_t kIdentityFamilyOffset = 8;
// Family and member are neighbours at bytes 8 to 11, so one comparison covers both.
constexpr uint8_t kSyncBoxFamilyAndMember[] = {0x01, 0x00, 0x01, 0x00};
// Of the four revision bytes, 12 to 15, these two go into version.
constexpr size_t kIdentityRevisionLow = 12;
constexpr size_t kIdentityRevisionHigh = 13;

// The box's MMC response with the selected time code: F0 7F D 07 01 hr mn sc
// fr st F7.
constexpr uint32_t kSelectedTimeCodeSize = 11;
constexpr uint8_t kUniversalRealTime = 0x7F;
constexpr uint8_t kMMCResponse = 0x07;
constexpr uint8_t kSelectedTimeCodeField = 0x01;
constexpr size_t kResponseFieldOffset = 4;
constexpr size_t kResponseTimeOffset = 5;
// The masks drop the upper bits of each time byte, so that only the number is left: an hours byte
// of 0x61 gives 0x61 & 0x1F = 1.
constexpr uint8_t kHoursMask = 0x1F;
constexpr uint8_t kMinutesSecondsMask = 0x3F;
constexpr uint8_t kFramesMask = 0x1F;

// MMC READ bodies: the requested offset of the box, the selected time code of
// every device.
constexpr uint8_t kReadRequestedOffset[] = {0x42, 0x01, 0x03};
constexpr uint8_t kReadSelectedTimeCode[] = {0x42, 0x01, 0x01};
constexpr uint8_t kAllDevices = 0x7F;

// The prefixes whose attributes the start-up sequence sets, in its order.
const std::vector<uint8_t> kStartUpAttributePrefixes[] = {
    {0x01, 0x00, 0x20}, // the output frame format
    {0x01, 0x32},       // the sync mode
    {0x01, 0x10, 0x00}, // the word-clock output frequency
    {0x03, 0x00},       // the machine list
    {0x03, 0x00, 0x00}, // the type of machine 0
    {0x01, 0x11},       // the sync status
};

bool IsDataByte(uint8_t byte) { return (byte & ~kbr::kDataByteMask) == 0; }

} // namespace

MIDIMediatorKBR::MIDIMediatorKBR(const OS_NewMidiParms& parms) : MidiPort(parms) {}

MIDIMediatorKBR::~MIDIMediatorKBR() { Log("~MIDIMediatorKBR\n"); }

void MIDIMediatorKBR::HandleSysExMsg(uint8_t* data, uint32_t size)
{
    // Showing an error can run the event loop, where the last other reference may be released; the
    // hold keeps this object alive until the final broadcast.
    const LoopHold hold(*this);
    Log("KBR ");
    PrintMsg(data, size);
    try {
        HandleMessage(data, size);
    } catch (const TempolarisError& error) {
        Velmo::HandleError(error, this);
    } catch (...) {
        Velmo::ReportOtherException(Velmo::ErrorReporter::kSyncBoxMediatorReceivedMessage, this);
    }
    // Stands after the handlers so that progress is reported for a failed message too.
    BroadcastProgress(kInterfaceProgressTick);
}

void MIDIMediatorKBR::HandleMTC() { BroadcastMessage(this, &MTCListener::UpdateMTCTime, mtcTime); }

void MIDIMediatorKBR::HandleMessage(const uint8_t* data, uint32_t size)
{
    // Messages with the maker's id end here, even when they are too short or of another family, so
    // UnknownMsgListener does not get them. The size test comes first because ProcessGSSysEx reads
    // byte 8 without a check of its own.
    if (IsZervSysExMsg(data, size)) {
        if (size >= kbr::kMinimumGSMessageSize && data[kbr::kFamilyOffset] == kbr::kFamilyGS)
            ProcessGSSysEx(data, size);
        return;
    }
    if (ProcessIdentityReply(data, size) || ProcessSelectedTimeCode(data, size))
        return;
    // A lone F7 restarts the whole read-back from the identity request.
    if (size == 1 && data[0] == kSysExEnd) {
        Log("Detected KBR startup error, refreshing data\n");
        RefreshData();
        return;
    }
    // The listener takes a non-const pointer. The bytes came in through HandleSysExMsg as
    // non-const, so the cast only restores that.
    BroadcastMessage(this, &UnknownMsgListener::HandleUnknownMessage, const_cast<uint8_t*>(data), size);
}

bool MIDIMediatorKBR::ProcessIdentityReply(const uint8_t* data, uint32_t size)
{
    // The size is compared first, which keeps every fixed offset below inside the message. The
    // device id must be a data byte because later MMC messages carry it.
    if (size != kIdentityReplySize || data[0] != kSysExStart || data[1] != kUniversalNonRealTime ||
        data[3] != kGeneralInformation || data[4] != kIdentityReply ||
        std::memcmp(data + kIdentityMakerOffset, zerv::kZervSysExID, sizeof zerv::kZervSysExID) != 0 ||
        std::memcmp(data + kIdentityFamilyOffset, kSyncBoxFamilyAndMember, sizeof kSyncBoxFamilyAndMember) != 0 ||
        !IsDataByte(data[kIdentityDeviceOffset]))
        return false;
    mmcDeviceID = data[kIdentityDeviceOffset];
    const uint8_t low = data[kIdentityRevisionLow];
    // The high revision byte goes on top, then the low nibble of the other byte, then its high
    // nibble: high 0x03 and low 0x21 give 0x03010200.
    version = static_cast<uint32_t>(data[kIdentityRevisionHigh]) << 24 | static_cast<uint32_t>(low & 0x0F) << 16 |
              static_cast<uint32_t>(low >> 4) << 8;
    Log("Device version detected %d.\n", static_cast<int>(version));
    // SendMMC addresses mmcDeviceID, so this must follow the assignment above. The GSID request
    // goes to any box, as the GSID may not be known yet.
    SendMMC(kReadRequestedOffset, sizeof kReadRequestedOffset);
    SendBytes(GSIDRequest());
    return true;
}

bool MIDIMediatorKBR::ProcessSelectedTimeCode(const uint8_t* data, uint32_t size)
{
    // The start-up request goes to all devices, so others may answer as well. A time code from
    // another device id is refused here and reaches the UnknownMsgListener instead.
    if (size != kSelectedTimeCodeSize || data[0] != kSysExStart || data[1] != kUniversalRealTime ||
        data[2] != mmcDeviceID || data[3] != kMMCResponse || data[kResponseFieldOffset] != kSelectedTimeCodeField)
        return false;
    const uint8_t* time = data + kResponseTimeOffset;
    const SYNCCOUNT selected = MakeSyncCount(time[0] & kHoursMask, time[1] & kMinutesSecondsMask,
                                             time[2] & kMinutesSecondsMask, time[3] & kFramesMask);
    ReplaceMTCTime(selected);
    BroadcastMessage(this, &MTCListener::UpdateMTCTime, selected);
    return true;
}

void MIDIMediatorKBR::ProcessGSSysEx(const uint8_t* data, uint32_t size)
{
    // The GSID and reset answers are handled before the box byte is compared with gsid: until the
    // first GSID answer there is no valid value to compare it with.
    const uint8_t key = data[kbr::kKeyOffset];
    if (key == kbr::kKeyGSID) {
        // The GSID is byte 10, which only a message of 12 bytes or more holds
        // before its F7.
        if (size < kbr::kMinimumGSIDReplySize || !IsDataByte(data[kbr::kGSIDOffset]))
            return;
        // Stored before the start-up sequence, whose attribute and dump messages are addressed
        // with it.
        gsid = data[kbr::kGSIDOffset];
        Log("Got GSID %x\n", gsid);
    }
    if (key == kbr::kKeyGSID || key == kbr::kKeyReset) {
        SendStartUpSequence();
        return;
    }
    if (data[kbr::kBoxOffset] != gsid || data[kbr::kClassOffset] != kbr::kClassRecords)
        return;
    // Leaves out the 7 bytes of the frame's head and the closing F7: a message of 20 bytes holds
    // 12 record bytes. With at least 9 bytes guaranteed by HandleMessage, the count is 1 or more.
    // Both callbacks run inside this call.
    const GSRecordsResult result = ReadGSRecords(
        data + kbr::kRecordsOffset, size - kbr::kRecordsOffset - 1,
        [this](const GSProperty& received) {
            // Attribute records are neither stored nor announced.
            if (received.IsGSAttributesMsg())
                return;
            GSProperty* stored = StoreGSProperty(received, propertyList);
            BroadcastMessage(this, &GSPropertyListener::UpdateGSProperty, stored);
        },
        [this] {
            // Set before the broadcast, so that a listener reacting to it already finds
            // HasReadAllData true.
            hasReadAllData_ = true;
            BroadcastProgress(kInterfaceDataCurrent);
        });
    if (result.end == GSRecordsEnd::kUnknownType)
        Log("no support for msg type %d\n", result.type);
    else if (result.end == GSRecordsEnd::kMalformed)
        Log("KBR record cut short or holding a status byte, the rest of the message dropped\n");
}

// The time code request does not need the GSID, but the rest does. The dump request goes last,
// after the attributes are set.
void MIDIMediatorKBR::SendStartUpSequence()
{
    SendMMCTo(kAllDevices, kReadSelectedTimeCode, sizeof kReadSelectedTimeCode);
    for (const std::vector<uint8_t>& prefix : kStartUpAttributePrefixes)
        SendAttributeSet(prefix);
    SendDumpRequest();
}

// Returns at once with the ids and the list as they were; they change as the replies come in.
void MIDIMediatorKBR::RefreshData() { SendBytes(IdentityRequest()); }

void MIDIMediatorKBR::SendMMC(const uint8_t* body, uint32_t length) { SendMMCTo(mmcDeviceID, body, length); }

void MIDIMediatorKBR::SendMMCTo(uint8_t deviceID, const uint8_t* body, uint32_t length)
{
    const std::optional<KBRMessage> message = MMCCommand(deviceID, body, length);
    if (!message) {
        Log("KBR MMC message with a byte of 0x80 or more not sent\n");
        return;
    }
    SendBytes(*message);
}

// mmcDeviceID is left alone here. The identity reply that RefreshData asks for brings the value
// the box then reports.
void MIDIMediatorKBR::SetMMCDevID(uint8_t id)
{
    const std::optional<KBRMessage> message = SetMMCDeviceIDMessage(gsid, id);
    if (!message)
        return;
    SendBytes(*message);
    RefreshData();
}

void MIDIMediatorKBR::CompleteReset() { SendBytes(FactoryResetRequest(gsid)); }

void MIDIMediatorKBR::SendGSProperty(const GSProperty& property)
{
    const std::optional<KBRMessage> message = PropertySetMessage(gsid, property);
    if (!message) {
        Log("KBR property not sent: packed, too long or not data bytes\n");
        return;
    }
    SendBytes(*message);
}

// Edits a copy, so a refused value leaves the list as it was. With stored data 10 20, index 1 and
// value 05, the box is sent 10 05; value 80 sends nothing and 10 20 stays. An index equal to the
// data size is already out of range.
void MIDIMediatorKBR::SetPropertyDataAt(const GSPath& path, GSPropertyList& list, uint32_t index, uint8_t value)
{
    const auto found = GetPropertyByPath(path, list);
    if (found == list.end() || index >= found->data.size())
        return;
    std::vector<uint8_t> data = found->data;
    data[index] = value;
    SendEdit(*found, std::move(data));
}

// Unlike SetPropertyDataAt, this searches the mediator's own list. Equal data is not filtered out:
// it is sent again and answers true.
bool MIDIMediatorKBR::ReplacePropertyData(const GSPath& path, const std::vector<uint8_t>& data)
{
    const auto found = GetPropertyByPath(path, propertyList);
    if (found == propertyList.end() || data.size() != found->data.size())
        return false;
    return SendEdit(*found, data);
}

// Builds the message first, since that is where path and data are checked, and touches stored only
// when it succeeded. The list is updated before sending, so code that reads it during the send
// sees the new data. No UpdateGSProperty is broadcast from here; a caller that needs other views
// refreshed must see to it.
bool MIDIMediatorKBR::SendEdit(GSProperty& stored, std::vector<uint8_t> data)
{
    const std::optional<KBRMessage> message = PropertySetMessage(gsid, GSProperty{stored.path, data});
    if (!message) {
        Log("KBR property not sent: packed, too long or not data bytes\n");
        return false;
    }
    stored.data = std::move(data);
    SendBytes(*message);
    return true;
}

void MIDIMediatorKBR::SendAttributeSet(const std::vector<uint8_t>& prefix)
{
    SendBytes(AttributeSetMessage(gsid, prefix));
}

void MIDIMediatorKBR::SendDumpRequest() { SendBytes(DumpRequest(gsid)); }

void MIDIMediatorKBR::SendGlobalFlag81OffSetting() { SendBytes(GlobalFlag81OffSetting(gsid)); }

void MIDIMediatorKBR::SendBytes(const std::vector<uint8_t>& message)
{
    SendMsg(message.data(), static_cast<uint32_t>(message.size()));
}

void MIDIMediatorKBR::BroadcastProgress(uint32_t code)
{
    BroadcastMessage(this, &DataIsCurrentListener::AsyncronousOperationMsg, code);
}
