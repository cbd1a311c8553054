#pragma once

// Everything that both deliverables and the emulated hardware must agree on,
// defined once so that they can never disagree.

#include <cstdint>
#include <string>

namespace zerv {

// The maker's three-byte SysEx manufacturer id; it follows F0 in every own
// message of the rack units and of the sync box.
inline constexpr uint8_t kZervSysExID[3] = {0x00, 0x7F, 0x7E};

// Integer properties the driver writes and the console reads.
inline constexpr const char* kPropertyDeviceType = "com_zerv_DeviceType";
inline constexpr const char* kPropertyPortNumber = "com_zerv_PortNumber";
// The unit's 32-bit identity word, published by the driver.
inline constexpr const char* kPropertyGSDriverData = "com_zerv_GSDriverData";

// Device-type codes.
enum DeviceType : int32_t {
    kDeviceTypeRack3 = 3,
    kDeviceTypeRack5 = 5,
    kDeviceTypeRack6 = 6,
    kDeviceTypeSyncBox = 7, // the console's own code; the driver never publishes it
    kDeviceTypeSkiffway = 8, // the two-port USB interface
    kDeviceTypeHsd = 9,      // the descriptor-described USB interfaces
    kDeviceTypeOrba = 10,    // the FireWire interface's MIDI port
};

// Port numbers of the rack interfaces' entities.
inline constexpr int32_t kControlPortNumber = 0; // control and sync port
inline constexpr int32_t kFirstMidiPortNumber = 1;
inline constexpr int32_t kLastMidiPortNumber = 16;
inline constexpr int32_t kNetworkPortNumber = 17;
inline constexpr int32_t kAdatPortNumber = 99;

// The name a rack interface's entity of that port is published under.
inline std::string RackEntityName(int32_t port)
{
    switch (port) {
    case kControlPortNumber:
        return "Sync Port";
    case kNetworkPortNumber:
        return "Net Port";
    case kAdatPortNumber:
        return "Adat Port";
    default:
        return "Port " + std::to_string(port);
    }
}

// The sync box is an external device of the MIDI setup, found by these name prefixes.
inline constexpr const char* kSyncBoxManufacturerPrefix = "Zerv Instruments";
inline constexpr const char* kSyncBoxModelPrefix = "Digital Brasca";

inline constexpr const char* kConsoleIdentifier = "com.zerv.Tempolaris";
inline constexpr const char* kDriverIdentifier = "com.zerv.driver.ZervMIDIDriver";
inline constexpr uint32_t kConsoleCreatorCode = 0x5A54504C; // 'ZTPL'
inline constexpr uint32_t kConfigurationFileType = 0x48436678; // 'HCfx'
inline constexpr const char* kConfigurationFileExtension = "tdx";

} // namespace zerv
