#include "ConfigurationFileHeader.h"

#include "CStream.h"
#include "TempolarisError.h"

#include <array>
#include <cstring>

namespace {

// The 15 characters and their terminating zero.
constexpr char kConfigurationMagic[kConfigurationMagicSize] = "ZERV Tempolaris";
constexpr char kFormatVersion = 2;
constexpr uint32_t kHighestDeviceType = 7;
constexpr uint32_t kDeviceNameBytes = 32;

uint32_t ReverseBytes(uint32_t value)
{
    return (value & 0xFF) << 24 | (value & 0xFF00) << 8 | (value >> 8 & 0xFF00) | value >> 24;
}

} // namespace

StreamOpening::StreamOpening(CStream& stream) : stream_(stream) { stream_.Open(kTCLStreamReadWrite); }

StreamOpening::~StreamOpening() { stream_.Close(); }

void WriteConfigurationHeader(CStream& stream, uint32_t deviceType)
{
    stream.PutStr(kConfigurationMagic);
    stream.PutChar(kFormatVersion);
    stream.PutChar(0);
    stream.PutUInt32(deviceType);
}

uint32_t ReadConfigurationHeader(CStream& stream)
{
    // Zeroed, so that a short magic never compares equal by what a buffer held before.
    std::array<uint8_t, kConfigurationMagicReadLimit + 1> buffer{};
    const int32_t magicCount = stream.GetThruN(buffer.data(), 0, kConfigurationMagicReadLimit);
    if (magicCount <= 0 || magicCount > static_cast<int32_t>(kConfigurationMagicSize) ||
        std::memcmp(buffer.data(), kConfigurationMagic, kConfigurationMagicSize) != 0)
        throw TempolarisError(kErrorNotConfigurationFile);
    // The rest of the header must be there: reading past the end would make up
    // a version and a device type.
    if (stream.Size() < static_cast<int32_t>(kConfigurationHeaderSize))
        throw TempolarisError(kErrorNotConfigurationFile);
    if (static_cast<signed char>(stream.GetChar()) < kFormatVersion)
        throw TempolarisError(kErrorFileVersion);
    stream.GetChar();
    const uint32_t fileType = stream.GetUInt32();
    return fileType > kHighestDeviceType ? ReverseBytes(fileType) : fileType;
}

std::string IncompatibleFileText(uint32_t fileType, uint32_t deviceType)
{
    char fileModel[kDeviceNameBytes];
    char deviceModel[kDeviceNameBytes];
    GetDeviceStringForType(static_cast<ZERV_Dev_Types>(fileType), fileModel, sizeof fileModel);
    GetDeviceStringForType(static_cast<ZERV_Dev_Types>(deviceType), deviceModel, sizeof deviceModel);
    return std::string("Can not load ") + fileModel + " file to " + deviceModel + ".";
}
