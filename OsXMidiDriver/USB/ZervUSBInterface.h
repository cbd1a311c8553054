#pragma once

// What the driver relies on of the maker's USB MIDI kernel service: the class it
// matches and the numbers it reads in the registry, the user client's type and
// selectors, the device-info record, and the layouts of the write message and of the
// input notifications. Offsets are from the start of each structure or message.

#include "MacTypes.h"

#include <cstddef>
#include <cstring>

namespace ZervUSB {

inline constexpr const char* kServiceClass = "com_zerv_driver_ZervUSBService";
inline constexpr const char* kKextVersionKey = "com_zerv_driver_ZervUSB_KextVersion";
inline constexpr const char* kSubclassKey = "com_zerv_driver_ZervUSB_Subclass";
inline constexpr const char* kUniqueIDKey = "com_zerv_driver_ZervUSB_UniqueID";
// The only version of the service the driver talks to.
inline constexpr SInt32 kKextVersion = 2;
enum Subclass : SInt32 { kRackmount = 1, kSkiffway = 2, kHsd = 3 };

// The maker's USB vendor id; "USBVendorProduct" carries it in its upper half.
inline constexpr UInt16 kVendorID = 0x2A5A;
inline constexpr UInt16 kProductID = 1;

inline constexpr UInt32 kUserClientType = 0x55534220; // 'USB '

enum Selector : UInt32 {
    kGetDeviceInfo = 0,
    kGetCustomDeviceInfo = 1,
    kStartInput = 2,
    kStopInput = 3,
    kWriteOutput = 4,
};

// The 16-byte record of selector 0; the driver reads no other bytes.
struct DeviceInfo {
    static constexpr size_t kSize = 16;
    Byte bytes[kSize];

    UInt32 UniqueID() const { return Read32(4); }
    UInt32 LocationID() const { return Read32(8); }
    // Bytes per bus frame of output pipe 0 or 1.
    Byte FrameBytes(UInt32 pipe) const { return pipe < 2 ? bytes[14 + pipe] : 0; }

private:
    UInt32 Read32(size_t offset) const
    {
        UInt32 value = 0;
        std::memcpy(&value, bytes + offset, sizeof value);
        return value;
    }
};

// The write message of selector 4.
namespace write {
inline constexpr size_t kFirstFrame = 0;  // u64, host order
inline constexpr size_t kPipe = 8;        // u8
inline constexpr size_t kFrameCount = 9;  // u8, 0 to 2
inline constexpr size_t kEntries = 10;    // per frame {u8 byte count, u8 frame byte}
inline constexpr size_t kData = 14;       // the frames' bytes back to back
inline constexpr size_t kMostFrames = 2;
inline constexpr Byte kNoFrameByte = 0xFF;
// The reply: {u32 status, u64 frame}, packed.
inline constexpr size_t kResultSize = 12;
inline constexpr size_t kResultStatus = 0;
inline constexpr size_t kResultFrame = 4;
} // namespace write

// Input notifications, by the header's message id.
namespace notification {
inline constexpr SInt32 kPlain = 0; // one buffer without a frame
inline constexpr size_t kPlainCount = 25;
inline constexpr size_t kPlainData = 26;
inline constexpr SInt32 kFramed = 1; // up to three chunks of consecutive frames
inline constexpr size_t kFramedFirstFrame = 24; // u64
inline constexpr size_t kFramedChunkCount = 33;
inline constexpr size_t kFramedChunkSizes = 34;
inline constexpr size_t kFramedData = 37;
inline constexpr size_t kMostChunks = 3;
} // namespace notification

} // namespace ZervUSB
