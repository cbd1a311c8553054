#pragma once

// Plain value types that cross the provider interfaces, with the code tables
// the pages show. Everything here is a byte-level value; nothing is owned.

#include "ZervIdentifiers.h"

#include <cstdint>

// The device-type code the driver publishes as "com_zerv_DeviceType".
using ZERV_Dev_Types = zerv::DeviceType;

// One time-code value: hours << 24 | minutes << 16 | seconds << 8 | frames.
// As an offset, bits 0-4 of the frames byte hold the frame count and bit 6 of
// it marks a negative offset.
using SYNCCOUNT = uint32_t;

constexpr SYNCCOUNT MakeSyncCount(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames)
{
    return static_cast<SYNCCOUNT>(hours) << 24 | static_cast<SYNCCOUNT>(minutes) << 16 |
           static_cast<SYNCCOUNT>(seconds) << 8 | frames;
}
constexpr uint8_t SyncCountHours(SYNCCOUNT time) { return static_cast<uint8_t>(time >> 24); }
constexpr uint8_t SyncCountMinutes(SYNCCOUNT time) { return static_cast<uint8_t>(time >> 16); }
constexpr uint8_t SyncCountSeconds(SYNCCOUNT time) { return static_cast<uint8_t>(time >> 8); }
constexpr uint8_t SyncCountFrames(SYNCCOUNT time) { return static_cast<uint8_t>(time); }

inline constexpr uint8_t kSyncCountNegativeOffset = 0x40; // in the frames byte

enum SMPTE_State : uint8_t { kSmpteStopped = 0, kSmpteStriping = 3 }; // any non-zero value runs

enum SMPTE_Format : uint8_t {
    kSmpte24 = 0,
    kSmpte25 = 1,
    kSmpte2997DropFrame = 2,
    kSmpte30 = 3,
    kSmpte2997NonDrop = 4,
    kSmpte23976 = 5,
};

enum SMPTE_Freewheel : uint8_t {
    kFreewheel0 = 0,
    kFreewheel1 = 1,
    kFreewheel2 = 2,
    kFreewheel4 = 3,
    kFreewheel8 = 4,
    kFreewheel16 = 5,
    kFreewheel32 = 6,
    kFreewheelInfinite = 7,
};

enum RecordMode : uint8_t { kRecordModeSafe = 0, kRecordModeRehearse = 1, kRecordModeRecord = 2 };

enum VTRRecordMode : uint8_t { kVTRInsert = 1, kVTRAssemble = 2, kVTRCrashRecord = 3 };

enum TransportState : uint8_t { kTransportStop = 0, kTransportPlay = 1, kTransportRecord = 2, kTransportPause = 3 };

// Rack pedals A and B use 0-5; the type-2 pedal uses the kType2 values.
enum PEDAL_TYPE : uint8_t {
    kPedalRoland = 0,
    kPedalKorg = 1,
    kPedalClickToMidi = 2,
    kPedalJTM = 3,
    kPedalFootswitch = 4,
    kPedalOff = 5,
    kType2PedalOff = 0,
    kType2PedalClickToMidi = 1,
    kType2PedalNormal = 2,
};

struct PEDAL_CLICK_MSG {
    uint8_t threshold;
    uint8_t decay;
    uint8_t mergeCable;
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
};

// Bytes 8 to 12 of a rack pedal's device message.
struct PEDAL_NON_CLICK_COMMON {
    uint8_t value0;
    uint8_t value1;
    uint8_t option;
    uint8_t reserved;
    uint8_t dataType; // 0 channel message, 1 system exclusive
};

struct PEDAL_CURVE {
    uint8_t curve[128];
};

struct KNOB_PEDAL_CHANNEL_MIDI_MSG {
    uint8_t cable;
    uint8_t status;
    uint8_t data1;
};

inline constexpr uint8_t kMaxSysExBodyLength = 28;

struct KNOB_PEDAL_SYS_EX_MSG {
    uint8_t length; // body bytes between F0 and F7, which are not stored
    uint8_t cable;
    uint8_t body[kMaxSysExBodyLength];
};

// The preset trigger of one setup; on the wire one big-endian 24-bit field.
struct PresetTriggerValue {
    uint8_t source;  // bits 0-3: 0 none, 1-8 input cable, 9 any input; 0x30 computer; 0x40 pedal
    uint8_t channel; // bits 0-4: 0-15, 16 any channel
    uint8_t patch;   // patch number minus 1

    static constexpr PresetTriggerValue FromWord(uint32_t word)
    {
        return {static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
    }
    constexpr uint32_t ToWord() const
    {
        return static_cast<uint32_t>(source) << 16 | static_cast<uint32_t>(channel) << 8 | patch;
    }
    friend constexpr bool operator==(const PresetTriggerValue&, const PresetTriggerValue&) = default;
};

inline constexpr uint8_t kTriggerSourceComputer = 0x30;
inline constexpr uint8_t kTriggerSourcePedal = 0x40;
inline constexpr uint8_t kTriggerSourceAnyInput = 0x09;

// Progress code of an asynchronous device operation.
enum INTERFACE_MSGS : uint32_t {
    kInterfaceDataCurrent = 0,
    kInterfaceAllSetupsRead = 1,
    kInterfaceProgressTick = 2,
};

// Standard MIDI Machine Control rate code of a frame format, for bits 5 and 6
// of an hours byte.
constexpr uint8_t MMCRateCode(uint8_t format)
{
    switch (format) {
    case kSmpte25: return 0x20;
    case kSmpte2997DropFrame: return 0x40;
    case kSmpte30:
    case kSmpte2997NonDrop: return 0x60;
    default: return 0x00;
    }
}

// Display names of the codes; "" for a code outside the table.
const char* SmpteFormatName(uint8_t format);
const char* SmpteFreewheelName(uint8_t freewheel);
const char* RecordModeName(uint8_t mode);
const char* VTRRecordModeName(uint8_t mode);
const char* SyncSourceName(uint8_t code);
const char* WordClockModeName(uint8_t mode);
const char* TimebaseFlagName(uint8_t bit); // bit number 0-7

// Option values of the sync engine's global flags: bit 7 selects the option byte.
inline constexpr uint8_t kGlobalFlagSecondByte = 0x80;
inline constexpr uint8_t kGlobalFlagAutoAdatDetection = 0x01;
inline constexpr uint8_t kGlobalFlagKeptOn = 0x02;
inline constexpr uint8_t kGlobalFlagPanicOnSetupChange = 0x08;
inline constexpr uint8_t kGlobalFlagNoFrameRateDetection = 0x10;
inline constexpr uint8_t kGlobalFlagWaitForDeviceOnPlay = 0x20;
inline constexpr uint8_t kGlobalFlagMachineOption40 = 0x40;
inline constexpr uint8_t kGlobalFlagAlwaysSendAdat = 0x81;

// Sync attribute bits.
inline constexpr uint8_t kSyncAttributeFrameLock = 0x01;
inline constexpr uint8_t kSyncAttributeNoOutputWhenStopped = 0x02;
inline constexpr uint8_t kSyncAttributeWordClockNotVideoLocked = 0x08;
