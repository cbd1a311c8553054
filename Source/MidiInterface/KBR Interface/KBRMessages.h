#pragma once

// The sync box's messages as bytes: the maker's frame with family 0x20 (a box
// byte, a class, then property records or a control operation), the universal
// identity request and MIDI Machine Control. The builders answer whole
// messages; ReadGSRecords takes the records of a received message apart.
// Pure: bytes in, bytes or calls out.
//
// A SysEx message carries only data bytes between its F0 and F7, so no
// builder ever puts a byte of 0x80 or more inside one: those that take
// outside values answer nothing instead.

#include "GSProperty.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

using KBRMessage = std::vector<uint8_t>;

namespace kbr {

// The family-0x20 frame: F0, the maker's id, the family, then:
inline constexpr size_t kFamilyOffset = 4;
inline constexpr size_t kBoxOffset = 5;   // the GSID of the addressed box
inline constexpr size_t kClassOffset = 6; // 01 records, 02 control
inline constexpr size_t kRecordsOffset = 7;
inline constexpr size_t kOperationOffset = 7; // of a control message
inline constexpr size_t kKeyOffset = 8;
inline constexpr size_t kGSIDOffset = 10; // of the box's 'P' reply

inline constexpr uint8_t kFamilyGS = 0x20;
inline constexpr uint8_t kClassRecords = 0x01;
inline constexpr uint8_t kClassControl = 0x02;
inline constexpr uint8_t kAnyBox = 0x7F;
inline constexpr uint8_t kOperationRequest = 0x20;
inline constexpr uint8_t kOperationSetting = 0x01;
inline constexpr uint8_t kKeyGSID = 0x50;  // 'P', also the MMC device id
inline constexpr uint8_t kKeyReset = 0x53; // 'S'
inline constexpr uint8_t kKeyFlag81Off = 0x10;

// Record types.
inline constexpr uint8_t kRecordSet = 0x01;         // host to box: set a property
inline constexpr uint8_t kRecordDumpRequest = 0x21; // host to box: report everything
inline constexpr uint8_t kRecordProperty = 0x00;    // box to host
inline constexpr uint8_t kRecordReport = 0x03;      // box to host, handled as 00
inline constexpr uint8_t kRecordEndOfData = 0x40;   // box to host

// The shortest family-0x20 message the console reads (its key, byte 8, before
// the F7), and the shortest 'P' reply (the GSID, byte 10, before the F7).
inline constexpr uint32_t kMinimumGSMessageSize = 9;
inline constexpr uint32_t kMinimumGSIDReplySize = 12;
// A property set carries at most this many path and data bytes together.
inline constexpr size_t kMaximumPropertyBytes = 246;
// Packed data: at most 8 packed bytes, which unpack to 7.
inline constexpr size_t kMaximumPackedBytes = 8;
inline constexpr uint8_t kDataByteMask = 0x7F;

} // namespace kbr

// F0 7E 7F 06 01 F7.
KBRMessage IdentityRequest();
// F0 <id> 20 7F 02 20 50 F7.
KBRMessage GSIDRequest();
// F0 <id> 20 G 02 20 53 F7.
KBRMessage FactoryResetRequest(uint8_t gsid);
// F0 <id> 20 G 02 01 50 00 <deviceID> F7; nothing for an id of 0x80 or more.
std::optional<KBRMessage> SetMMCDeviceIDMessage(uint8_t gsid, uint8_t deviceID);
// F0 <id> 20 G 02 01 10 00 7F F7, sent when global flag 0x81 is off.
KBRMessage GlobalFlag81OffSetting(uint8_t gsid);
// F0 <id> 20 G 01 01 <path> <length> <data> F7. Nothing for a packed or
// unterminated path, more than 246 path and data bytes, or any byte of 0x80
// or more in path, length or data.
std::optional<KBRMessage> PropertySetMessage(uint8_t gsid, const GSProperty& property);
// F0 <id> 20 G 01 01 <prefix> 33 40 01 01 F7: attribute value 1 for the
// property whose path is the prefix and a terminal.
KBRMessage AttributeSetMessage(uint8_t gsid, const std::vector<uint8_t>& prefix);
// F0 <id> 20 G 01 21 40 F7.
KBRMessage DumpRequest(uint8_t gsid);
// F0 7F <deviceID> 06 <body> F7; nothing when a byte is 0x80 or more.
std::optional<KBRMessage> MMCCommand(uint8_t deviceID, const uint8_t* body, size_t length);

// Data byte k (0-6) of 7-in-8 packed data: the bits of the data bytes, least
// significant first, seven to a packed byte. Reads packed[k] and packed[k + 1].
uint8_t UnpackByte(const uint8_t* packed, long k);

// One property record without its type byte (path, length byte, data), from
// bytes[at] on, never beyond count: on success at moves past it. Nothing when
// it runs past count or holds a byte of 0x80 or more. A packed record yields
// floor(7L/8) of its L bytes, at most 7.
std::optional<GSProperty> ReadPropertyRecord(const uint8_t* bytes, size_t count, size_t& at);

// How the reading of a message's records ended.
enum class GSRecordsEnd {
    kComplete,    // every record was read
    kUnknownType, // a record of a type the console does not take; the rest is ignored
    kMalformed,   // a record ran past the message or held a byte of 0x80 or more; it and the rest are dropped
};

struct GSRecordsResult {
    GSRecordsEnd end = GSRecordsEnd::kComplete;
    uint8_t type = 0; // the unknown type
};

// Reads the records of a class-01 message from its bytes between byte 7 and
// the closing F7: calls property for each property record (types 00 and 03,
// attribute records included) and endOfData for each end-of-data record, in
// order.
GSRecordsResult ReadGSRecords(const uint8_t* records, size_t count,
                              const std::function<void(const GSProperty&)>& property,
                              const std::function<void()>& endOfData);
