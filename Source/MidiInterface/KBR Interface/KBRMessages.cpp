/*
 * Turns requests and property values into SysEx messages, and takes the records of a received
 * message apart again. On the way out, the maker's messages start with GSFrame, gain their own
 * bytes and end with Closed, while the universal and MMC messages write their own heads. On the
 * way in, ReadGSRecords walks the records by type and lends its position to ReadPropertyRecord,
 * which moves it on and unpacks packed data through UnpackByte. Nothing is kept between calls.
 */
#include "KBRMessages.h"

#include "ZervIdentifiers.h"

#include <algorithm>
#include <initializer_list>

namespace {

constexpr uint8_t kSysExStart = 0xF0;
constexpr uint8_t kSysExEnd = 0xF7;

constexpr uint8_t kUniversalNonRealTime = 0x7E;
constexpr uint8_t kUniversalRealTime = 0x7F;
constexpr uint8_t kAllDevices = 0x7F;
constexpr uint8_t kGeneralInformation = 0x06;
constexpr uint8_t kIdentityRequest = 0x01;
constexpr uint8_t kMMCCommand = 0x06;

constexpr uint8_t kAttributeValue = 0x01;
constexpr uint8_t kAttributeLength = 0x01;

bool IsDataByte(uint8_t byte) { return (byte & ~kbr::kDataByteMask) == 0; }

// An empty vector passes, so a property without data can still be sent, with length 0.
bool AreDataBytes(const std::vector<uint8_t>& bytes) { return std::all_of(bytes.begin(), bytes.end(), IsDataByte); }

// F0, the maker's id, family 20, the box byte and the class.
KBRMessage GSFrame(uint8_t box, uint8_t messageClass)
{
    // The braces make a vector of one byte, F0; parentheses would make 240 zero bytes.
    KBRMessage message{kSysExStart};
    message.insert(message.end(), std::begin(zerv::kZervSysExID), std::end(zerv::kZervSysExID));
    message.push_back(kbr::kFamilyGS);
    message.push_back(box);
    message.push_back(messageClass);
    return message;
}

KBRMessage Closed(KBRMessage message)
{
    message.push_back(kSysExEnd);
    return message;
}

// The operation bytes go in unchecked, so a caller with an outside value has to test it first, as
// SetMMCDeviceIDMessage does.
KBRMessage ControlMessage(uint8_t box, std::initializer_list<uint8_t> operation)
{
    KBRMessage message = GSFrame(box, kbr::kClassControl);
    message.insert(message.end(), operation);
    return Closed(std::move(message));
}

} // namespace

KBRMessage IdentityRequest()
{
    return {kSysExStart, kUniversalNonRealTime, kAllDevices, kGeneralInformation, kIdentityRequest, kSysExEnd};
}

KBRMessage GSIDRequest() { return ControlMessage(kbr::kAnyBox, {kbr::kOperationRequest, kbr::kKeyGSID}); }

KBRMessage FactoryResetRequest(uint8_t gsid) { return ControlMessage(gsid, {kbr::kOperationRequest, kbr::kKeyReset}); }

std::optional<KBRMessage> SetMMCDeviceIDMessage(uint8_t gsid, uint8_t deviceID)
{
    if (!IsDataByte(deviceID))
        return std::nullopt;
    return ControlMessage(gsid, {kbr::kOperationSetting, kbr::kKeyGSID, 0x00, deviceID});
}

KBRMessage GlobalFlag81OffSetting(uint8_t gsid)
{
    return ControlMessage(gsid, {kbr::kOperationSetting, kbr::kKeyFlag81Off, 0x00, kbr::kDataByteMask});
}

std::optional<KBRMessage> PropertySetMessage(uint8_t gsid, const GSProperty& property)
{
    const GSPath& path = property.path;
    // The length travels as one data byte, so data stops at 127 bytes even when the sum is within
    // the limit: 3 path bytes and 128 data bytes make only 131 and are still refused. This also
    // keeps the later cast of the size to one byte exact.
    if (!path.IsTerminated() || path.IsPacked() || path.size() + property.data.size() > kbr::kMaximumPropertyBytes ||
        property.data.size() > kbr::kDataByteMask || !AreDataBytes(path.Bytes()) || !AreDataBytes(property.data))
        return std::nullopt;
    KBRMessage message = GSFrame(gsid, kbr::kClassRecords);
    message.push_back(kbr::kRecordSet);
    message.insert(message.end(), path.Bytes().begin(), path.Bytes().end());
    message.push_back(static_cast<uint8_t>(property.data.size()));
    message.insert(message.end(), property.data.begin(), property.data.end());
    return Closed(std::move(message));
}

KBRMessage AttributeSetMessage(uint8_t gsid, const std::vector<uint8_t>& prefix)
{
    KBRMessage message = GSFrame(gsid, kbr::kClassRecords);
    message.push_back(kbr::kRecordSet);
    message.insert(message.end(), prefix.begin(), prefix.end());
    // The prefix must come without a terminal, because the attributes byte extends the path before
    // it is closed: 01 32 becomes 01 32 33 40, then length 1 and value 1.
    message.insert(message.end(), {kGSPathAttributesByte, kGSPathPlainTerminal, kAttributeLength, kAttributeValue});
    return Closed(std::move(message));
}

KBRMessage DumpRequest(uint8_t gsid)
{
    KBRMessage message = GSFrame(gsid, kbr::kClassRecords);
    message.insert(message.end(), {kbr::kRecordDumpRequest, kGSPathPlainTerminal});
    return Closed(std::move(message));
}

std::optional<KBRMessage> MMCCommand(uint8_t deviceID, const uint8_t* body, size_t length)
{
    KBRMessage message{kSysExStart, kUniversalRealTime, deviceID, kMMCCommand};
    message.insert(message.end(), body, body + length);
    // The test skips the leading F0 and runs before Closed adds F7, the two bytes that may exceed
    // 0x7F. It covers deviceID as well as the body.
    if (!std::all_of(message.begin() + 1, message.end(), IsDataByte))
        return std::nullopt;
    return Closed(std::move(message));
}

// Takes the upper bits of packed[k] and fills the top from packed[k + 1]. For k = 0, 7F 01 gives
// 0x7F | 0x01 << 7 = 0xFF. The indexing holds for k up to 6 only, since an eighth byte would start
// at packed[8], not packed[7].
uint8_t UnpackByte(const uint8_t* packed, long k)
{
    const int shift = static_cast<int>(k % 7);
    return static_cast<uint8_t>((packed[k] >> shift | packed[k + 1] << (7 - shift)) & 0xFF);
}

std::optional<GSProperty> ReadPropertyRecord(const uint8_t* bytes, size_t count, size_t& at)
{
    size_t next = at;
    // Stops at the terminal, at a byte of 0x80 or more, or at count; the test below tells these
    // apart. The caller must pass at no greater than count, or count - next would wrap.
    while (next < count && IsDataByte(bytes[next]) && (bytes[next] & kGSPathTerminalBit) == 0)
        ++next;
    // The terminal and the length byte must follow, both data bytes.
    if (count - next < 2 || !IsDataByte(bytes[next]) || !IsDataByte(bytes[next + 1]))
        return std::nullopt;
    GSProperty record;
    record.path = GSPath(bytes + at, next + 1 - at);
    const size_t length = bytes[next + 1];
    const uint8_t* data = bytes + next + 2;
    // Two bytes are known to follow next, so the subtraction cannot wrap.
    if (length > count - (next + 2) || !std::all_of(data, data + length, IsDataByte))
        return std::nullopt;
    if (record.path.IsPacked()) {
        // The box's packed data holds at most 7 bytes; anything past 8 packed
        // bytes would need a wider unpacking than the box uses.
        const size_t unpacked = std::min(length, kbr::kMaximumPackedBytes) * 7 / 8;
        // 8 packed bytes give 7 and 5 give 35 / 8 = 4. The result is below any nonzero length, so
        // reading packed[k + 1] stays inside the record.
        for (size_t k = 0; k < unpacked; ++k)
            record.data.push_back(UnpackByte(data, static_cast<long>(k)));
    } else {
        record.data.assign(data, data + length);
    }
    // Written on success only: after a failure the caller's position still points at the record's
    // path.
    at = next + 2 + length;
    return record;
}

GSRecordsResult ReadGSRecords(const uint8_t* records, size_t count,
                              const std::function<void(const GSProperty&)>& property,
                              const std::function<void()>& endOfData)
{
    size_t at = 0;
    while (at < count) {
        const uint8_t type = records[at++];
        // This record is its type byte alone, so reading goes on with the next byte.
        if (type == kbr::kRecordEndOfData) {
            endOfData();
            continue;
        }
        // The length of an unknown record cannot be told, so there is no way to find the next one.
        // Records before it have already been delivered.
        if (type != kbr::kRecordProperty && type != kbr::kRecordReport)
            return {GSRecordsEnd::kUnknownType, type};
        const std::optional<GSProperty> received = ReadPropertyRecord(records, count, at);
        if (!received)
            return {GSRecordsEnd::kMalformed, type};
        property(*received);
    }
    return {};
}
