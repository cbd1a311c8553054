/*
 * Bytes fed in through receive are gathered into whole SysEx messages, and each is answered from
 * the box's memory by the handler that its header selects. On tick the box speaks unasked, sending
 * its sync status and, while the transport runs, time code quarter frames. Both paths end in
 * shape, which applies the fault switches to the finished packets and can take the box offline,
 * after which both calls return nothing until it is plugged in again. Refused messages get no
 * answer and add to the violation count, and changes to the memory raise a flag that
 * takeMemoryChanged hands over once.
 */
#include "SyncBox.h"

#include "SyncBoxProtocol.h"
#include "UnplugBudget.h"
#include "ZervIdentifiers.h"

#include <algorithm>

namespace hardware {

using namespace syncbox;
using rack::kSysExEnd;
using rack::kSysExStart;

namespace {

constexpr uint8_t kAttributeLength = 1;

// The size test comes first because the later tests read up to the family byte. It also guarantees
// that the box and class bytes exist, so handleMessage can index them unchecked.
bool IsMakersGSMessage(const std::vector<uint8_t>& message)
{
    return message.size() > kClassOffset + 1 &&
           std::equal(std::begin(zerv::kZervSysExID), std::end(zerv::kZervSysExID), message.begin() + 1) &&
           message[rack::kFamilyOffset] == kFamily;
}

bool IsGSPacket(const SyncBoxPacket& packet)
{
    return packet.size() > kClassOffset + 1 && packet.front() == kSysExStart && packet.back() == kSysExEnd &&
           std::equal(std::begin(zerv::kZervSysExID), std::end(zerv::kZervSysExID), packet.begin() + 1) &&
           packet[rack::kFamilyOffset] == kFamily;
}

// F0, the maker's id, family 20, the box byte, the class.
SyncBoxPacket GSHeader(uint8_t box, uint8_t messageClass)
{
    SyncBoxPacket message{kSysExStart};
    message.insert(message.end(), std::begin(zerv::kZervSysExID), std::end(zerv::kZervSysExID));
    message.insert(message.end(), {kFamily, box, messageClass});
    return message;
}

// The data bytes of the sync status, least significant bits first, seven to a
// packed byte.
std::vector<uint8_t> Packed(const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> packed(kSyncStatusPackedBytes, 0);
    // Spreads the bits so that no packed byte has its top bit set, as SysEx data requires. For
    // data 81 01, bits 0, 7 and 8 are set: bit 0 lands in packed byte 0, bits 7 and 8 in packed
    // byte 1, giving 01 03 and then zeros. The result has a fixed size, so short data is padded
    // and bits beyond it are dropped.
    for (size_t bit = 0; bit < 8 * data.size() && bit / 7 < packed.size(); ++bit) {
        if ((data[bit / 8] >> (bit % 8) & 1) != 0)
            packed[bit / 7] |= static_cast<uint8_t>(1u << (bit % 7));
    }
    return packed;
}

// One record: type, path, length, data (packed for a packed path).
std::vector<uint8_t> Record(uint8_t type, const SyncBoxProperty& property)
{
    const bool packed = property.path.back() == kPackedTerminal;
    const std::vector<uint8_t> data = packed ? Packed(property.data) : property.data;
    std::vector<uint8_t> record{type};
    record.insert(record.end(), property.path.begin(), property.path.end());
    // The length counts the bytes as sent, so for a packed path it is the packed size, not the
    // size of the property's data.
    record.push_back(static_cast<uint8_t>(data.size()));
    record.insert(record.end(), data.begin(), data.end());
    return record;
}

// The prefix of a property's path: without its terminal.
std::vector<uint8_t> Prefix(const std::vector<uint8_t>& path) { return {path.begin(), path.end() - 1}; }

} // namespace

SyncBox::SyncBox(SyncBoxMemory memory) : fMemory(std::move(memory)) {}

// Reading clears the flag, so one caller should own it. Only traffic raises it; edits made
// directly through memory() do not.
bool SyncBox::takeMemoryChanged()
{
    const bool changed = fMemoryChanged;
    fMemoryChanged = false;
    return changed;
}

std::vector<SyncBoxPacket> SyncBox::receive(const uint8_t* bytes, size_t length, uint64_t nowNs)
{
    std::vector<SyncBoxPacket> replies;
    if (!fOnline)
        return replies;
    // One call may complete several messages or none, as a partial message waits in the assembler
    // for the next call. Replies are collected over the whole call and shaped together, so faults
    // see them in the order they are sent.
    fAssembler.feed(bytes, length, [&](const std::vector<uint8_t>& message) {
        if (fReceived.size() == kReceivedLogCapacity)
            fReceived.pop_front();
        fReceived.push_back(message);
        handleMessage(message, nowNs, replies);
    });
    return shape(std::move(replies));
}

std::vector<SyncBoxPacket> SyncBox::tick(uint64_t nowNs)
{
    std::vector<SyncBoxPacket> output;
    if (!fOnline)
        return output;
    const bool statusWanted = fMemory.attribute({0x01, 0x11}).value_or(0) != 0;
    // With no status sent yet, the first tick after the attribute is set sends one at once. Later
    // periods count from the tick that really sent, so a late tick moves the following ones too.
    if (statusWanted && (!fLastSyncStatusNs || nowNs - *fLastSyncStatusNs >= kSyncStatusPeriodNs)) {
        fLastSyncStatusNs = nowNs;
        output.push_back(syncStatusMessage());
    }
    if (fRunning) {
        constexpr uint64_t kQuarterFramesPerFrame = 4;
        constexpr uint64_t kMostBehind = 8;
        // Counts from the start of the run rather than from the last tick, so rounding does not
        // add up. At 25 frames a second, 50 ms of running makes 5 quarter frames due.
        const uint64_t due = (nowNs - fRunningSinceNs) * framesPerSecond() * kQuarterFramesPerFrame / 1'000'000'000;
        // With 20 sent and 100 due, the count jumps to 92 and pieces 92 to 99 go out. The piece
        // number comes from this count, so it stays in step with the time after a skip.
        if (due > fQuarterFramesSent + kMostBehind)
            fQuarterFramesSent = due - kMostBehind;
        for (; fQuarterFramesSent < due; ++fQuarterFramesSent) {
            // Eight pieces carry the time of the frame their run starts on,
            // two frames apart.
            const uint64_t runStart = fQuarterFramesSent / 8 * 8;
            // For quarter frame 13 the run starts at 8, which at 25 frames a second is 80 ms after
            // the start. All eight pieces use that one time, since nibbles taken from different
            // times would not join into a valid one.
            const uint64_t startNs = fRunningSinceNs + runStart * 1'000'000'000 / (framesPerSecond() * 4);
            const Time time = selectedTimeCode(startNs);
            const uint8_t rate = framesPerSecond() == 24 ? 0 : framesPerSecond() == 25 ? 1 : 3;
            // Ordered as the pieces go out: frames, seconds, minutes, then hours with the rate
            // code above them. Hour 10 at 25 frames a second gives 2A, sent low nibble first as
            // data bytes 6A and 72.
            const uint8_t values[] = {time[3], time[2], time[1], static_cast<uint8_t>(time[0] | rate << 5)};
            const auto piece = static_cast<uint8_t>(fQuarterFramesSent % 8);
            const uint8_t value = values[piece / 2];
            const uint8_t nibble = piece % 2 == 0 ? (value & 0x0F) : (value >> 4);
            output.push_back(SyncBoxPacket{rack::kTimeCodeQuarterFrame, static_cast<uint8_t>(piece << 4 | nibble)});
        }
    }
    return shape(std::move(output));
}

void SyncBox::handleMessage(const std::vector<uint8_t>& message, uint64_t nowNs, std::vector<SyncBoxPacket>& replies)
{
    if (IsMakersGSMessage(message)) {
        const uint8_t box = message[kBoxOffset];
        const uint8_t messageClass = message[kClassOffset];
        // Control messages may use the any-box address, but records must carry this box's own
        // GSID. A message meant for another box is counted as a violation as well.
        if (messageClass == kClassControl && (box == kAnyBox || box == fMemory.gsid()))
            handleControl(message, replies);
        else if (messageClass == kClassRecords && box == fMemory.gsid())
            handleRecords(message, replies);
        else
            ++fViolations;
        return;
    }
    // The size limits let the handlers read the bytes after the device id without checking again.
    if (message.size() >= 5 && message[1] == rack::universal::kNonRealTime)
        handleIdentityRequest(message, replies);
    else if (message.size() >= 6 && message[1] == rack::universal::kRealTime)
        handleMachineControl(message, nowNs, replies);
    else
        ++fViolations;
}

void SyncBox::handleIdentityRequest(const std::vector<uint8_t>& message, std::vector<SyncBoxPacket>& replies)
{
    // A request to all devices is answered like one to the box's own MMC device id, and the reply
    // names that own id in both cases.
    if (message.size() != rack::universal::kIdentityRequestSize || message[3] != rack::universal::kGeneralInformation ||
        message[4] != rack::universal::kIdentityRequest ||
        (message[2] != rack::universal::kAllDevices && message[2] != fMemory.mmcDeviceID())) {
        ++fViolations;
        return;
    }
    // F0 7E <id> 06 02, the maker's id, family 01 00, member 01 00, then the
    // version: byte 12 the major number in its high and the minor number in
    // its low nibble, byte 13 the bug-fix number; bytes 14 and 15 unused.
    const std::array<uint8_t, 3> firmware = fMemory.firmware();
    SyncBoxPacket reply{kSysExStart, rack::universal::kNonRealTime, fMemory.mmcDeviceID(),
                        rack::universal::kGeneralInformation, rack::universal::kIdentityReply};
    reply.insert(reply.end(), std::begin(zerv::kZervSysExID), std::end(zerv::kZervSysExID));
    // The masks keep each version byte below 80, as SysEx data must be. Firmware 1, 5, 2 is sent
    // as 15 02.
    reply.insert(reply.end(), {0x01, 0x00, 0x01, 0x00, static_cast<uint8_t>((firmware[0] & 0x07) << 4 | (firmware[1] & 0x0F)),
                               static_cast<uint8_t>(firmware[2] & 0x7F), 0x00, 0x00, kSysExEnd});
    replies.push_back(std::move(reply));
}

SyncBoxPacket SyncBox::controlAnswer(uint8_t key, uint8_t value) const
{
    SyncBoxPacket answer = GSHeader(fMemory.gsid(), kClassControl);
    answer.insert(answer.end(), {kOperationSetting, key, 0x00, value, kSysExEnd});
    return answer;
}

void SyncBox::handleControl(const std::vector<uint8_t>& message, std::vector<SyncBoxPacket>& replies)
{
    // A message too short to hold a key reads as operation 0 and key 0 instead of being indexed
    // past its end.
    const uint8_t operation = message.size() > kKeyOffset ? message[kOperationOffset] : 0;
    const uint8_t key = message.size() > kKeyOffset ? message[kKeyOffset] : 0;
    // Asking for the id works with the any-box address too, and the answer tells the GSID. Reset
    // and the id setting below insist on the box's own GSID, so a message to any box cannot change
    // the memory.
    if (operation == kOperationRequest && message.size() == kRequestSize && key == kKeyID) {
        replies.push_back(controlAnswer(kKeyID, fMemory.gsid()));
    } else if (operation == kOperationRequest && message.size() == kRequestSize && key == kKeyReset &&
               message[kBoxOffset] == fMemory.gsid()) {
        fMemory.resetToFactory();
        fMemoryChanged = true;
        // Built after the reset, so the GSID in its header is the one the memory holds then.
        replies.push_back(controlAnswer(kKeyReset, 0x00));
    } else if (operation == kOperationSetting && message.size() == kSettingSize && key == kKeyID &&
               message[kBoxOffset] == fMemory.gsid() && message[kSettingValueOffset] != rack::universal::kAllDevices) {
        // Under the same key a request reads the GSID while a setting writes the MMC device id.
        // The all-devices value is refused, and an accepted setting gets no answer.
        fMemory.setMMCDeviceID(message[kSettingValueOffset]);
        fMemoryChanged = true;
    } else if (operation == kOperationSetting && message.size() == kSettingSize && key == kKeyOptions) {
        // The console sends this setting whenever its flag 0x81 is off; what
        // it changes in the box is not known, so it is taken and ignored.
    } else {
        ++fViolations;
    }
}

void SyncBox::handleRecords(const std::vector<uint8_t>& message, std::vector<SyncBoxPacket>& replies)
{
    // Leaves out the closing F7, so no record can take it for a length or data.
    const size_t end = message.size() - 1;
    size_t at = kBodyOffset;
    while (at < end) {
        const uint8_t type = message[at++];
        // The path runs through its terminal, then a length and the data.
        const size_t pathStart = at;
        while (at < end && (message[at] & kTerminalBit) == 0)
            ++at;
        // A malformed record ends the parsing, because the start of the next one can no longer be
        // found. Records before it have already taken effect and keep their answers.
        if (at == end) {
            ++fViolations;
            return;
        }
        const std::vector<uint8_t> path(message.begin() + static_cast<long>(pathStart),
                                        message.begin() + static_cast<long>(at + 1));
        if (type == kRecordDumpRequest && path.size() == 1 && path[0] == kPlainTerminal) {
            appendDump(replies);
            // A dump request has no length byte, so only the terminal is stepped over and further
            // records may follow.
            ++at;
            continue;
        }
        if (at + 1 == end) {
            ++fViolations;
            return;
        }
        const size_t length = message[at + 1];
        at += 2;
        // The length byte was just shown to lie before end, so at is at most end here and the
        // subtraction cannot wrap.
        if (type != kRecordSet || length > end - at) {
            ++fViolations;
            return;
        }
        const std::vector<uint8_t> data(message.begin() + static_cast<long>(at),
                                        message.begin() + static_cast<long>(at + length));
        at += length;
        if (path.size() >= 2 && path[path.size() - 2] == kAttributesByte) {
            if (length == kAttributeLength) {
                // Removes the terminal and then the attributes byte, leaving the bare property
                // prefix under which tick and appendDump look the attribute up. Attribute records
                // get no answer.
                fMemory.setAttribute(Prefix(Prefix(path)), data[0]);
                fMemoryChanged = true;
            }
            continue;
        }
        const SyncBoxMemory::SetResult result = fMemory.set(path, data);
        // The extent of this record is known, so an unknown path costs one violation and parsing
        // goes on with the next record.
        if (result == SyncBoxMemory::SetResult::kUnknown) {
            ++fViolations;
            continue;
        }
        if (result == SyncBoxMemory::SetResult::kStored)
            fMemoryChanged = true;
        // Stored or not, the answer carries what the box holds now.
        replies.push_back(recordMessage(Record(kRecordAnswer, *fMemory.find(path))));
    }
}

SyncBoxPacket SyncBox::recordMessage(const std::vector<uint8_t>& records) const
{
    SyncBoxPacket message = GSHeader(fMemory.gsid(), kClassRecords);
    message.insert(message.end(), records.begin(), records.end());
    message.push_back(kSysExEnd);
    return message;
}

// Sent as a property record, like those of a dump, not as an answer to a set. The memory must hold
// the status property, since the result of find is dereferenced directly.
SyncBoxPacket SyncBox::syncStatusMessage() const
{
    return recordMessage(Record(kRecordProperty, *fMemory.find({0x01, 0x11, kPackedTerminal})));
}

void SyncBox::appendDump(std::vector<SyncBoxPacket>& replies) const
{
    std::vector<uint8_t> records;
    const auto add = [&](const std::vector<uint8_t>& record) {
        // Records are never split between messages. With 40 bytes collected, a 10-byte record
        // would pass the limit of 48, so the 40 go out first and the record opens the next
        // message.
        if (!records.empty() && records.size() + record.size() > kDumpMessageRecordBytes) {
            replies.push_back(recordMessage(records));
            records.clear();
        }
        records.insert(records.end(), record.begin(), record.end());
    };
    for (const SyncBoxProperty& property : fMemory.properties()) {
        add(Record(kRecordProperty, property));
        // The attributes the console set are reported with their property.
        const std::vector<uint8_t> prefix = Prefix(property.path);
        if (const std::optional<uint8_t> value = fMemory.attribute(prefix)) {
            std::vector<uint8_t> attribute{kRecordProperty};
            attribute.insert(attribute.end(), prefix.begin(), prefix.end());
            attribute.insert(attribute.end(), {kAttributesByte, kPlainTerminal, kAttributeLength, *value});
            add(attribute);
        }
    }
    // Passes through add like the rest, so it may open a message of its own, and the final message
    // below always has at least this byte.
    add({kRecordEndOfData});
    replies.push_back(recordMessage(records));
}

std::vector<SyncBoxPacket> SyncBox::shape(std::vector<SyncBoxPacket> replies)
{
    std::vector<SyncBoxPacket> packets;
    // A pending lone F7 and the unplug budget stay untouched here, as both wait for real output.
    if (fFaults.silent || replies.empty())
        return packets;
    if (fFaults.loneF7BeforeNextReply) {
        fFaults.loneF7BeforeNextReply = false;
        packets.push_back(SyncBoxPacket{kSysExEnd});
    }
    for (SyncBoxPacket& reply : replies) {
        // When both switches are on, shortening wins. Identity replies and quarter frames are not
        // family messages and pass unaltered.
        if (IsGSPacket(reply) && fFaults.shortGSMessages) {
            reply.resize(kClassOffset + 1);
            reply.push_back(kSysExEnd);
        } else if (IsGSPacket(reply) && fFaults.truncateGSMessages) {
            reply.erase(reply.end() - 2);
        }
        packets.push_back(std::move(reply));
    }
    // Comes last so that the budget is charged for the bytes as the other faults left them, the
    // lone F7 included.
    if (SpendUnplugBudget(packets, fFaults.unplugAfterBytes))
        fOnline = false;
    return packets;
}

} // namespace hardware
