// The image of a unit's memory: what survives the unit being switched off.
//
// Layout (version 1): the magic "ZRUM", the version, the unit type, then the
// fields in the order below, each array as its bytes, each length-counted
// record as a 16-bit length (most significant byte first) and its bytes. The
// factory presets and the machine-control state are not kept: the first is
// the firmware's, the second lasts only while the unit runs.

#include "RackUnitMemory.h"

#include <algorithm>
#include <cstring>

namespace hardware {

namespace {

constexpr uint8_t kMagic[] = {'Z', 'R', 'U', 'M'};
constexpr uint8_t kImageVersion = 1;

class ImageWriter {
public:
    void put(uint8_t byte) { fBytes.push_back(byte); }
    template <size_t N>
    void put(const std::array<uint8_t, N>& bytes)
    {
        fBytes.insert(fBytes.end(), bytes.begin(), bytes.end());
    }
    void putRecord(const RackRawRecord& record)
    {
        put(static_cast<uint8_t>(record.length >> 8));
        put(static_cast<uint8_t>(record.length));
        fBytes.insert(fBytes.end(), record.bytes.begin(), record.bytes.begin() + record.length);
    }
    std::vector<uint8_t> take() { return std::move(fBytes); }

private:
    std::vector<uint8_t> fBytes;
};

// Reads what ImageWriter wrote; once a read runs short every later read fails
// too, so one check at the end covers them all.
class ImageReader {
public:
    explicit ImageReader(const std::vector<uint8_t>& bytes) : fBytes(bytes) {}

    bool get(uint8_t& byte)
    {
        if (!fGood || fAt >= fBytes.size())
            return fGood = false;
        byte = fBytes[fAt++];
        return true;
    }
    template <size_t N>
    bool get(std::array<uint8_t, N>& bytes)
    {
        if (!fGood || fBytes.size() - fAt < N)
            return fGood = false;
        std::copy_n(fBytes.begin() + static_cast<std::ptrdiff_t>(fAt), N, bytes.begin());
        fAt += N;
        return true;
    }
    bool getRecord(RackRawRecord& record)
    {
        uint8_t high = 0;
        uint8_t low = 0;
        if (!get(high) || !get(low))
            return false;
        const size_t length = static_cast<size_t>(high) << 8 | low;
        if (length > record.bytes.size() || fBytes.size() - fAt < length)
            return fGood = false;
        record.bytes.fill(0);
        std::copy_n(fBytes.begin() + static_cast<std::ptrdiff_t>(fAt), length, record.bytes.begin());
        record.length = length;
        fAt += length;
        return true;
    }
    // Every byte read, none left over.
    bool complete() const { return fGood && fAt == fBytes.size(); }

private:
    const std::vector<uint8_t>& fBytes;
    size_t fAt = 0;
    bool fGood = true;
};

void PutSetup(ImageWriter& out, const RackSetup& setup)
{
    out.put(setup.name);
    for (const RackCableSettings& cable : setup.cables) {
        out.put(cable.inputChannelMap);
        out.put(cable.outputChannelMap);
        out.put(cable.inputChannelMuting);
        out.put(cable.outputChannelMuting);
        out.put(cable.inputSystemMuting);
        out.put(cable.outputSystemMuting);
        out.put(cable.inputRouting);
    }
    out.put(setup.computerRouting);
    out.put(setup.adatRouting);
    out.put(setup.smpte);
    out.put(setup.sync);
    out.put(setup.pedalType2);
}

void GetSetup(ImageReader& in, RackSetup& setup)
{
    in.get(setup.name);
    for (RackCableSettings& cable : setup.cables) {
        in.get(cable.inputChannelMap);
        in.get(cable.outputChannelMap);
        in.get(cable.inputChannelMuting);
        in.get(cable.outputChannelMuting);
        in.get(cable.inputSystemMuting);
        in.get(cable.outputSystemMuting);
        in.get(cable.inputRouting);
    }
    in.get(setup.computerRouting);
    in.get(setup.adatRouting);
    in.get(setup.smpte);
    in.get(setup.sync);
    in.get(setup.pedalType2);
}

} // namespace

std::vector<uint8_t> RackUnitMemory::image() const
{
    ImageWriter out;
    for (uint8_t byte : kMagic)
        out.put(byte);
    out.put(kImageVersion);
    out.put(static_cast<uint8_t>(fType));
    out.put(fGlobals);
    for (const RackSetup& setup : fUserSetups)
        PutSetup(out, setup);
    PutSetup(out, fActive);
    out.put(fActiveID);
    out.put(fModified ? 1 : 0);
    out.put(fPresetTrigger);
    for (const auto& trigger : fPatchTriggers)
        out.put(trigger);
    out.put(static_cast<uint8_t>(fMemoryRemaining >> 8));
    out.put(static_cast<uint8_t>(fMemoryRemaining));
    out.put(static_cast<uint8_t>(fKnobs.size()));
    for (const RackKnob& knob : fKnobs) {
        out.put(knob.id);
        out.putRecord(knob.record);
    }
    for (const RackRawRecord& pedal : fPedals)
        out.putRecord(pedal);
    for (const auto& curve : fCurves)
        out.put(curve);
    out.put(fIdentity.gsid);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.put(static_cast<uint8_t>(fIdentity.identityWord >> shift));
    out.put(fPanicOn);
    return out.take();
}

bool RackUnitMemory::restoreImage(const std::vector<uint8_t>& image)
{
    ImageReader in(image);
    uint8_t magic[sizeof kMagic] = {};
    for (uint8_t& byte : magic)
        in.get(byte);
    uint8_t version = 0;
    uint8_t type = 0;
    in.get(version);
    in.get(type);
    if (std::memcmp(magic, kMagic, sizeof kMagic) != 0 || version != kImageVersion ||
        type != static_cast<uint8_t>(fType))
        return false;

    // Read into a copy: a failure part way leaves this memory as it was.
    RackUnitMemory restored = *this;
    in.get(restored.fGlobals);
    for (RackSetup& setup : restored.fUserSetups)
        GetSetup(in, setup);
    GetSetup(in, restored.fActive);
    uint8_t modified = 0;
    in.get(restored.fActiveID);
    in.get(modified);
    restored.fModified = modified != 0;
    in.get(restored.fPresetTrigger);
    for (auto& trigger : restored.fPatchTriggers)
        in.get(trigger);
    uint8_t remainingHigh = 0;
    uint8_t remainingLow = 0;
    in.get(remainingHigh);
    in.get(remainingLow);
    restored.fMemoryRemaining = static_cast<uint16_t>(remainingHigh << 8 | remainingLow);
    // The knobs are the unit's own hardware: only their settings are kept.
    uint8_t knobCount = 0;
    in.get(knobCount);
    if (knobCount != restored.fKnobs.size())
        return false;
    for (RackKnob& knob : restored.fKnobs) {
        uint8_t id = 0;
        in.get(id);
        in.getRecord(knob.record);
        if (id != knob.id)
            return false;
    }
    for (RackRawRecord& pedal : restored.fPedals)
        in.getRecord(pedal);
    for (auto& curve : restored.fCurves)
        in.get(curve);
    in.get(restored.fIdentity.gsid);
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t byte = 0;
        in.get(byte);
        word = word << 8 | byte;
    }
    restored.fIdentity.identityWord = word;
    in.get(restored.fPanicOn);
    if (!in.complete() || !isKnownSetup(restored.fActiveID))
        return false;
    restored.rebuildMachines();
    *this = std::move(restored);
    return true;
}

} // namespace hardware
