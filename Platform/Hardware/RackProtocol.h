#pragma once

// The rack units' own SysEx vocabulary, as the emulated unit reads and writes it.
// These tables are written from the unit's side and share nothing with the
// console's message classes, so a layout misread on either side fails a test
// instead of agreeing with itself.

#include <cstddef>
#include <cstdint>

namespace hardware::rack {

inline constexpr uint8_t kSysExStart = 0xF0;
inline constexpr uint8_t kSysExEnd = 0xF7;
inline constexpr uint8_t kTimingClock = 0xF8;
inline constexpr uint8_t kTimeCodeQuarterFrame = 0xF1;

// Frame of the maker's own messages: F0, the three id bytes, family, command.
inline constexpr size_t kFamilyOffset = 4;
inline constexpr size_t kCommandOffset = 5;
inline constexpr size_t kBoxOffset = 6;
inline constexpr size_t kHeaderSize = 6;

enum class Family : uint8_t {
    kCables = 0x02,  // cables, globals, sync
    kSetups = 0x07,  // setups, pedals, knobs
    kIdentity = 0x20 // identity word and unique id
};

// Family 02 commands and their sizes on the wire (F0 to F7 inclusive).
namespace cables {
inline constexpr uint8_t kChannelizeInputs = 0x04;
inline constexpr uint8_t kChannelizeOutputs = 0x05;
inline constexpr uint8_t kChannelMuteByInput = 0x06;
inline constexpr uint8_t kChannelMuteByOutput = 0x07;
inline constexpr uint8_t kSystemMuteByInput = 0x08;
inline constexpr uint8_t kSystemMuteByOutput = 0x09;
inline constexpr uint8_t kMergeAssign = 0x0A;
inline constexpr uint8_t kRoutingOfPort = 0x0B;
inline constexpr uint8_t kGlobalParameters = 0x0C;
inline constexpr uint8_t kSmpte = 0x0D;
inline constexpr uint8_t kFullReset = 0x0E;
inline constexpr uint8_t kSync = 0x0F;
inline constexpr uint8_t kPanic = 0x10;
inline constexpr uint8_t kRequestRoutingOfPort = 0x1B;
inline constexpr uint8_t kRequestGlobalParameters = 0x1C;
inline constexpr uint8_t kRequestSmpte = 0x1D;
inline constexpr uint8_t kRequestSync = 0x1F;
inline constexpr uint8_t kBulkDump = 0x20;
inline constexpr uint8_t kRequestBulkDump = 0x30;
inline constexpr uint8_t kSyncStatus = 0x50;

inline constexpr size_t kChannelBlockSize = 24; // 04 to 07
inline constexpr size_t kSystemMuteSize = 9;    // 08, 09
inline constexpr size_t kMergeAssignSize = 11;
inline constexpr size_t kRoutingSize = 11;
inline constexpr size_t kGlobalParametersSize = 18;
inline constexpr size_t kSmpteSize = 22;
inline constexpr size_t kFullResetSize = 8;
inline constexpr size_t kSyncSize = 58;
inline constexpr size_t kPanicSize = 10;
inline constexpr size_t kShortRequestSize = 8; // 1B, 1C, 1D, 30
inline constexpr size_t kRequestSyncSize = 9;
inline constexpr size_t kBulkDumpSize = 585;
inline constexpr size_t kSyncStatusSize = 21;

// Per-cable messages: byte 6 the cable, then the field.
inline constexpr size_t kCableOffset = 6;
inline constexpr size_t kCableFieldOffset = 7;
inline constexpr size_t kRoutingBytes = 3;

// A routing word's bit for a destination of the routing grid: output cables
// 0-6 are bits 6-0 of the first byte, 7-13 bits 6-0 of the second, 14 and 15
// bits 6 and 5 of the third; the computer (16) is bit 4 and ADAT (17) bit 0
// of the third. No destination uses bit 7, so the bytes stay data bytes.
struct RoutingBit {
    size_t byte;
    uint8_t mask;
};
inline constexpr size_t kRoutedCables = 16;
inline constexpr size_t kRoutingComputer = 16;
inline constexpr size_t kRoutingAdat = 17;
constexpr RoutingBit RoutingBitOf(size_t destination)
{
    if (destination == kRoutingAdat)
        return {2, 0x01};
    if (destination == kRoutingComputer)
        return {2, 0x10};
    return {destination / 7, static_cast<uint8_t>(0x40 >> (destination % 7))};
}

// GlobalParameters fields.
inline constexpr size_t kGlobalMmcDeviceID = 9;
inline constexpr size_t kGlobalFirstMachineID = 10;
inline constexpr size_t kGlobalMachineCount = 11;
inline constexpr size_t kGlobalFlags0 = 14;
inline constexpr size_t kGlobalFlagsModified = 16;
inline constexpr uint8_t kModifiedBit = 0x01;

// SyncMsg bytes the unit always holds as zero.
inline constexpr size_t kSyncParam7 = 7;
inline constexpr size_t kSyncParam7Bytes = 2;
inline constexpr size_t kSyncParam54 = 54;
inline constexpr size_t kSyncParam54Bytes = 3;

inline constexpr size_t kPanicOnOffset = 8;

// Bulk dump: one block of eight cables (box 0: cables 0-7, box 8: cables 8-15).
namespace dump {
inline constexpr size_t kCablesPerBox = 8;
inline constexpr size_t kOutputChannelMaps = 7;
inline constexpr size_t kInputChannelMaps = 135;
inline constexpr size_t kOutputChannelMutings = 263;
inline constexpr size_t kInputChannelMutings = 391;
inline constexpr size_t kInputSystemMutings = 519;
inline constexpr size_t kOutputSystemMutings = 527;
inline constexpr size_t kInputRoutings = 535;
inline constexpr size_t kSmpteSettings = 570; // SMPTEMsg bytes 7-13
inline constexpr size_t kSmpteSettingsBytes = 7;
inline constexpr size_t kMtcRouting = 581; // SMPTEMsg bytes 18-20
} // namespace dump

inline constexpr size_t kSmpteSettingsOffset = 7;
inline constexpr size_t kSmpteMtcRoutingOffset = 18;
} // namespace cables

// Family 07 commands and sizes.
namespace setups {
inline constexpr uint8_t kPedal = 0x15;
inline constexpr uint8_t kPedalCurve = 0x16;
inline constexpr uint8_t kKnob = 0x17;
inline constexpr uint8_t kSetupName = 0x20;
inline constexpr uint8_t kRequestCurrentSetup = 0x21;
inline constexpr uint8_t kActivateSetup = 0x22;
inline constexpr uint8_t kRequestMemoryRemaining = 0x26;
inline constexpr uint8_t kPatch = 0x27;
inline constexpr uint8_t kRequestSetupName = 0x28;
inline constexpr uint8_t kMemoryRemaining = 0x29;
inline constexpr uint8_t kRequestUserControl = 0x2D;
inline constexpr uint8_t kRequestPatch = 0x2F;
inline constexpr uint8_t kPresetTrigger = 0x30;
inline constexpr uint8_t kRequestPresetTrigger = 0x31;
inline constexpr uint8_t kPedalType2 = 0x32;
inline constexpr uint8_t kRequestPedalType2 = 0x33;

inline constexpr size_t kPedalCurveSize = 137;
inline constexpr size_t kSetupNameSize = 23;
inline constexpr size_t kSetupRequestSize = 10; // 21, 22, 28, 2D, 2F
inline constexpr size_t kTwoByteRequestSize = 9; // 26, 31, 33
inline constexpr size_t kPatchSize = 32;
inline constexpr size_t kMemoryRemainingSize = 10;
inline constexpr size_t kPresetTriggerSize = 57;
inline constexpr size_t kPedalType2Size = 212;

// Raw pedal and knob records: the unit keeps at most this many bytes of each.
inline constexpr size_t kRawRecordMaxSize = 46;
inline constexpr size_t kPedalMinSize = 8;
inline constexpr size_t kKnobMinSize = 14;
inline constexpr uint8_t kIgnoredSelectorBit = 0x08;
inline constexpr uint8_t kPedalBSelectorBit = 0x10;
inline constexpr uint8_t kCurveBSelectorBit = 0x01;

inline constexpr size_t kSetupIDOffset = 8;
inline constexpr size_t kNameKindOffset = 9;
inline constexpr size_t kNameOffset = 10;
inline constexpr size_t kNameLength = 12;
inline constexpr size_t kPatchTriggerSetupOffset = 21;
inline constexpr size_t kPatchTriggerOffset = 28;
inline constexpr size_t kTriggerBytes = 3;
inline constexpr size_t kCurveOffset = 8;
inline constexpr size_t kCurveLength = 128;
inline constexpr size_t kMemoryRemainingOffset = 7;

inline constexpr uint8_t kFirstUserSetup = 1;
inline constexpr uint8_t kLastUserSetup = 8;
inline constexpr uint8_t kFirstFactorySetup = 9;
inline constexpr uint8_t kLastFactorySetup = 16;
} // namespace setups

// Family 20: byte 5 the box (7F any unit, else the GS id), 6 = 02, 7 the
// operation, 8 the key.
namespace identity {
inline constexpr uint8_t kAnyBox = 0x7F;
inline constexpr uint8_t kSubFamily = 0x02;
inline constexpr uint8_t kRead = 0x20;
inline constexpr uint8_t kWrite = 0x01;
inline constexpr uint8_t kReplied = 0x00;
inline constexpr uint8_t kGSIDKey = 0x50;     // 'P'
inline constexpr uint8_t kUniqueIDKey = 0x55; // 'U'
inline constexpr size_t kOperationOffset = 7;
inline constexpr size_t kKeyOffset = 8;
inline constexpr size_t kRequestSize = 10;
inline constexpr size_t kWriteSize = 16;
inline constexpr size_t kGSIDReplySize = 12;
inline constexpr size_t kUniqueIDReplySize = 16;
inline constexpr size_t kWordOffset = 10; // five 7-bit groups, least significant first
inline constexpr size_t kWordGroups = 5;
} // namespace identity

// The universal identity request and the unit's 17-byte reply.
namespace universal {
inline constexpr uint8_t kNonRealTime = 0x7E;
inline constexpr uint8_t kRealTime = 0x7F;
inline constexpr uint8_t kAllDevices = 0x7F;
inline constexpr uint8_t kGeneralInformation = 0x06;
inline constexpr uint8_t kIdentityRequest = 0x01;
inline constexpr uint8_t kIdentityReply = 0x02;
inline constexpr size_t kIdentityRequestSize = 6;
inline constexpr size_t kIdentityReplySize = 17;
inline constexpr uint8_t kFamilyHigh = 0x00;
inline constexpr uint8_t kFamilyLow = 0x01;
inline constexpr uint8_t kMemberHigh = 0x00;
inline constexpr uint8_t kProductCode = 0x61;
inline constexpr uint8_t kSecondUnitBit = 0x01;
} // namespace universal

// MIDI Machine Control: F0 7F id 06 command... F7; responses F0 7F id 07 field data F7.
namespace mmc {
inline constexpr uint8_t kCommand = 0x06;
inline constexpr uint8_t kResponse = 0x07;
inline constexpr uint8_t kStop = 0x01;
inline constexpr uint8_t kDeferredPlay = 0x03;
inline constexpr uint8_t kRecordStrobe = 0x06;
inline constexpr uint8_t kRecordExit = 0x07;
inline constexpr uint8_t kRecordPause = 0x08;
inline constexpr uint8_t kPause = 0x09;
inline constexpr uint8_t kWrite = 0x40;
inline constexpr uint8_t kRead = 0x42;
inline constexpr uint8_t kLocate = 0x44;
inline constexpr uint8_t kLocateToRegister = 0x00;
inline constexpr uint8_t kLocateToTime = 0x01;
inline constexpr uint8_t kSelectedTimeCode = 0x01;
inline constexpr uint8_t kRequestedOffset = 0x03;
inline constexpr uint8_t kFirstRegister = 0x08;
inline constexpr uint8_t kLastRegister = 0x0F;
inline constexpr uint8_t kRecordMode = 0x4C;
inline constexpr uint8_t kTrackRecordReady = 0x4F;
inline constexpr uint8_t kError = 0x42;
inline constexpr size_t kTimeBytes = 4;
} // namespace mmc

} // namespace hardware::rack
