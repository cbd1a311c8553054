/*
 * Builds and keeps the emulated unit's stored state, most of it as complete SysEx messages with
 * header and closing F7, so that a record can be sent back as it stands. A factory reset fills the
 * setups, globals, triggers and, on the sync unit, knobs and pedals. One working setup, fActive,
 * is loaded by activate, written back by saveActive and read by bulkDump. The modified flag is
 * kept beside the records and merged in when the globals are read. The machine list is sized from
 * the count byte in the globals, so the globals have to be in place before it is rebuilt.
 */
#include "RackUnitMemory.h"

#include "ZervIdentifiers.h"

#include <algorithm>
#include <string>

namespace hardware {

using namespace rack;

namespace {

// Factory values. The unit's documentation gives none, so these are plain
// choices: identity channel maps, every input routed to the output of the same
// number (so each computer cable reaches the DIN port of its number), the
// computer routed to the ADAT port, nothing muted, the generator stopped at 30
// frames, option 0x02 and the panic on setup change (0x08) switched on.
constexpr uint8_t kFactoryMmcDeviceID = 0x10;
constexpr uint8_t kFactoryFirstMachineID = 0x20;
constexpr uint8_t kFactoryMachineCountSync = 2;
// Options 0x02 and 0x08 combined.
constexpr uint8_t kFactoryGlobalFlags0 = 0x0A;
constexpr uint8_t kFactoryStripeStopped = 0x01;
constexpr uint8_t kFactoryFormat30 = 0x03;
constexpr uint8_t kFactoryOutputLevel = 0x04;
constexpr uint8_t kFactoryStillFrame = 0x40;
constexpr uint8_t kFactoryPedalType2Normal = 0x02;
constexpr uint8_t kFactoryClickSetting = 0x0A;
// Free memory: both bytes stay data bytes (below 80h) on the wire.
constexpr uint16_t kFactoryMemoryRemaining = 0x1F40;

// Knobs of the sync unit: controllers 10h-13h on channel 1, cable 0.
constexpr size_t kSyncKnobCount = 4;
constexpr uint8_t kKnobControllerBase = 0x10;
constexpr size_t kChannelFormSize = 17;
// Upper half of the control change status B0h. The full status byte could not travel inside a
// SysEx message, where data bytes stay below 80h, so the channel is held in a separate byte.
constexpr uint8_t kControlChangeHigh = 0x0B;
// Pedal A: an expression pedal ("Roland") on controller 7; pedal B a
// footswitch (type code 3, bit 4 = B) on the sustain controller.
constexpr uint8_t kPedalSelectorA = 0x00;
constexpr uint8_t kPedalSelectorB = 0x13;
constexpr uint8_t kPedalAController = 0x07;
constexpr uint8_t kPedalBController = 0x40;

// Adds one destination to a routing bitmap. The bit is ORed in, so destinations already set stay
// set and repeating one changes nothing.
void PutRouting(std::array<uint8_t, cables::kRoutingBytes>& routing, size_t destination)
{
    const cables::RoutingBit bit = cables::RoutingBitOf(destination);
    routing[bit.byte] |= bit.mask;
}

// Writes a fixed-length name padded with spaces. There is no terminator, and text longer than the
// field is cut off.
void PutName(std::array<uint8_t, setups::kNameLength>& name, const char* text)
{
    name.fill(' ');
    for (size_t i = 0; i < name.size() && text[i] != '\0'; ++i)
        name[i] = static_cast<uint8_t>(text[i]);
}

RackSetup MakeFactorySetup(const char* name)
{
    RackSetup setup;
    PutName(setup.name, name);
    // The cable index doubles as the destination number: cable 2 is routed to destination 2.
    for (size_t n = 0; n < setup.cables.size(); ++n) {
        RackCableSettings& cable = setup.cables[n];
        for (uint8_t k = 0; k < 16; ++k) {
            cable.inputChannelMap[k] = k;
            cable.outputChannelMap[k] = k;
        }
        PutRouting(cable.inputRouting, n);
    }
    PutRouting(setup.computerRouting, cables::kRoutingAdat);

    // The embedded messages get their header first and F7 in their last byte, whatever their size;
    // the settings between are at fixed byte offsets within the message.
    WriteRackHeader(setup.smpte.data(), Family::kCables, cables::kSmpte);
    setup.smpte[7] = kFactoryStripeStopped;
    setup.smpte[8] = kFactoryFormat30;
    setup.smpte[9] = kFactoryOutputLevel;
    setup.smpte.back() = kSysExEnd;

    WriteRackHeader(setup.sync.data(), Family::kCables, cables::kSync);
    setup.sync[52] = kFactoryStillFrame;
    setup.sync.back() = kSysExEnd;

    WriteRackHeader(setup.pedalType2.data(), Family::kSetups, setups::kPedalType2);
    setup.pedalType2[8] = kFactoryPedalType2Normal;
    setup.pedalType2[9] = 0x01; // normally open
    setup.pedalType2[13] = kFactoryClickSetting;
    setup.pedalType2[14] = kFactoryClickSetting;
    setup.pedalType2[15] = 0x09; // note on
    setup.pedalType2[17] = 0x3C;
    setup.pedalType2[18] = 0x40;
    setup.pedalType2.back() = kSysExEnd;
    return setup;
}

// Builds the 17-byte form shared by knobs and pedals: header, selector at byte 6, five settings at
// bytes 8 to 12, then channel, message type, controller and F7. Record length is set to 17 because
// the byte buffer itself does not tell how much of it is in use.
RackRawRecord MakeChannelRecord(uint8_t command, uint8_t selector, const uint8_t (&settings)[5],
                                uint8_t controller)
{
    RackRawRecord record;
    WriteRackHeader(record.bytes.data(), Family::kSetups, command);
    record.bytes[6] = selector;
    std::copy(std::begin(settings), std::end(settings), record.bytes.begin() + 8);
    record.bytes[13] = 0x00; // cable 0, channel 1
    record.bytes[14] = kControlChangeHigh;
    record.bytes[15] = controller;
    record.bytes[16] = kSysExEnd;
    record.length = kChannelFormSize;
    return record;
}

} // namespace

// Writes the start byte, manufacturer ID, family and command, and touches nothing else. The caller
// provides a buffer reaching at least to the command byte and adds the closing F7 itself.
void WriteRackHeader(uint8_t* message, Family family, uint8_t command)
{
    message[0] = kSysExStart;
    std::copy(std::begin(zerv::kZervSysExID), std::end(zerv::kZervSysExID), message + 1);
    message[kFamilyOffset] = static_cast<uint8_t>(family);
    message[kCommandOffset] = command;
}

// Returns a zero-filled message with header and F7 in place. The size must leave room for F7 after
// the header, since F7 is written last and would otherwise overwrite it.
std::vector<uint8_t> MakeRackMessage(Family family, uint8_t command, size_t size)
{
    std::vector<uint8_t> message(size, 0);
    WriteRackHeader(message.data(), family, command);
    message.back() = kSysExEnd;
    return message;
}

RackUnitMemory::RackUnitMemory(RackUnitType type, const RackUnitIdentity& identity)
    : fType(type), fIdentity(identity)
{
    resetToFactory();
    // The reset above clears the identity word, so the given one is put back here. A later reset
    // leaves it at 0.
    fIdentity.identityWord = identity.identityWord;
}

// Overwrites the user setups as well as the working copy, so saved setups are lost. The unit type
// and the rest of the identity are kept.
void RackUnitMemory::resetToFactory()
{
    buildFactorySetups();
    // Copied from the first user setup, so the setups have to be built before this line.
    fActive = fUserSetups[0];
    fActiveID = setups::kFirstUserSetup;
    fModified = false;

    fGlobals.fill(0);
    WriteRackHeader(fGlobals.data(), Family::kCables, cables::kGlobalParameters);
    fGlobals[cables::kGlobalMmcDeviceID] = kFactoryMmcDeviceID;
    fGlobals[cables::kGlobalFirstMachineID] = kFactoryFirstMachineID;
    fGlobals[cables::kGlobalMachineCount] = fType == RackUnitType::kSync ? kFactoryMachineCountSync : 0;
    fGlobals[cables::kGlobalFlags0] = kFactoryGlobalFlags0;
    fGlobals.back() = kSysExEnd;

    fSyncStatus.fill(0);
    WriteRackHeader(fSyncStatus.data(), Family::kCables, cables::kSyncStatus);
    fSyncStatus.back() = kSysExEnd;

    fPresetTrigger.fill(0);
    WriteRackHeader(fPresetTrigger.data(), Family::kSetups, setups::kPresetTrigger);
    fPresetTrigger.back() = kSysExEnd;
    // Patch triggers are cleared to plain zeros, without header or F7, unlike the preset trigger.
    for (auto& trigger : fPatchTriggers)
        trigger.fill(0);

    fMemoryRemaining = kFactoryMemoryRemaining;
    fPanicOn = 0;
    fIdentity.identityWord = 0;

    // Emptied first because the knobs are appended below; a second reset would otherwise double
    // them. Other unit types end up with no knobs.
    fKnobs.clear();
    if (fType == RackUnitType::kSync) {
        const uint8_t knobSettings[5] = {0x7F, 0x00, 0x01, 0x40, 0x00}; // top, bottom, step, start, channel form
        for (size_t id = 0; id < kSyncKnobCount; ++id) {
            const auto knobID = static_cast<uint8_t>(id);
            // Knob 0 sends controller 10h and knob 3 sends 13h.
            fKnobs.push_back(RackKnob{
                knobID, MakeChannelRecord(setups::kKnob, knobID, knobSettings,
                                          static_cast<uint8_t>(kKnobControllerBase + id))});
        }
        const uint8_t pedalSettings[5] = {0x40, 0x40, 0x00, 0x00, 0x00};
        fPedals[0] = MakeChannelRecord(setups::kPedal, kPedalSelectorA, pedalSettings, kPedalAController);
        fPedals[1] = MakeChannelRecord(setups::kPedal, kPedalSelectorB, pedalSettings, kPedalBController);
        for (size_t pedal = 0; pedal < fCurves.size(); ++pedal) {
            auto& curve = fCurves[pedal];
            curve.fill(0);
            WriteRackHeader(curve.data(), Family::kSetups, setups::kPedalCurve);
            curve[kBoxOffset] = pedal == 0 ? 0 : setups::kCurveBSelectorBit;
            // A straight line: entry 5 holds 5, so the pedal position passes through unchanged.
            for (size_t i = 0; i < setups::kCurveLength; ++i)
                curve[setups::kCurveOffset + i] = static_cast<uint8_t>(i);
            curve.back() = kSysExEnd;
        }
    }
    fMachineControl = RackMachineControlState{};
    // Must follow the globals, whose machine count it reads.
    rebuildMachines();
}

// User and factory setups start with the same contents and differ in name; index 0 becomes "Setup
// 1" and "Factory 1".
void RackUnitMemory::buildFactorySetups()
{
    for (size_t i = 0; i < fUserSetups.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        fUserSetups[i] = MakeFactorySetup(("Setup " + number).c_str());
        fFactorySetups[i] = MakeFactorySetup(("Factory " + number).c_str());
    }
}

// Replaces the whole list, so the state of existing machines is discarded; a count of 0 leaves it
// empty.
void RackUnitMemory::rebuildMachines()
{
    fMachineControl.machines.assign(fGlobals[cables::kGlobalMachineCount], RackMachine{});
}

bool RackUnitMemory::isUserSetup(uint8_t setup)
{
    return setup >= setups::kFirstUserSetup && setup <= setups::kLastUserSetup;
}

// Tests one range from the first user to the last factory setup, which relies on the two groups
// being numbered without a gap.
bool RackUnitMemory::isKnownSetup(uint8_t setup)
{
    return setup >= setups::kFirstUserSetup && setup <= setups::kLastFactorySetup;
}

// Never fails: a number outside the user range is clamped into the factory range, so one that is
// too high yields the last factory setup. Callers that must refuse unknown numbers check
// isKnownSetup first, as activate does.
const RackSetup& RackUnitMemory::storedSetup(uint8_t setup) const
{
    if (isUserSetup(setup))
        return fUserSetups[setup - setups::kFirstUserSetup];
    return fFactorySetups[std::clamp<uint8_t>(setup, setups::kFirstFactorySetup, setups::kLastFactorySetup) -
                          setups::kFirstFactorySetup];
}

bool RackUnitMemory::activate(uint8_t setup)
{
    if (!isKnownSetup(setup))
        return false;
    // A copy, so later edits of the working setup do not reach the stored one until saveActive.
    // Unsaved edits are replaced.
    fActive = storedSetup(setup);
    fActiveID = setup;
    fModified = false;
    return true;
}

// Factory setups are refused before anything changes. The name must supply kNameLength bytes and
// needs no terminator.
bool RackUnitMemory::saveActive(uint8_t setup, const uint8_t* name)
{
    if (!isUserSetup(setup))
        return false;
    // The name goes into the working setup first, so that the stored copy made next carries it
    // too.
    std::copy(name, name + setups::kNameLength, fActive.name.begin());
    fUserSetups[setup - setups::kFirstUserSetup] = fActive;
    fActiveID = setup;
    fModified = false;
    return true;
}

std::array<uint8_t, cables::kGlobalParametersSize> RackUnitMemory::globalParameters() const
{
    auto message = fGlobals;
    // Set on the returned copy; fGlobals itself does not track the flag.
    message[cables::kGlobalFlagsModified] = fModified ? cables::kModifiedBit : 0;
    return message;
}

// Takes a complete message whose length the caller has checked; bytes 7 to 15 are stored.
void RackUnitMemory::writeGlobalParameters(const uint8_t* message)
{
    const uint8_t oldFirstMachine = fGlobals[cables::kGlobalFirstMachineID];
    const uint8_t oldCount = fGlobals[cables::kGlobalMachineCount];
    // Byte 16 carries the unit's own modified flag, which the console only reads.
    std::copy(message + 7, message + cables::kGlobalFlagsModified, fGlobals.begin() + 7);
    // Rebuilding resets the machines, so it is done when the first ID or the count changes;
    // rewriting the same values or changing other globals keeps their state.
    if (fGlobals[cables::kGlobalFirstMachineID] != oldFirstMachine ||
        fGlobals[cables::kGlobalMachineCount] != oldCount)
        rebuildMachines();
}

// Reports the working setup, including edits not yet saved. Box 0 covers the first group of cables
// and any other box value the second; the value is echoed in the message.
std::vector<uint8_t> RackUnitMemory::bulkDump(uint8_t box) const
{
    using namespace cables::dump;
    std::vector<uint8_t> message = MakeRackMessage(Family::kCables, cables::kBulkDump, cables::kBulkDumpSize);
    message[kBoxOffset] = box;
    const size_t firstCable = box == 0 ? 0 : kCablesPerBox;
    for (size_t block = 0; block < kCablesPerBox; ++block) {
        const RackCableSettings& cable = fActive.cables[firstCable + block];
        // Data is grouped by kind, not by cable: the output maps of the group lie together, 16
        // bytes each, so block 3 starts 48 bytes into that area.
        std::copy(cable.outputChannelMap.begin(), cable.outputChannelMap.end(),
                  message.begin() + static_cast<long>(kOutputChannelMaps + 16 * block));
        std::copy(cable.inputChannelMap.begin(), cable.inputChannelMap.end(),
                  message.begin() + static_cast<long>(kInputChannelMaps + 16 * block));
        std::copy(cable.outputChannelMuting.begin(), cable.outputChannelMuting.end(),
                  message.begin() + static_cast<long>(kOutputChannelMutings + 16 * block));
        std::copy(cable.inputChannelMuting.begin(), cable.inputChannelMuting.end(),
                  message.begin() + static_cast<long>(kInputChannelMutings + 16 * block));
        message[kInputSystemMutings + block] = cable.inputSystemMuting;
        message[kOutputSystemMutings + block] = cable.outputSystemMuting;
        std::copy(cable.inputRouting.begin(), cable.inputRouting.end(),
                  message.begin() + static_cast<long>(kInputRoutings + cables::kRoutingBytes * block));
    }
    // These settings belong to the setup rather than to a cable, so both boxes report the same
    // bytes.
    const auto& smpte = fActive.smpte;
    std::copy_n(smpte.begin() + cables::kSmpteSettingsOffset, kSmpteSettingsBytes,
                message.begin() + kSmpteSettings);
    std::copy_n(smpte.begin() + cables::kSmpteMtcRoutingOffset, cables::kRoutingBytes,
                message.begin() + kMtcRouting);
    return message;
}

} // namespace hardware
