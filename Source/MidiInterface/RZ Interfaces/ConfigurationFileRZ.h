#pragma once

// The layout facts of a rack unit's configuration file shared by its writer
// and its reader (MIDIMediatorRZ::SaveConfiguration and UploadConfiguration):
// the header common to both device families (ConfigurationFileHeader), the
// current setup, then whole rack-family SysEx records.

#include "ConfigurationFileHeader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CStream;

// The rack family's current-setup byte follows the header.
inline constexpr size_t kConfigurationBodyOffset = kConfigurationHeaderSize + 1;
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
// that is not a configuration file (a header cut short, or a record of another
// layout) and 8 for an older format. A file of another device type gives no records.
ConfigurationFileContent ReadConfigurationFile(CStream& stream, uint32_t deviceType);
