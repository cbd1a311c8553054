/*
 * Answers the control messages of an older rack unit and records what is sent to its MIDI ports.
 * Control bytes pass through the assembler, which hands each complete message to the handler; the
 * handler appends a fixed-size reply to a list that goes back to the caller. MIDI port bytes take
 * a separate path and pile up on one jack per port.
 */
#include "LegacyRackUnit.h"

#include "RackProtocol.h"
#include "ZervIdentifiers.h"

#include <algorithm>

namespace hardware {

using namespace rack;

namespace {

constexpr size_t kPorts = 8;
// The dump byte that tells the kinds apart, and its values.
constexpr size_t kKindOffset = 569;
constexpr uint8_t kFourPortKind = 2;
constexpr uint8_t kEightPortKind = 1;
constexpr uint8_t kMemoryRemainingHigh = 0x01;

// The size is compared first and && stops there on a mismatch, so the reads at fixed offsets only
// touch a message of the expected length.
bool IsRequest(const std::vector<uint8_t>& message, Family family, uint8_t command, size_t size)
{
    return message.size() == size &&
           std::equal(std::begin(zerv::kZervSysExID), std::end(zerv::kZervSysExID), message.begin() + 1) &&
           message[kFamilyOffset] == static_cast<uint8_t>(family) && message[kCommandOffset] == command;
}

} // namespace

// One jack more than there are ports lets a port number serve as the index; jack 0 stays empty.
LegacyRackUnit::LegacyRackUnit(LegacyRackType type, uint8_t box)
    : fType(type), fBox(box), fMidiOutJacks(kPorts + 1)
{
}

int32_t LegacyRackUnit::midiInputCount() const
{
    return fType == LegacyRackType::kType4 ? 2 : 8;
}

int32_t LegacyRackUnit::midiOutputCount() const
{
    return fType == LegacyRackType::kType4 ? 4 : 8;
}

std::vector<RackPacket> LegacyRackUnit::receiveControl(const uint8_t* bytes, size_t length)
{
    std::vector<RackPacket> replies;
    fAssembler.feed(bytes, length, [&](const std::vector<uint8_t>& message) { handleMessage(message, replies); });
    // A silent unit still feeds the assembler, so its place in the byte stream is kept and only
    // the answers are lost.
    if (fSilent)
        replies.clear();
    return replies;
}

void LegacyRackUnit::handleMessage(const std::vector<uint8_t>& message, std::vector<RackPacket>& replies) const
{
    if (IsRequest(message, Family::kCables, cables::kRequestBulkDump, cables::kShortRequestSize) &&
        message[kBoxOffset] == fBox) {
        // The dump starts zeroed; only the header, the box, the kind byte and the end byte are
        // filled in.
        RackPacket dump(cables::kBulkDumpSize, 0);
        dump[0] = kSysExStart;
        std::copy(std::begin(zerv::kZervSysExID), std::end(zerv::kZervSysExID), dump.begin() + 1);
        dump[kFamilyOffset] = static_cast<uint8_t>(Family::kCables);
        dump[kCommandOffset] = cables::kBulkDump;
        dump[kBoxOffset] = fBox;
        dump[kKindOffset] = fType == LegacyRackType::kType4 ? kFourPortKind : kEightPortKind;
        dump.back() = kSysExEnd;
        replies.push_back(std::move(dump));
    } else if (fType == LegacyRackType::kType2 &&
               IsRequest(message, Family::kSetups, setups::kRequestMemoryRemaining, setups::kTwoByteRequestSize) &&
               message[kBoxOffset] == fBox) {
        RackPacket reply(setups::kMemoryRemainingSize, 0);
        reply[0] = kSysExStart;
        std::copy(std::begin(zerv::kZervSysExID), std::end(zerv::kZervSysExID), reply.begin() + 1);
        reply[kFamilyOffset] = static_cast<uint8_t>(Family::kSetups);
        reply[kCommandOffset] = setups::kMemoryRemaining;
        reply[kBoxOffset] = fBox;
        reply[setups::kMemoryRemainingOffset] = kMemoryRemainingHigh;
        reply.back() = kSysExEnd;
        replies.push_back(std::move(reply));
    }
}

void LegacyRackUnit::receiveMidiPort(int32_t port, const uint8_t* bytes, size_t length)
{
    // The limit follows the unit type: port 5 is dropped on a type 4 unit, which has four outputs,
    // but kept on the others.
    if (port < 1 || port > midiOutputCount())
        return;
    auto& jack = fMidiOutJacks[static_cast<size_t>(port)];
    jack.insert(jack.end(), bytes, bytes + length);
}

const std::vector<uint8_t>& LegacyRackUnit::midiOutJack(int32_t port) const
{
    // An out-of-range port reads the nearest jack: 12 gives jack 8, and -1 gives the empty jack 0.
    return fMidiOutJacks[static_cast<size_t>(std::clamp(port, 0, static_cast<int32_t>(kPorts)))];
}

} // namespace hardware
