#pragma once

// The sync box's state as the console keeps it: a list of properties, each a
// path of bytes and a few data bytes, matched by path. Here are the two value
// types, the list's lookups and every path the console names.
//
// Thread: main thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

// Bit 0x40 marks a path's last byte, its terminal: 0x40 plain data, 0x41
// 7-in-8 packed data. A path whose byte before the terminal is 0x33 names the
// attributes of the property whose path is the bytes before the 0x33.
inline constexpr uint8_t kGSPathTerminalBit = 0x40;
inline constexpr uint8_t kGSPathPlainTerminal = 0x40;
inline constexpr uint8_t kGSPathPackedBit = 0x01;
inline constexpr uint8_t kGSPathAttributesByte = 0x33;

class GSPath {
public:
    GSPath() = default;
    // The bytes up to and including the first one with bit 0x40, never beyond
    // count: a path without a terminal among them is kept unterminated.
    GSPath(const uint8_t* bytes, size_t count);
    template <size_t Count>
    explicit GSPath(const uint8_t (&bytes)[Count]) : GSPath(bytes, Count)
    {
    }

    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    uint8_t operator[](size_t index) const { return bytes_[index]; }

    // The last byte has bit 0x40.
    bool IsTerminated() const;
    // A terminated path whose terminal has bit 0 set.
    bool IsPacked() const;
    // A terminated path whose terminal is exactly 0x40.
    bool IsPlain() const;
    // At least two bytes, the one before the last 0x33.
    bool IsAttributePath() const;

    // Equal length, not empty, and byte for byte equal up to the first position
    // where both bytes have bit 0x40 (whatever their other bits there).
    friend bool operator==(const GSPath& a, const GSPath& b);

private:
    std::vector<uint8_t> bytes_;
};

struct GSProperty {
    GSPath path;
    std::vector<uint8_t> data;

    bool IsGSAttributesMsg() const { return path.IsAttributePath(); }
};

using GSPropertyList = std::vector<GSProperty>;

// The first stored property whose path equals path, or the list's end.
GSPropertyList::iterator GetPropertyByPath(const GSPath& path, GSPropertyList& list);
GSPropertyList::const_iterator GetPropertyByPath(const GSPath& path, const GSPropertyList& list);
// Data byte index of the stored property, 0 when none is stored or its data
// is shorter.
uint8_t GetPropertyDataAt(const GSPath& path, const GSPropertyList& list, size_t index);
// Finds the property by path, appends it when new, then gives the stored one
// the received path and data. Answers the stored element, valid until the
// list next grows.
GSProperty* StoreGSProperty(const GSProperty& received, GSPropertyList& list);

// The named paths (the bytes of their kPath arrays).
namespace gs_paths {
inline constexpr uint8_t kPathSyncMode[] = {0x01, 0x32, 0x40};
inline constexpr uint8_t kPathSyncStatus[] = {0x01, 0x11, 0x41};
inline constexpr uint8_t kPathSyncWordClock[] = {0x01, 0x10, 0x40};
inline constexpr uint8_t kPathSyncWordClockOutputFreq[] = {0x01, 0x10, 0x00, 0x40};
inline constexpr uint8_t kPathSyncTimeCode[] = {0x01, 0x00, 0x40};
inline constexpr uint8_t kPathSyncTimeCodeOutputFormat[] = {0x01, 0x00, 0x20, 0x40};
inline constexpr uint8_t kPathSyncTimeCodeStripeRange[] = {0x01, 0x00, 0x21, 0x40};
inline constexpr uint8_t kPathSyncTimeCodeInputFreewheel[] = {0x01, 0x00, 0x22, 0x40};
inline constexpr uint8_t kPathSyncTimeCodeInputOffset[] = {0x01, 0x00, 0x23, 0x40};
inline constexpr uint8_t kPathSyncTimeCodeInputStillFrame[] = {0x01, 0x00, 0x24, 0x40};
inline constexpr uint8_t kPathSyncTimeCodeInputPrefs[] = {0x01, 0x00, 0x25, 0x40};
inline constexpr uint8_t kPathSyncTimeCodeOutputPrefs[] = {0x01, 0x00, 0x26, 0x40};
inline constexpr uint8_t kPathSyncLTCOutputLevel[] = {0x01, 0x01, 0x00, 0x40};
inline constexpr uint8_t kPathSyncVITCInput[] = {0x01, 0x03, 0x00, 0x40};
inline constexpr uint8_t kPathSyncVITCOutput[] = {0x01, 0x03, 0x01, 0x40};
inline constexpr uint8_t kPathSyncSonyInputType[] = {0x01, 0x04, 0x00, 0x40};
inline constexpr uint8_t kPathSyncDMHourAdjust[] = {0x01, 0x05, 0x40};
inline constexpr uint8_t kPathMMCAdatPort[] = {0x03, 0x02, 0x00, 0x40};
inline constexpr uint8_t kPathMMCDevices[] = {0x03, 0x00, 0x40};
inline constexpr uint8_t kPathVideoSetup[] = {0x02, 0x04, 0x40};
inline constexpr uint8_t kPathVideoWindow[] = {0x02, 0x00, 0x40};
inline constexpr uint8_t kPathVideoCells[] = {0x02, 0x01, 0x40};
inline constexpr uint8_t kPathVideoCellsLimit[] = {0x02, 0x01, 0x31, 0x40};
inline constexpr uint8_t kPathVideoCellsLayout[] = {0x02, 0x01, 0x00, 0x40};
inline constexpr uint8_t kPathVideoStreamers[] = {0x02, 0x02, 0x40};
inline constexpr uint8_t kPathVideoStreamersMaxText[] = {0x02, 0x02, 0x00, 0x40};
} // namespace gs_paths

inline const GSPath kGSPathSyncMode{gs_paths::kPathSyncMode};
inline const GSPath kGSPathSyncStatus{gs_paths::kPathSyncStatus};
inline const GSPath kGSPathSyncWordClock{gs_paths::kPathSyncWordClock};
inline const GSPath kGSPathSyncWordClockOutputFreq{gs_paths::kPathSyncWordClockOutputFreq};
inline const GSPath kGSPathSyncTimeCode{gs_paths::kPathSyncTimeCode};
inline const GSPath kGSPathSyncTimeCodeOutputFormat{gs_paths::kPathSyncTimeCodeOutputFormat};
inline const GSPath kGSPathSyncTimeCodeStripeRange{gs_paths::kPathSyncTimeCodeStripeRange};
inline const GSPath kGSPathSyncTimeCodeInputFreewheel{gs_paths::kPathSyncTimeCodeInputFreewheel};
inline const GSPath kGSPathSyncTimeCodeInputOffset{gs_paths::kPathSyncTimeCodeInputOffset};
inline const GSPath kGSPathSyncTimeCodeInputStillFrame{gs_paths::kPathSyncTimeCodeInputStillFrame};
inline const GSPath kGSPathSyncTimeCodeInputPrefs{gs_paths::kPathSyncTimeCodeInputPrefs};
inline const GSPath kGSPathSyncTimeCodeOutputPrefs{gs_paths::kPathSyncTimeCodeOutputPrefs};
inline const GSPath kGSPathSyncLTCOutputLevel{gs_paths::kPathSyncLTCOutputLevel};
inline const GSPath kGSPathSyncVITCInput{gs_paths::kPathSyncVITCInput};
inline const GSPath kGSPathSyncVITCOutput{gs_paths::kPathSyncVITCOutput};
inline const GSPath kGSPathSyncSonyInputType{gs_paths::kPathSyncSonyInputType};
inline const GSPath kGSPathSyncDMHourAdjust{gs_paths::kPathSyncDMHourAdjust};
inline const GSPath kGSPathMMCAdatPort{gs_paths::kPathMMCAdatPort};
inline const GSPath kGSPathMMCDevices{gs_paths::kPathMMCDevices};
inline const GSPath kGSPathVideoSetup{gs_paths::kPathVideoSetup};
inline const GSPath kGSPathVideoWindow{gs_paths::kPathVideoWindow};
inline const GSPath kGSPathVideoCells{gs_paths::kPathVideoCells};
inline const GSPath kGSPathVideoCellsLimit{gs_paths::kPathVideoCellsLimit};
inline const GSPath kGSPathVideoCellsLayout{gs_paths::kPathVideoCellsLayout};
inline const GSPath kGSPathVideoStreamers{gs_paths::kPathVideoStreamers};
inline const GSPath kGSPathVideoStreamersMaxText{gs_paths::kPathVideoStreamersMaxText};

// Paths built at run time; n is a one-byte number below 0x40.
// 03 00 n 40: the type of tape machine n.
GSPath MachineTypePath(uint8_t n);
// 03 00 n 00 40: the settings of tape machine n.
GSPath MachineSettingsPath(uint8_t n);
// 02 03 n 40: user text line n of the video overlay.
GSPath VideoUserTextPath(uint8_t n);

// Whether path is 03 00 n T (a machine's type), 03 00 n 00 T (its settings)
// or 02 03 n T (a user text line), with n not 0x33 and T a terminal; the
// number goes to n.
bool IsMachineTypePath(const GSPath& path, uint8_t& n);
bool IsMachineSettingsPath(const GSPath& path, uint8_t& n);
bool IsVideoUserTextPath(const GSPath& path);
