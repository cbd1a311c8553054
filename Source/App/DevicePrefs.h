#pragma once

// Velmo::DevicePrefs: what the console remembers of one device between runs:
// the position of its window, its selected tab and the transport page's eight
// locate points. Each device's settings are one Velmo::Preference named after
// the device's unique ID in lower-case hexadecimal.
//
// Nothing is cached: every call opens the device's preference group, reads or
// writes one key and closes the group again, which writes it back.
//
// Thread: main.

#include "Geometry.h"
#include "UString.h"

#include <cstdint>

namespace Velmo {

// The byte shifted left by 8 x position bits, position taken modulo 4.
uint32_t ByteTo32Bits(uint8_t byte, uint32_t position);

class DevicePrefs {
public:
    DevicePrefs() = default;

    // The name becomes the ID's 32-bit pattern in lower-case hexadecimal
    // without prefix or leading zeros ("0" for 0, "ffffffff" for -1).
    void SetDeviceUniqueID(int32_t id);
    // Empty until SetDeviceUniqueID.
    const UString& GetName() const { return fName; }
    bool HasName() const { return !fName.empty(); }

    // True and index set when a tab is stored; false and index unchanged otherwise.
    bool GetActiveTab(uint32_t& index) const;
    void SetActiveTab(uint32_t index);
    // True only when both coordinates are stored; point unchanged otherwise.
    bool GetWindowPos(Point& point) const;
    // Each coordinate truncated towards zero.
    void SetWindowPos(const Point& point);
    // value is the stored time code, 0 when none is stored; always true.
    bool GetLocate(uint32_t index, uint32_t& value) const;
    void SetLocate(uint32_t index, uint32_t value);

private:
    bool Read(const char* key, int32_t& value) const;
    void Write(const char* key, int32_t value);

    UString fName;
};

} // namespace Velmo
