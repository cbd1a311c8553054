/*
 * Stores a device's settings as signed 32-bit numbers in the preference group named by fName, so
 * SetDeviceUniqueID must run before the other methods can address the right device. Apart from
 * SetWindowPos, the accessors go through Read and Write, which open the group for one key at a
 * time. Unsigned values are cast to signed on the way in and back on the way out.
 */
#include "DevicePrefs.h"

#include "Preference.h"

#include <string>

namespace Velmo {

namespace {

constexpr const char* kActiveTabKey = "ActiveTab";
constexpr const char* kWindowPosXKey = "WindowPosX";
constexpr const char* kWindowPosYKey = "WindowPosY";

std::string LocateKey(uint32_t index) { return "Locate" + std::to_string(index); }

// Towards zero; coordinates beyond the 32-bit range (or not a number) are
// clamped rather than left to undefined conversion.
int32_t TruncateCoordinate(float value)
{
    // INT32_MAX would round up to 2^31 as a float, and converting that overflows.
    constexpr float kLimit = 2147483520.0F; // the largest float below 2^31
    // The negated test also catches NaN, which fails every ordered comparison and becomes 0.
    if (!(value > -kLimit))
        return value != value ? 0 : -static_cast<int32_t>(kLimit);
    if (value > kLimit)
        return static_cast<int32_t>(kLimit);
    return static_cast<int32_t>(value);
}

} // namespace

// Widening before the shift keeps a high byte out of int's sign bit. Position 5 acts as 1: 0xAB
// gives 0xAB00.
uint32_t ByteTo32Bits(uint8_t byte, uint32_t position) { return static_cast<uint32_t>(byte) << (8 * (position % 4)); }

void DevicePrefs::SetDeviceUniqueID(int32_t id) { fName = NumToUString(id, kNumFormatHex); }

bool DevicePrefs::Read(const char* key, int32_t& value) const
{
    const Preference preference(fName);
    return preference.GetNumericProperty(UString(key, UString::kUTF8), value);
}

void DevicePrefs::Write(const char* key, int32_t value)
{
    Preference preference(fName);
    preference.SetNumericProperty(UString(key, UString::kUTF8), value);
}

bool DevicePrefs::GetActiveTab(uint32_t& index) const
{
    int32_t stored = 0;
    if (!Read(kActiveTabKey, stored))
        return false;
    index = static_cast<uint32_t>(stored);
    return true;
}

void DevicePrefs::SetActiveTab(uint32_t index) { Write(kActiveTabKey, static_cast<int32_t>(index)); }

bool DevicePrefs::GetWindowPos(Point& point) const
{
    int32_t x = 0;
    int32_t y = 0;
    // Reading into locals keeps point intact when only x is stored.
    if (!Read(kWindowPosXKey, x) || !Read(kWindowPosYKey, y))
        return false;
    point = Point{static_cast<float>(x), static_cast<float>(y)};
    return true;
}

void DevicePrefs::SetWindowPos(const Point& point)
{
    // One group for both coordinates, so that they are written together.
    Preference preference(fName);
    preference.SetNumericProperty(UString(kWindowPosXKey, UString::kUTF8), TruncateCoordinate(point.x));
    preference.SetNumericProperty(UString(kWindowPosYKey, UString::kUTF8), TruncateCoordinate(point.y));
}

bool DevicePrefs::GetLocate(uint32_t index, uint32_t& value) const
{
    int32_t stored = 0;
    // A missing key and a stored 0 look the same to the caller.
    value = Read(LocateKey(index).c_str(), stored) ? static_cast<uint32_t>(stored) : 0;
    return true;
}

void DevicePrefs::SetLocate(uint32_t index, uint32_t value) { Write(LocateKey(index).c_str(), static_cast<int32_t>(value)); }

} // namespace Velmo
