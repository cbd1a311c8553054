/*
 * Emulates the control side of a rack unit: SysEx bytes come in, settings change in memory and
 * replies go back. receiveControl feeds the assembler, which gives each message to handleMessage;
 * that picks a handler, and the handlers work on fMemory and append to one reply list. shape then
 * applies the faults set in fFaults to that list, as it does to the status report from tick. Among
 * the maker's own messages, a wrong size or an unknown command raises fViolations. Once shape has
 * taken the unit offline, incoming bytes, ticks and port MIDI are dropped.
 */
#include "RackUnit.h"

#include "UnplugBudget.h"
#include "ZervIdentifiers.h"

#include <algorithm>

namespace hardware {

using namespace rack;

namespace {

constexpr size_t kSingleUnitCables = 8;
constexpr size_t kPairCables = 16;
constexpr size_t kPieceSize = 32;
// How much of a restarted reply goes out before it begins again.
constexpr size_t kRestartedReplyBytes = 4;
constexpr uint8_t kQuarterFrameData = 0x21; // piece 2, value 1: any valid quarter frame
constexpr uint8_t kSecondUnitBox = 8;

// Asks for at least seven bytes, so the handlers may read family, command and the byte at
// kBoxOffset without checks of their own. In a seven-byte message that last one is already the
// closing F7.
bool IsMakersMessage(const std::vector<uint8_t>& message)
{
    return message.size() > kHeaderSize &&
           std::equal(std::begin(zerv::kZervSysExID), std::end(zerv::kZervSysExID), message.begin() + 1);
}

uint8_t MemberCode(RackUnitType type)
{
    switch (type) {
    case RackUnitType::kSync:
        return 0x10;
    case RackUnitType::kMidi8:
        return 0x11;
    case RackUnitType::kMidi6:
        return 0x12;
    }
    return 0;
}

// A family-20 reply: the box is the GS id, then 02, 00 (a reply), the key.
RackPacket IdentityFamilyReply(uint8_t gsid, uint8_t key, size_t size)
{
    // The header's command slot, byte 5, carries the box in this family, which is why the GS id is
    // passed where other messages pass a command.
    RackPacket reply(size, 0);
    WriteRackHeader(reply.data(), Family::kIdentity, gsid);
    reply[kBoxOffset] = identity::kSubFamily;
    reply[identity::kOperationOffset] = identity::kReplied;
    reply[identity::kKeyOffset] = key;
    reply.back() = kSysExEnd;
    return reply;
}

// 07 22 naming the setup that is active.
RackPacket ActiveSetupReply(uint8_t setup)
{
    RackPacket reply = MakeRackMessage(Family::kSetups, setups::kActivateSetup, setups::kSetupRequestSize);
    reply[setups::kSetupIDOffset] = setup;
    return reply;
}

RackPacket ArrayPacket(const uint8_t* bytes, size_t size)
{
    return RackPacket(bytes, bytes + size);
}

} // namespace

// One slot more than the highest port number, so that a port number indexes its jack directly.
RackUnit::RackUnit(RackUnitType type, const RackUnitIdentity& identity)
    : fMemory(type, identity), fMidiOutJacks(static_cast<size_t>(zerv::kLastMidiPortNumber + 1))
{
}

int32_t RackUnit::midiInputCount() const
{
    return RackInputCount(type());
}

int32_t RackUnit::midiOutputCount() const
{
    return RackOutputCount(type());
}

// Handlers never send: they append to one list, in the order the messages were completed, and
// shape sees the list whole. A one-shot fault therefore hits once per call at most, however many
// messages the bytes held. Bytes that arrive offline do not reach the assembler.
std::vector<RackPacket> RackUnit::receiveControl(const uint8_t* bytes, size_t length)
{
    std::vector<RackPacket> replies;
    if (!fOnline)
        return replies;
    fAssembler.feed(bytes, length, [&](const std::vector<uint8_t>& message) { handleMessage(message, replies); });
    return shape(std::move(replies));
}

// The first call reports at once, as there is no earlier time to compare with. Later reports wait
// a full period from the last one actually made, so a late tick moves the following ones back too.
// The subtraction is unsigned: a nowNs before the last report wraps to a huge difference and sends
// one.
std::vector<RackPacket> RackUnit::tick(uint64_t nowNs)
{
    std::vector<RackPacket> output;
    if (!fOnline || (fLastSyncStatusNs && nowNs - *fLastSyncStatusNs < kSyncStatusPeriodNs))
        return output;
    // Recorded before shaping, so a report swallowed by the silent fault still uses up its period.
    fLastSyncStatusNs = nowNs;
    return shape(syncStatusReport());
}

// Gives the report as stored, without faults; tick is what passes it through shape.
std::vector<RackPacket> RackUnit::syncStatusReport() const
{
    if (!fOnline)
        return {};
    const auto& status = fMemory.syncStatus();
    return {ArrayPacket(status.data(), status.size())};
}

// Pieces 0-7: frames, seconds, minutes, hours, each low nibble then high
// nibble; the hours' high piece carries the rate in bits 1-2.
std::vector<RackPacket> RackUnit::timeCodeQuarterFrames(uint8_t hours, uint8_t minutes, uint8_t seconds,
                                                        uint8_t frames, uint8_t rate) const
{
    if (!fOnline)
        return {};
    // Hours need five bits, which leaves bits 5 and 6 for the rate. Hour 17 at rate 3 makes 0x71,
    // sent as 0x61 for piece 6 and 0x77 for piece 7.
    const uint8_t values[] = {frames, seconds, minutes, static_cast<uint8_t>((hours & 0x1F) | (rate & 0x03) << 5)};
    std::vector<RackPacket> pieces;
    for (uint8_t piece = 0; piece < 8; ++piece) {
        const uint8_t value = values[piece / 2];
        // Even pieces take the low nibble and odd ones the high nibble: 25 frames is 0x19, so
        // piece 0 is 0x09 and piece 1 is 0x11.
        const uint8_t nibble = piece % 2 == 0 ? (value & 0x0F) : (value >> 4 & 0x0F);
        pieces.push_back(RackPacket{kTimeCodeQuarterFrame, static_cast<uint8_t>(piece << 4 | nibble)});
    }
    return pieces;
}

void RackUnit::receiveMidiPort(int32_t port, const uint8_t* bytes, size_t length)
{
    // Ports beyond this model's outputs are dropped silently. The jack is then indexed unchecked,
    // so midiOutputCount must not exceed the last MIDI port number that the constructor sized the
    // jacks for.
    if (!fOnline || port < zerv::kFirstMidiPortNumber || port > midiOutputCount())
        return;
    auto& jack = fMidiOutJacks[static_cast<size_t>(port)];
    jack.insert(jack.end(), bytes, bytes + length);
}

// An out-of-range port is clamped rather than refused: a negative one gives slot 0, one too high
// gives the last jack. The reference is to the live buffer, so later receiveMidiPort calls change
// what the caller sees.
const std::vector<uint8_t>& RackUnit::midiOutJack(int32_t port) const
{
    return fMidiOutJacks[static_cast<size_t>(std::clamp(port, 0, zerv::kLastMidiPortNumber))];
}

// Counts a violation as a side effect, so its place in a condition matters. Tests written before
// it, such as the unit type, drop a message uncounted; tests after it run only on a message of the
// right length and may index into it.
bool RackUnit::hasSize(const std::vector<uint8_t>& message, size_t size)
{
    if (message.size() == size)
        return true;
    ++fViolations;
    return false;
}

void RackUnit::handleMessage(const std::vector<uint8_t>& message, std::vector<RackPacket>& replies)
{
    if (IsMakersMessage(message)) {
        switch (static_cast<Family>(message[kFamilyOffset])) {
        case Family::kCables:
            handleCables(message, replies);
            return;
        case Family::kSetups:
            handleSetups(message, replies);
            return;
        case Family::kIdentity:
            handleIdentityFamily(message, replies);
            return;
        }
        // Reached only by a family outside the enum, since each known case returns.
        ++fViolations;
        return;
    }
    // The minimum sizes protect the handlers. handleMachineControl subtracts a four-byte header
    // and the F7 from the size, which would wrap below zero on anything under five bytes. Messages
    // that match neither branch are ignored without counting as violations.
    if (message.size() >= 4 && message[1] == universal::kNonRealTime)
        handleUniversal(message, replies);
    else if (message.size() >= 5 && message[1] == universal::kRealTime)
        handleMachineControl(message, replies);
}

void RackUnit::storeCableSetting(const std::vector<uint8_t>& message)
{
    const uint8_t command = message[kCommandOffset];
    // Relies on handleCables passing only commands 04 to 0A, so that the last branch means 08 or
    // 09. Each size is seven bytes up to the field, the field, and F7: 7 + 16 + 1 = 24 for a
    // channel block, 7 + 3 + 1 = 11 for a merge assignment, 7 + 1 + 1 = 9 for a system mute.
    const size_t expected = command <= cables::kChannelMuteByOutput ? cables::kChannelBlockSize
                            : command == cables::kMergeAssign    ? cables::kMergeAssignSize
                                                                 : cables::kSystemMuteSize;
    if (!hasSize(message, expected))
        return;
    const size_t cable = message[cables::kCableOffset];
    // The console writes all sixteen cables; those this unit lacks are ignored.
    const size_t cableCount = fFaults.networkedPair ? kPairCables : kSingleUnitCables;
    if (cable >= cableCount)
        return;
    RackCableSettings& settings = fMemory.active().cables[cable];
    const auto field = message.begin() + cables::kCableFieldOffset;
    switch (command) {
    case cables::kChannelizeInputs:
        std::copy_n(field, 16, settings.inputChannelMap.begin());
        break;
    case cables::kChannelizeOutputs:
        std::copy_n(field, 16, settings.outputChannelMap.begin());
        break;
    case cables::kChannelMuteByInput:
        std::copy_n(field, 16, settings.inputChannelMuting.begin());
        break;
    case cables::kChannelMuteByOutput:
        std::copy_n(field, 16, settings.outputChannelMuting.begin());
        break;
    case cables::kSystemMuteByInput:
        settings.inputSystemMuting = *field;
        break;
    case cables::kSystemMuteByOutput:
        settings.outputSystemMuting = *field;
        break;
    // Only the merge assignment is left here; its three bytes become the input routing that
    // RoutesInputToOutput reads.
    default:
        std::copy_n(field, cables::kRoutingBytes, settings.inputRouting.begin());
        break;
    }
    // Reached only after something was stored; a bad size or a cable the unit lacks leaves the
    // active setup unmarked.
    fMemory.markActiveModified();
}

void RackUnit::handleCables(const std::vector<uint8_t>& message, std::vector<RackPacket>& replies)
{
    const uint8_t command = message[kCommandOffset];
    // May be the closing F7 when the message is only seven bytes long, so each case checks the
    // size before it acts on this value.
    const uint8_t selector = message[kBoxOffset];
    RackSetup& active = fMemory.active();
    switch (command) {
    case cables::kChannelizeInputs:
    case cables::kChannelizeOutputs:
    case cables::kChannelMuteByInput:
    case cables::kChannelMuteByOutput:
    case cables::kSystemMuteByInput:
    case cables::kSystemMuteByOutput:
    case cables::kMergeAssign:
        storeCableSetting(message);
        return;
    case cables::kRoutingOfPort:
        if (!hasSize(message, cables::kRoutingSize))
            return;
        // Selector 0 is the computer's routing and 2 the ADAT routing. Others are ignored, not
        // counted, and the matching request below accepts the same two.
        if (selector == 0 || selector == 2) {
            auto& routing = selector == 0 ? active.computerRouting : active.adatRouting;
            std::copy_n(message.begin() + 7, cables::kRoutingBytes, routing.begin());
            fMemory.markActiveModified();
        }
        return;
    case cables::kGlobalParameters:
        if (hasSize(message, cables::kGlobalParametersSize))
            fMemory.writeGlobalParameters(message.data());
        return;
    case cables::kSmpte:
        // Settings for another box of a pair are not this unit's.
        if (hasSize(message, cables::kSmpteSize) && selector == 0) {
            // The whole frame is kept, F0 to F7, so that a request can send it back as it stands.
            // Because only selector 0 gets here, the stored box byte is 0 as well. The array must
            // hold kSmpteSize bytes.
            std::copy(message.begin(), message.end(), active.smpte.begin());
            fMemory.markActiveModified();
        }
        return;
    case cables::kFullReset:
        if (hasSize(message, cables::kFullResetSize))
            fMemory.resetToFactory();
        return;
    case cables::kSync:
        if (!hasSize(message, cables::kSyncSize))
            return;
        std::copy(message.begin(), message.end(), active.sync.begin());
        // The stored frame is normalized after the copy, so reading it back can differ from what
        // was written. The box byte becomes 0, as do bytes 7 to 8 and 54 to 56; the closing F7 at
        // byte 57 of the 58 is just past the last cleared one.
        active.sync[kBoxOffset] = 0;
        std::fill_n(active.sync.begin() + cables::kSyncParam7, cables::kSyncParam7Bytes, 0);
        std::fill_n(active.sync.begin() + cables::kSyncParam54, cables::kSyncParam54Bytes, 0);
        fMemory.markActiveModified();
        return;
    case cables::kPanic:
        if (hasSize(message, cables::kPanicSize))
            fMemory.setPanicOn(message[cables::kPanicOnOffset]);
        return;
    case cables::kRequestRoutingOfPort:
        if (hasSize(message, cables::kShortRequestSize) && (selector == 0 || selector == 2)) {
            RackPacket reply = MakeRackMessage(Family::kCables, cables::kRoutingOfPort, cables::kRoutingSize);
            reply[kBoxOffset] = selector;
            const auto& routing = selector == 0 ? active.computerRouting : active.adatRouting;
            std::copy(routing.begin(), routing.end(), reply.begin() + 7);
            replies.push_back(std::move(reply));
        }
        return;
    case cables::kRequestGlobalParameters:
        if (hasSize(message, cables::kShortRequestSize)) {
            const auto globals = fMemory.globalParameters();
            replies.push_back(ArrayPacket(globals.data(), globals.size()));
        }
        return;
    case cables::kRequestSmpte:
        if (hasSize(message, cables::kShortRequestSize))
            replies.push_back(ArrayPacket(active.smpte.data(), active.smpte.size()));
        return;
    case cables::kRequestSync:
        if (hasSize(message, cables::kRequestSyncSize))
            replies.push_back(ArrayPacket(active.sync.data(), active.sync.size()));
        return;
    case cables::kRequestBulkDump:
        // A single unit has no box 8: only a networked pair answers for it.
        if (hasSize(message, cables::kShortRequestSize) &&
            (selector == 0 || (selector == kSecondUnitBox && fFaults.networkedPair)))
            replies.push_back(fMemory.bulkDump(selector));
        return;
    default:
        ++fViolations;
        return;
    }
}

// Keeps a knob or pedal message as raw bytes with its length, so that answerUserControl can return
// exactly what was written. A knob is found by its id and one with no match is ignored; for
// pedals, bit 0x10 of the selector chooses B over A.
void RackUnit::handleRawRecord(const std::vector<uint8_t>& message)
{
    const bool isKnob = message[kCommandOffset] == setups::kKnob;
    const size_t minimum = isKnob ? setups::kKnobMinSize : setups::kPedalMinSize;
    // The upper limit guards the fixed storage the message is copied into, so it has to be tested
    // before the copy.
    if (message.size() < minimum || message.size() > setups::kRawRecordMaxSize) {
        ++fViolations;
        return;
    }
    const uint8_t selector = message[kBoxOffset];
    // Tested before the knob and pedal paths part, so it applies to both: selector 0x18 is dropped
    // although its 0x10 bit names pedal B.
    if ((selector & setups::kIgnoredSelectorBit) != 0)
        return;
    RackRawRecord* record = nullptr;
    if (isKnob) {
        auto& knobs = fMemory.knobs();
        auto knob = std::find_if(knobs.begin(), knobs.end(), [&](const RackKnob& k) { return k.id == selector; });
        if (knob == knobs.end())
            return;
        record = &knob->record;
    } else {
        record = &fMemory.pedals()[(selector & setups::kPedalBSelectorBit) != 0 ? 1 : 0];
    }
    std::copy(message.begin(), message.end(), record->bytes.begin());
    // Must follow every write to the bytes: a shorter record leaves the tail of a longer one
    // behind, and this length is what keeps that tail out of the reply.
    record->length = message.size();
}

void RackUnit::answerUserControl(std::vector<RackPacket>& replies)
{
    for (const RackKnob& knob : fMemory.knobs())
        replies.push_back(ArrayPacket(knob.record.bytes.data(), knob.record.length));
    // Each pedal before its curve, and pedal B's curve last: its arrival is what
    // tells the console that the user-control reply is complete.
    for (size_t pedal = 0; pedal < 2; ++pedal) {
        const RackRawRecord& record = fMemory.pedals()[pedal];
        replies.push_back(ArrayPacket(record.bytes.data(), record.length));
        const auto& curve = fMemory.curves()[pedal];
        replies.push_back(ArrayPacket(curve.data(), curve.size()));
    }
}

void RackUnit::handleSetups(const std::vector<uint8_t>& message, std::vector<RackPacket>& replies)
{
    const uint8_t command = message[kCommandOffset];
    const bool isSyncUnit = type() == RackUnitType::kSync;
    // The 0 only stands in for a message too short to have the byte. Each case that uses setupID
    // first requires a size of ten or more, so it never reaches the memory as a setup.
    const uint8_t setupID = message.size() > setups::kSetupIDOffset ? message[setups::kSetupIDOffset] : 0;
    RackSetup& active = fMemory.active();
    switch (command) {
    case setups::kPedal:
    case setups::kKnob:
        if (isSyncUnit)
            handleRawRecord(message);
        return;
    case setups::kPedalCurve:
        // The unit type is tested first, so a curve sent to a MIDI interface is dropped without
        // counting as a violation. Curve B is chosen by bit 0x01 of the selector, not by the 0x10
        // that chooses pedal B.
        if (isSyncUnit && hasSize(message, setups::kPedalCurveSize) &&
            (message[kBoxOffset] & setups::kIgnoredSelectorBit) == 0) {
            auto& curve = fMemory.curves()[(message[kBoxOffset] & setups::kCurveBSelectorBit) != 0 ? 1 : 0];
            std::copy(message.begin(), message.end(), curve.begin());
        }
        return;
    case setups::kSetupName:
        // A modifier name (nameKind not 0) names nothing this unit stores.
        if (hasSize(message, setups::kSetupNameSize) && message[setups::kNameKindOffset] == 0)
            fMemory.saveActive(setupID, message.data() + setups::kNameOffset);
        return;
    case setups::kRequestCurrentSetup:
        if (hasSize(message, setups::kSetupRequestSize))
            replies.push_back(ActiveSetupReply(fMemory.activeSetupID()));
        return;
    // The activation happens inside the condition and ahead of the unit type test, so a sync unit
    // switches its setup too and only the reply is withheld. With the two swapped, a sync unit
    // would never change setups.
    case setups::kActivateSetup:
        // The MIDI interfaces confirm an activation by naming the setup now
        // active; the console, which asks the sync unit with 07 21 instead,
        // waits for that confirmation from them.
        if (hasSize(message, setups::kSetupRequestSize) && fMemory.activate(setupID) && !isSyncUnit)
            replies.push_back(ActiveSetupReply(fMemory.activeSetupID()));
        return;
    case setups::kRequestMemoryRemaining:
        if (hasSize(message, setups::kTwoByteRequestSize) &&
            (message[kBoxOffset] == 0 || (message[kBoxOffset] == kSecondUnitBox && fFaults.networkedPair))) {
            RackPacket reply =
                MakeRackMessage(Family::kSetups, setups::kMemoryRemaining, setups::kMemoryRemainingSize);
            reply[kBoxOffset] = message[kBoxOffset];
            reply[setups::kMemoryRemainingOffset] = static_cast<uint8_t>(fMemory.memoryRemaining() >> 8);
            reply[setups::kMemoryRemainingOffset + 1] = static_cast<uint8_t>(fMemory.memoryRemaining() & 0xFF);
            replies.push_back(std::move(reply));
        }
        return;
    // The user setup check also protects the index: setups 1 to 8 use trigger entries 0 to 7, so
    // setup 0 would land before the first.
    case setups::kPatch:
        // A patch record is only taken when it names the same setup twice.
        if (isSyncUnit && hasSize(message, setups::kPatchSize) && RackUnitMemory::isUserSetup(setupID) &&
            message[setups::kPatchTriggerSetupOffset] == setupID)
            std::copy_n(message.begin() + setups::kPatchTriggerOffset, setups::kTriggerBytes,
                        fMemory.patchTriggers()[setupID - 1].begin());
        return;
    case setups::kRequestSetupName:
        if (hasSize(message, setups::kSetupRequestSize) && RackUnitMemory::isKnownSetup(setupID)) {
            RackPacket reply = MakeRackMessage(Family::kSetups, setups::kSetupName, setups::kSetupNameSize);
            reply[setups::kSetupIDOffset] = setupID;
            const auto& name = fMemory.storedSetup(setupID).name;
            std::copy(name.begin(), name.end(), reply.begin() + setups::kNameOffset);
            replies.push_back(std::move(reply));
        }
        return;
    case setups::kRequestUserControl:
        if (isSyncUnit && hasSize(message, setups::kSetupRequestSize))
            answerUserControl(replies);
        return;
    // The setup named in the request is not looked at: the answer is one record for each of the
    // eight user setups, in order. Each names its setup twice, as the patch case above demands of
    // a record it takes.
    case setups::kRequestPatch:
        if (isSyncUnit && hasSize(message, setups::kSetupRequestSize)) {
            for (uint8_t setup = setups::kFirstUserSetup; setup <= setups::kLastUserSetup; ++setup) {
                RackPacket reply = MakeRackMessage(Family::kSetups, setups::kPatch, setups::kPatchSize);
                reply[setups::kSetupIDOffset] = setup;
                reply[setups::kPatchTriggerSetupOffset] = setup;
                const auto& trigger = fMemory.patchTriggers()[setup - 1];
                std::copy(trigger.begin(), trigger.end(), reply.begin() + setups::kPatchTriggerOffset);
                replies.push_back(std::move(reply));
            }
        }
        return;
    // Copies bytes 8 to 55 only, so the stored frame keeps its own first eight bytes and its F7.
    // The trigger belongs to the unit and not to a setup, so nothing is marked modified, unlike
    // the type 2 pedal record below, which lives in the active setup.
    case setups::kPresetTrigger:
        if (!isSyncUnit && hasSize(message, setups::kPresetTriggerSize))
            std::copy(message.begin() + setups::kSetupIDOffset, message.end() - 1,
                      fMemory.presetTrigger().begin() + setups::kSetupIDOffset);
        return;
    case setups::kRequestPresetTrigger:
        if (!isSyncUnit && hasSize(message, setups::kTwoByteRequestSize))
            replies.push_back(ArrayPacket(fMemory.presetTrigger().data(), fMemory.presetTrigger().size()));
        return;
    case setups::kPedalType2:
        if (!isSyncUnit && hasSize(message, setups::kPedalType2Size)) {
            std::copy(message.begin(), message.end(), active.pedalType2.begin());
            fMemory.markActiveModified();
        }
        return;
    case setups::kRequestPedalType2:
        if (!isSyncUnit && hasSize(message, setups::kTwoByteRequestSize))
            replies.push_back(ArrayPacket(active.pedalType2.data(), active.pedalType2.size()));
        return;
    // Counts only commands unknown to the unit; a known command meant for the other type of unit
    // is dropped above without a count.
    default:
        ++fViolations;
        return;
    }
}

void RackUnit::handleIdentityFamily(const std::vector<uint8_t>& message, std::vector<RackPacket>& replies)
{
    RackUnitIdentity& identity = fMemory.identity();
    const uint8_t box = message[kCommandOffset];
    // The size comes first, so that the operation and key can be read below. A message for any box
    // or for this unit's GS id goes on; one for another id counts as a violation.
    if (message.size() < identity::kRequestSize || message[kBoxOffset] != identity::kSubFamily ||
        (box != identity::kAnyBox && box != identity.gsid)) {
        ++fViolations;
        return;
    }
    const uint8_t operation = message[identity::kOperationOffset];
    const uint8_t key = message[identity::kKeyOffset];
    // A read of the wrong size is counted by hasSize and then falls through to the write test,
    // which its operation fails. A read with an unknown key gets no reply and no count.
    if (operation == identity::kRead && hasSize(message, identity::kRequestSize)) {
        if (key == identity::kGSIDKey) {
            // Replies carry the unit's own GS id even when the request was addressed to any box,
            // which is how the asker learns it.
            RackPacket reply = IdentityFamilyReply(identity.gsid, identity::kGSIDKey, identity::kGSIDReplySize);
            reply[identity::kWordOffset] = identity.gsid;
            replies.push_back(std::move(reply));
        } else if (key == identity::kUniqueIDKey) {
            RackPacket reply =
                IdentityFamilyReply(identity.gsid, identity::kUniqueIDKey, identity::kUniqueIDReplySize);
            reply[identity::kKeyOffset + 1] = 0x01;
            // Five groups of seven bits give 35, enough for a 32-bit word. The word 300 goes out
            // as 0x2C, 0x02 and three zeros.
            for (size_t group = 0; group < identity::kWordGroups; ++group)
                reply[identity::kWordOffset + group] =
                    static_cast<uint8_t>((identity.identityWord >> (7 * group)) & 0x7F);
            replies.push_back(std::move(reply));
        }
        return;
    }
    if (operation == identity::kWrite && key == identity::kUniqueIDKey && hasSize(message, identity::kWriteSize) &&
        message[identity::kKeyOffset + 1] == 0x01) {
        uint32_t word = 0;
        // The reverse of the read above: 0x2C and 0x02 give 44 + 256 = 300. The fifth group is
        // shifted by 28, so only its low four bits fit in the word. A write gets no reply.
        for (size_t group = 0; group < identity::kWordGroups; ++group)
            word |= static_cast<uint32_t>(message[identity::kWordOffset + group]) << (7 * group);
        identity.identityWord = word;
    }
}

// Both units of a pair answer with the same device id, member code and version; only byte 15 tells
// the second from the first.
RackPacket RackUnit::identityReply(bool secondUnit) const
{
    const RackUnitIdentity& identity = fMemory.identity();
    RackPacket reply(universal::kIdentityReplySize, 0);
    reply[0] = kSysExStart;
    reply[1] = universal::kNonRealTime;
    reply[2] = fMemory.mmcDeviceID();
    reply[3] = universal::kGeneralInformation;
    reply[4] = universal::kIdentityReply;
    std::copy(std::begin(zerv::kZervSysExID), std::end(zerv::kZervSysExID), reply.begin() + 5);
    reply[8] = universal::kFamilyHigh;
    reply[9] = universal::kFamilyLow;
    reply[10] = universal::kMemberHigh;
    reply[11] = MemberCode(type());
    // Version: byte 12 holds the bug-fix number in its high and the minor
    // number in its low nibble, byte 13 the major number.
    reply[12] = static_cast<uint8_t>(((identity.firmwareBugFix & 0x07) << 4) | (identity.firmwareMinor & 0x0F));
    reply[13] = identity.firmwareMajor & 0x7F;
    reply[14] = universal::kProductCode;
    reply[15] = secondUnit ? universal::kSecondUnitBit : 0;
    reply[16] = kSysExEnd;
    return reply;
}

void RackUnit::handleUniversal(const std::vector<uint8_t>& message, std::vector<RackPacket>& replies)
{
    if (message.size() != universal::kIdentityRequestSize || message[3] != universal::kGeneralInformation ||
        message[4] != universal::kIdentityRequest)
        return;
    if (message[2] != universal::kAllDevices && message[2] != fMemory.mmcDeviceID())
        return;
    // The second unit of a pair answers first, so that the pair is known before
    // the reply that moves the console's refresh on.
    if (fFaults.networkedPair)
        replies.push_back(identityReply(true));
    replies.push_back(identityReply(false));
}

// Turns replies into the packets that leave the unit, applying the faults in a fixed order: stray
// F7, restart, truncation, then one of the two ways of splitting. The faults for one reply only
// are cleared as they are used; the others stay set.
std::vector<RackPacket> RackUnit::shape(std::vector<RackPacket> replies)
{
    std::vector<RackPacket> packets;
    // Returns before any one-shot fault is cleared or any unplug budget spent, so those wait for
    // the first reply that really goes out.
    if (fFaults.silent || replies.empty())
        return packets;
    if (fFaults.bareF7BeforeNextReply) {
        fFaults.bareF7BeforeNextReply = false;
        packets.push_back(RackPacket{kSysExEnd});
    }
    for (RackPacket& reply : replies) {
        // Decided once, before truncation changes the reply. Anything that is not a complete SysEx
        // message passes through whole.
        const bool isSysEx = reply.size() > 2 && reply.front() == kSysExStart && reply.back() == kSysExEnd;
        if (isSysEx && fFaults.restartNextReply) {
            fFaults.restartNextReply = false;
            // The head never includes the F7, even for a very short reply, so it stays an
            // unfinished message. The full reply follows and may still be truncated or split.
            packets.emplace_back(reply.begin(),
                                 reply.begin() + static_cast<long>(std::min(kRestartedReplyBytes, reply.size() - 1)));
        }
        // Removes the last byte before the F7, not the F7 itself, so the message still ends
        // properly but is one byte short.
        if (isSysEx && fFaults.truncateReplies)
            reply.erase(reply.end() - 2);
        // Puts a clock byte at the end of the first half and a quarter frame in a packet of its
        // own before the second half. When both splitting faults are set, this one wins.
        if (isSysEx && fFaults.realTimeInsideSysEx) {
            const auto middle = reply.begin() + static_cast<long>(reply.size() / 2);
            RackPacket first(reply.begin(), middle);
            first.push_back(kTimingClock);
            packets.push_back(std::move(first));
            packets.push_back(RackPacket{kTimeCodeQuarterFrame, kQuarterFrameData});
            packets.emplace_back(middle, reply.end());
        } else if (isSysEx && fFaults.splitInto32BytePieces) {
            // Cuts up everything but the F7, which goes out alone. A 58-byte reply becomes pieces
            // of 32 and 25 bytes and then the F7; with 33 bytes the loop stops after one piece, so
            // no empty packet is made.
            for (size_t start = 0; start + 1 < reply.size(); start += kPieceSize) {
                const size_t end = std::min(start + kPieceSize, reply.size() - 1);
                packets.emplace_back(reply.begin() + static_cast<long>(start), reply.begin() + static_cast<long>(end));
            }
            packets.push_back(RackPacket{kSysExEnd});
        } else {
            packets.push_back(std::move(reply));
        }
    }
    // Runs last, so that the budget is charged for the packets as split and with the added bytes.
    // The unit goes offline only for later calls: the packets in hand are still returned.
    if (SpendUnplugBudget(packets, fFaults.unplugAfterBytes))
        fOnline = false;
    return packets;
}

} // namespace hardware
