#pragma once

// What the driver relies on of the maker's FireWire audio engine: the class it
// matches and the properties it reads, the MIDI user client's type, selectors and
// structures, its notifications, and the shared time-code record. Offsets are from the
// start of each structure or message; the record is packed (a u64 at offset 4), so
// its fields are copied, never cast.

#include "MacTypes.h"

#include <cstddef>

namespace ZervOrbaMidi {

inline constexpr const char* kEngineClass = "com_zerv_driver_FWA_Engine";
inline constexpr const char* kMidiSupportedKey = "MidiSupported";
inline constexpr const char* kMidiTimeCodeGeneratedKey = "MidiTimeCodeGenerated";
inline constexpr const char* kMidiModelNameKey = "MidiModelName";
inline constexpr const char* kGlobalUniqueIDKey = "IOAudioEngineGlobalUniqueID";
// "MidiSupported" of an engine with a MIDI port.
inline constexpr SInt32 kMidiPortSupported = 2;

inline constexpr UInt32 kUserClientType = 0x4D494449; // 'MIDI'

enum Selector : UInt32 {
    kStartInput = 0,
    kStopInput = 1,
    kWriteOutput = 2,
};

// A byte with its host time, back to back in writes and in input notifications.
namespace timestamped {
inline constexpr size_t kSize = 12;
inline constexpr size_t kTime = 0; // u64
inline constexpr size_t kByte = 8; // u8, then 3 bytes of padding
} // namespace timestamped

// The write's reply: {u32 status, u32 elements taken}. Status 0: all taken; 1: the
// queue is full, try again soon; others: try again much later.
inline constexpr size_t kWriteResultSize = 8;
inline constexpr UInt32 kWriteQueueFull = 1;

// Notifications: the IOConnectSetNotificationPort type and reference, and the body
// after the 24-byte header, which begins with a u32 kind.
inline constexpr UInt32 kNotificationType = 1;
inline constexpr UInt32 kNotificationRefCon = 0;
inline constexpr size_t kKindOffset = 24;
inline constexpr UInt32 kInputKind = 0;      // timestamped bytes from +28, newest first
inline constexpr UInt32 kLatencyKind = 1;    // u32 output latency in microseconds at +28
inline constexpr size_t kBodyOffset = 28;

// The time-code record, memory type 1: {u32 version, two slots, u32 flags}.
namespace smpte {
inline constexpr UInt32 kMemoryType = 1;
inline constexpr size_t kRecordSize = 56;
inline constexpr UInt32 kVersion = 3;
inline constexpr size_t kVersionOffset = 0;
inline constexpr size_t kSlotOffset[2] = {4, 28};
inline constexpr size_t kFlagsOffset = 52;
// Within a slot.
inline constexpr size_t kHostTime = 0;       // u64
inline constexpr size_t kSamplePosition = 8; // u64
inline constexpr size_t kSampleRate = 16;    // u32, 0 means 48000
inline constexpr size_t kFrameFormat = 20;   // u8
inline constexpr size_t kCountFormat = 21;   // u8
inline constexpr size_t kRunning = 22;       // u8
inline constexpr size_t kEnabled = 23;       // u8
// Flags: the slot to read, new data ready, more data pending.
inline constexpr UInt32 kReadSlotFlag = 0x1;
inline constexpr UInt32 kNewDataFlag = 0x2;
inline constexpr UInt32 kMoreDataFlag = 0x4;
} // namespace smpte

} // namespace ZervOrbaMidi
