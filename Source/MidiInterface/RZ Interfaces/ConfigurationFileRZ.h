#pragma once

// The layout facts of a rack unit's configuration file shared by its writer
// and its reader (MIDIMediatorRZ::SaveConfiguration and UploadConfiguration):
// a 22-byte header common to both device families (magic, format version, a
// zero byte, the device type in the writer's byte order), the current setup,
// then whole rack-family SysEx records.

#include <cstddef>
#include <cstdint>
#include <vector>

class CStream;

// The magic: 15 characters and a zero byte.
inline constexpr size_t kConfigurationMagicSize = 16;
// Header, and the rack family's current-setup byte after it.
inline constexpr size_t kConfigurationHeaderSize = 22;
inline constexpr size_t kConfigurationBodyOffset = 23;
// The shortest record the writer produces (a system-muting message).
inline constexpr size_t kConfigurationMinimumRecordSize = 9;

// True when size bytes are one record the writer produces: F0, the maker's id,
// only data bytes, F7 last, and a family, command and size of the layout.
bool IsConfigurationRecord(const uint8_t* record, size_t size);

// What a configuration file holds for a unit: the device type it was written for
// and, when that is the unit's, its records in file order.
struct ConfigurationFileContent {
    uint32_t fileType = 0;
    std::vector<std::vector<uint8_t>> records;
};

// Reads a whole configuration file from the open stream for a unit of deviceType,
// checking every record before any is used. Throws TempolarisError 7 for a file
// that is not a configuration file (or holds a record of another layout) and 8
// for an older format. A file of another device type gives no records.
ConfigurationFileContent ReadConfigurationFile(CStream& stream, uint32_t deviceType);
