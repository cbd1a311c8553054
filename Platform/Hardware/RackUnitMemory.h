#pragma once

// The memory of one emulated rack unit, byte for byte: global parameters, the
// eight user setups, the eight read-only factory presets and the working copy of
// the active setup, plus the knobs and pedals, the triggers and the identity.
// Whole messages are kept in their wire form with their selector bytes zeroed,
// so a stored write is sent back exactly as the unit would hold it.

#include "RackProtocol.h"

#include <array>
#include <cstdint>
#include <vector>

namespace hardware {

enum class RackUnitType : uint8_t { kSync = 3, kMidi8 = 5, kMidi6 = 6 };

// The MIDI ports of a unit type with an input (a DIN in jack and the computer's
// cable from it), and with an output.
constexpr int32_t RackInputCount(RackUnitType type) { return type == RackUnitType::kMidi6 ? 4 : 8; }
constexpr int32_t RackOutputCount(RackUnitType type) { return type == RackUnitType::kMidi6 ? 6 : 8; }

// Settings of one MIDI cable of a setup.
struct RackCableSettings {
    std::array<uint8_t, 16> inputChannelMap{};
    std::array<uint8_t, 16> outputChannelMap{};
    std::array<uint8_t, 16> inputChannelMuting{};
    std::array<uint8_t, 16> outputChannelMuting{};
    uint8_t inputSystemMuting = 0;
    uint8_t outputSystemMuting = 0;
    std::array<uint8_t, rack::cables::kRoutingBytes> inputRouting{};
};

// Everything that one setup (user, factory or the working copy) holds.
struct RackSetup {
    std::array<uint8_t, rack::setups::kNameLength> name{};
    std::array<RackCableSettings, 16> cables{};
    std::array<uint8_t, rack::cables::kRoutingBytes> computerRouting{}; // port 0
    std::array<uint8_t, rack::cables::kRoutingBytes> adatRouting{};     // port 2
    std::array<uint8_t, rack::cables::kSmpteSize> smpte{};
    std::array<uint8_t, rack::cables::kSyncSize> sync{};
    std::array<uint8_t, rack::setups::kPedalType2Size> pedalType2{};
};

// A knob or pedal record, kept whole as the unit last received it.
struct RackRawRecord {
    std::array<uint8_t, rack::setups::kRawRecordMaxSize> bytes{};
    size_t length = 0;
};

struct RackKnob {
    uint8_t id = 0;
    RackRawRecord record;
};

struct RackMachine {
    std::array<uint8_t, rack::mmc::kTimeBytes> requestedOffset{};
    std::array<uint8_t, 2> recordReady{};
};

// Machine-control state of the unit: its transport, time codes and registers.
struct RackMachineControlState {
    uint8_t lastTransportCommand = rack::mmc::kStop;
    std::array<uint8_t, rack::mmc::kTimeBytes> selectedTimeCode{};
    std::array<uint8_t, rack::mmc::kTimeBytes> requestedOffset{};
    std::array<std::array<uint8_t, rack::mmc::kTimeBytes>, 8> registers{};
    uint8_t recordMode = 0;
    std::vector<RackMachine> machines;
};

struct RackUnitIdentity {
    uint8_t gsid = 1;           // the one-byte GS id, the box of the family-20 messages
    uint32_t identityWord = 0;  // the 32-bit identity word (driver data)
    uint8_t firmwareMajor = 2;  // firmware version reported in the identity reply
    uint8_t firmwareMinor = 1;
    uint8_t firmwareBugFix = 3; // 0-7: shares a data byte with the minor number
};

class RackUnitMemory {
public:
    RackUnitMemory(RackUnitType type, const RackUnitIdentity& identity);

    // Every setting back to the factory's; the identity word is cleared (a
    // reset unit carries none until the console writes it back), the GS id and
    // the firmware stay.
    void resetToFactory();

    RackUnitType type() const { return fType; }

    // Setup numbers: 1-8 user setups, 9-16 factory presets.
    static bool isUserSetup(uint8_t setup);
    static bool isKnownSetup(uint8_t setup);
    const RackSetup& storedSetup(uint8_t setup) const;

    RackSetup& active() { return fActive; }
    const RackSetup& active() const { return fActive; }
    uint8_t activeSetupID() const { return fActiveID; }
    bool activeIsModified() const { return fModified; }
    void markActiveModified() { fModified = true; }

    // Loads a known setup into the working copy; false for any other number.
    bool activate(uint8_t setup);
    // Stores the working copy, under a new name, into a user setup; false for
    // any other number.
    bool saveActive(uint8_t setup, const uint8_t* name);

    // The 18-byte GlobalParameters as the unit reports them (modified flag in byte 16).
    std::array<uint8_t, rack::cables::kGlobalParametersSize> globalParameters() const;
    // Takes bytes 7-15 of a written GlobalParameters; byte 16 is the unit's own.
    void writeGlobalParameters(const uint8_t* message);
    uint8_t mmcDeviceID() const { return fGlobals[rack::cables::kGlobalMmcDeviceID]; }
    uint8_t firstMachineID() const { return fGlobals[rack::cables::kGlobalFirstMachineID]; }

    std::array<uint8_t, rack::cables::kSyncStatusSize>& syncStatus() { return fSyncStatus; }
    const std::array<uint8_t, rack::cables::kSyncStatusSize>& syncStatus() const { return fSyncStatus; }
    std::array<uint8_t, rack::setups::kPresetTriggerSize>& presetTrigger() { return fPresetTrigger; }
    std::array<std::array<uint8_t, rack::setups::kTriggerBytes>, 8>& patchTriggers() { return fPatchTriggers; }
    uint16_t memoryRemaining() const { return fMemoryRemaining; }

    std::vector<RackKnob>& knobs() { return fKnobs; }
    std::array<RackRawRecord, 2>& pedals() { return fPedals; } // 0 pedal A, 1 pedal B
    std::array<std::array<uint8_t, rack::setups::kPedalCurveSize>, 2>& curves() { return fCurves; }

    RackMachineControlState& machineControl() { return fMachineControl; }
    RackUnitIdentity& identity() { return fIdentity; }
    const RackUnitIdentity& identity() const { return fIdentity; }
    uint8_t panicOn() const { return fPanicOn; }
    void setPanicOn(uint8_t on) { fPanicOn = on; }

    // The 585-byte bulk dump of box 0 (cables 0-7) or box 8 (cables 8-15),
    // built from the working copy's per-cable settings.
    std::vector<uint8_t> bulkDump(uint8_t box) const;

    // What the unit keeps while it is switched off, as bytes
    // (RackUnitMemoryImage.cpp): the global settings, the user setups, the
    // working copy, the triggers, knobs, pedals and curves, and the identity.
    std::vector<uint8_t> image() const;
    // Takes an image back; false, with nothing changed, for one of another
    // unit type or one that does not parse whole.
    bool restoreImage(const std::vector<uint8_t>& image);

private:
    void buildFactorySetups();
    void rebuildMachines();

    RackUnitType fType;
    std::array<RackSetup, 8> fUserSetups{};
    std::array<RackSetup, 8> fFactorySetups{};
    RackSetup fActive{};
    uint8_t fActiveID = 1;
    bool fModified = false;
    std::array<uint8_t, rack::cables::kGlobalParametersSize> fGlobals{};
    std::array<uint8_t, rack::cables::kSyncStatusSize> fSyncStatus{};
    std::array<uint8_t, rack::setups::kPresetTriggerSize> fPresetTrigger{};
    std::array<std::array<uint8_t, rack::setups::kTriggerBytes>, 8> fPatchTriggers{};
    uint16_t fMemoryRemaining = 0;
    std::vector<RackKnob> fKnobs;
    std::array<RackRawRecord, 2> fPedals{};
    std::array<std::array<uint8_t, rack::setups::kPedalCurveSize>, 2> fCurves{};
    RackMachineControlState fMachineControl;
    RackUnitIdentity fIdentity;
    uint8_t fPanicOn = 0;
};

// Writes F0, the maker's id, family and command into the first six bytes.
void WriteRackHeader(uint8_t* message, rack::Family family, uint8_t command);
// A message of the given size with its header and closing F7 in place.
std::vector<uint8_t> MakeRackMessage(rack::Family family, uint8_t command, size_t size);

} // namespace hardware
