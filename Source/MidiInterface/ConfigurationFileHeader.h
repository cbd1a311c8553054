#pragma once

// The header that the configuration files of both device families begin with:
// the magic "ZERV Tempolaris" and its terminating zero (16 bytes), the format
// version 2, a zero byte and the device type as a 32-bit number in the
// writer's byte order: 22 bytes. What follows is the family's own body.
//
// Thread: main thread only (the stream's).

#include <cstddef>
#include <cstdint>
#include <string>

class CStream;

inline constexpr size_t kConfigurationMagicSize = 16;
inline constexpr size_t kConfigurationHeaderSize = 22;
// The longest magic the reader looks for a terminating zero in.
inline constexpr int32_t kConfigurationMagicReadLimit = 1024;

// Opens a stream in mode 3 and closes it on every way out of a load.
class StreamOpening {
public:
    explicit StreamOpening(CStream& stream);
    ~StreamOpening();
    StreamOpening(const StreamOpening&) = delete;
    StreamOpening& operator=(const StreamOpening&) = delete;

private:
    CStream& stream_;
};

// Writes the header of a file for deviceType to a stream open for writing.
void WriteConfigurationHeader(CStream& stream, uint32_t deviceType);

// Reads and checks the header of a stream open for reading and answers the
// file's device type, its bytes reversed when it reads as 8 or more (a file
// written in the other byte order). Throws TempolarisError 7 when the magic is
// wrong or the file is shorter than the header, 8 when the version is below 2
// (as a signed byte). Leaves the position at the first byte after the header.
uint32_t ReadConfigurationHeader(CStream& stream);

// The text of the "File Incompatible" box: "Can not load <file's model> file
// to <device's model>.", the model of a type without one being empty.
std::string IncompatibleFileText(uint32_t fileType, uint32_t deviceType);

// The caption and box type of that box (one button, caution icon).
inline constexpr const char* kIncompatibleFileCaption = "File Incompatible";
inline constexpr int kIncompatibleFileBoxType = 48;
