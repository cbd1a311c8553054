#pragma once

// The layout facts of a rack unit's configuration file shared by its writer
// and its reader (MIDIMediatorRZ::SaveConfiguration and UploadConfiguration):
// the header common to both device families (ConfigurationFileHeader), the
// current setup, then whole rack-family SysEx records.

#include "ConfigurationFileHeader.h"

#include <cstddef>
#include <cstdint>

// The rack family's current-setup byte follows the header.
inline constexpr size_t kConfigurationBodyOffset = kConfigurationHeaderSize + 1;
// The shortest record the writer produces (a system-muting message).
inline constexpr size_t kConfigurationMinimumRecordSize = 9;

// True when size bytes are one record the writer produces: F0, the maker's id,
// only data bytes, F7 last, and a family, command and size of the layout.
bool IsConfigurationRecord(const uint8_t* record, size_t size);
