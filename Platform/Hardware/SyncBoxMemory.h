#pragma once

// The memory of one emulated sync box: its property tree (every property the
// box reports, each a path and data bytes of a fixed length, in the order of
// its dump), the attributes the console set, its ids and firmware version, and
// the tape machines behind it.
//
// Property lengths are those the console's readers index (sync status 7,
// freewheel 2, LTC level 2, video setup 3, video window 4, cells 1 + 2 * 12,
// machine records 2, user text lines 16); what the box's documentation leaves
// open (the other lengths, every value, the machines) is chosen in the .cpp.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hardware {

struct SyncBoxProperty {
    std::vector<uint8_t> path; // through its terminal
    std::vector<uint8_t> data;
    // Per data byte, the highest value the box stores; empty when the
    // console may not set the property at all.
    std::vector<uint8_t> highest;
};

// One tape machine or video recorder behind the box, by its number n in the
// paths 03 00 n 40 (type) and 03 00 n 00 40 (settings).
struct SyncBoxMachine {
    uint8_t number = 0;
    std::array<uint8_t, 4> requestedOffset{};
    std::array<uint8_t, 2> recordReady{};
};

class SyncBoxMemory {
public:
    static constexpr size_t kUserTextLines = 12;
    static constexpr size_t kUserTextLength = 16;
    static constexpr size_t kVideoCells = 12;

    // Factory settings.
    SyncBoxMemory();

    // Every setting back to the factory's. The GSID, by which the console
    // addresses the box, stays; the MMC device id returns to its factory value.
    void resetToFactory();

    const std::vector<SyncBoxProperty>& properties() const { return fProperties; }
    // The property with that path, null when the box has none.
    const SyncBoxProperty* find(const std::vector<uint8_t>& path) const;

    enum class SetResult { kStored, kRefused, kUnknown };
    // Stores data for a known, settable property of the same length whose
    // bytes lie within its limits; anything else is refused (kRefused) or the
    // path unknown (kUnknown), and nothing changes.
    SetResult set(const std::vector<uint8_t>& path, const std::vector<uint8_t>& data);
    // Sets a property's data as the box itself does (the sync status, the
    // machine list); false for an unknown path or another length.
    bool setOwn(const std::vector<uint8_t>& path, const std::vector<uint8_t>& data);

    // The attribute value the console set for a property's path prefix.
    std::optional<uint8_t> attribute(const std::vector<uint8_t>& prefix) const;
    void setAttribute(const std::vector<uint8_t>& prefix, uint8_t value) { fAttributes[prefix] = value; }

    uint8_t gsid() const { return fGSID; }
    uint8_t mmcDeviceID() const { return fMMCDeviceID; }
    void setMMCDeviceID(uint8_t id) { fMMCDeviceID = id; }
    // Version: major, minor and bug-fix numbers.
    std::array<uint8_t, 3> firmware() const { return fFirmware; }

    std::vector<SyncBoxMachine>& machines() { return fMachines; }
    // The MMC device id of machine n (byte 1 of its settings); nothing when
    // the box has no such machine.
    std::optional<uint8_t> machineDeviceID(uint8_t number) const;

    // The settings as text, for the box's memory file: what resetToFactory
    // touches plus the GSID, every property and attribute.
    std::string serialize() const;
    // A memory from such text; nothing when the text is not one this box
    // wrote (another property tree, a value beyond its limits, garbage).
    static std::optional<SyncBoxMemory> parse(const std::string& text);
    // The same text as bytes, the image the memory store keeps; restoreImage
    // takes one back and answers false, with nothing changed, for bytes that
    // are no image of this box's memory.
    std::vector<uint8_t> image() const;
    bool restoreImage(const std::vector<uint8_t>& image);

private:
    SyncBoxProperty* findProperty(const std::vector<uint8_t>& path);

    std::vector<SyncBoxProperty> fProperties;
    std::map<std::vector<uint8_t>, uint8_t> fAttributes;
    uint8_t fGSID;
    uint8_t fMMCDeviceID;
    std::array<uint8_t, 3> fFirmware;
    std::vector<SyncBoxMachine> fMachines;
};

} // namespace hardware
