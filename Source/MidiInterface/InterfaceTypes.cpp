/*
 * Turns one-byte codes into display text. Each public function hands its own table to one
 * bounds-checked lookup, and a code's value is its index there, so entries must keep their order
 * and a gap must be held by nullptr. The results are string literals or "", so callers get a
 * pointer that is never null and must not be freed.
 */
#include "InterfaceTypes.h"

namespace {

// Count is deduced from the array, so the bound follows a table that grows. The null test covers
// gaps: VTR record mode 0 hits nullptr and mode 4 lies past the end, and both give "".
template <unsigned Count>
const char* NameAt(const char* const (&names)[Count], unsigned index)
{
    return index < Count && names[index] != nullptr ? names[index] : "";
}

constexpr const char* kFormatNames[] = {"24 fps", "25 fps", "29.97 df", "30 fps", "29.97 nd", "23.976 fps"};
constexpr const char* kFreewheelNames[] = {"0 Frames", "1 Frames",  "2 Frames",  "4 Frames",
                                           "8 Frames", "16 Frames", "32 Frames", "Infinite"};
constexpr const char* kRecordModeNames[] = {"Safe", "Rehearse", "Record"};
constexpr const char* kVTRRecordModeNames[] = {nullptr, "Insert", "Assemble", "Crash/Full Record"};
// Code 16 is a gap, so 17 gives "Control Track 1" and 29, the last, "Word 1x/ADAT".
constexpr const char* kSyncSourceNames[] = {
    "LTC Holdfix",        "Internal",           "MTC",                "LTC",
    "Video/Internal",     "Video/MTC",          "Video/LTC",          "Video/VITC",
    "Video/Sony",         "Word 1x/Internal",   "Word 1x/MTC",        "Word 1x/LTC",
    "Word 256x/Internal", "Word 256x/MTC",      "Word 256x/LTC",      "S/PDIF/Internal",
    nullptr,              "Control Track 1",    "Control Track 2",    "DA-88",
    "ADAT",               "Word 1x/Video/Int.", "Word 1x/Video/MTC",  "Word 1x/Video/LTC",
    "Word 1x/Video/VITC", "Word 1x/Video/Sony", "Word 1x/Ctrl Trk 1", "Word 1x/Ctrl Trk 2",
    "Word 1x/DA-88",      "Word 1x/ADAT",
};
constexpr const char* kWordClockNames[] = {nullptr,  "44.1 kHz",        "44.1 kHz + 0.1%", "44.1 kHz - 0.1%",
                                           "48 kHz", "48 kHz + 0.1%",   "48 kHz - 0.1%"};
// Indexed by bit number, not by mask: mask 0x40 is bit 6, "Framelocked".
constexpr const char* kTimebaseFlagNames[] = {"Word clock stable",       "External timecode detect",
                                              "Input quarter frame phase", "Input frame phase lock",
                                              "Output phase lock",       nullptr,
                                              "Framelocked",             nullptr};

} // namespace

const char* SmpteFormatName(uint8_t format) { return NameAt(kFormatNames, format); }
const char* SmpteFreewheelName(uint8_t freewheel) { return NameAt(kFreewheelNames, freewheel); }
const char* RecordModeName(uint8_t mode) { return NameAt(kRecordModeNames, mode); }
const char* VTRRecordModeName(uint8_t mode) { return NameAt(kVTRRecordModeNames, mode); }
const char* SyncSourceName(uint8_t code) { return NameAt(kSyncSourceNames, code); }
const char* WordClockModeName(uint8_t mode) { return NameAt(kWordClockNames, mode); }
const char* TimebaseFlagName(uint8_t bit) { return NameAt(kTimebaseFlagNames, bit); }
