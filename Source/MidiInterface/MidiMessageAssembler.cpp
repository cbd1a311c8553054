/*
 * Sorts each packet by its first byte that is not real-time and sends it down one of two paths.
 * Quarter frames fill timeCode_ nibble by nibble until piece 7 completes a time; SysEx bytes
 * gather in sysEx_ until a packet ends with F7. Both paths reset their state before calling the
 * receiver, which may feed the assembler again.
 */
#include "MidiMessageAssembler.h"

#include "Log.h"

#include <cstring>

namespace {

constexpr uint8_t kStatusBit = 0x80;
constexpr uint8_t kSysExStart = 0xF0;
constexpr uint8_t kQuarterFrame = 0xF1;
constexpr uint8_t kSysExEnd = 0xF7;
constexpr uint8_t kFirstRealTime = 0xF8;
constexpr uint8_t kLastTimeCodePiece = 7;
constexpr uint8_t kPiecesPerTime = 8;
constexpr uint8_t kNibbleMask = 0x0F;
constexpr uint8_t kHighNibbleMask = 0xF0;
constexpr uint32_t kQuarterFrameLength = 2;
constexpr size_t kInitialSysExCapacity = 32;

bool IsRealTime(uint8_t byte) { return byte >= kFirstRealTime; }

bool IsStatus(uint8_t byte) { return (byte & kStatusBit) != 0; }

} // namespace

MidiMessageAssembler::MidiMessageAssembler(Receiver& receiver) : receiver_(receiver)
{
    sysEx_.reserve(kInitialSysExCapacity);
}

void MidiMessageAssembler::FeedPacket(const uint8_t* bytes, uint32_t length)
{
    if (bytes == nullptr)
        return;
    // The packet as it would be without its real-time bytes: its length and
    // its first two bytes.
    uint32_t kept = 0;
    uint8_t lead = 0;
    uint8_t second = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (IsRealTime(bytes[i]))
            continue;
        if (kept == 0)
            lead = bytes[i];
        else if (kept == 1)
            second = bytes[i];
        ++kept;
    }
    if (kept == 0)
        return;
    // An F7 that ends a message must not clear it first, nor end the discarding state early, or
    // the tail of an overlong message would be delivered as a message of its own.
    const bool endsSysEx = lead == kSysExEnd && state_ != SysExState::idle;
    if (IsStatus(lead) && !endsSysEx)
        ClearSysEx();
    if (lead == kQuarterFrame && kept == kQuarterFrameLength) {
        HandleQuarterFrame(second);
        return;
    }
    if (lead == kSysExStart || lead == kSysExEnd || !IsStatus(lead))
        CollectSysEx(bytes, length);
}

void MidiMessageAssembler::ClearSysEx()
{
    sysEx_.clear();
    state_ = SysExState::idle;
}

void MidiMessageAssembler::ReplaceTimeCode(SYNCCOUNT time)
{
    timeCode_[0] = SyncCountFrames(time);
    timeCode_[1] = SyncCountSeconds(time);
    timeCode_[2] = SyncCountMinutes(time);
    timeCode_[3] = SyncCountHours(time);
}

void MidiMessageAssembler::HandleQuarterFrame(uint8_t value)
{
    const uint8_t piece = value >> 4;
    const uint8_t nibble = value & kNibbleMask;
    ++quarterFrames_;
    if (piece > kLastTimeCodePiece)
        return;
    // Each piece replaces its own nibble, so a piece that comes twice (one was
    // lost between) never mixes two values.
    uint8_t& target = timeCode_[piece / 2];
    // Even pieces carry the low nibble, odd ones the high nibble. 0x23 then 0x31 are pieces 2 and
    // 3: they set the seconds to 0x13, which is 19.
    target = (piece % 2 == 0) ? static_cast<uint8_t>((target & kHighNibbleMask) | nibble)
                              : static_cast<uint8_t>((target & kNibbleMask) | nibble << 4);
    // Joining the stream at piece 4 gives only 4 frames by piece 7, so nothing is delivered; the
    // next piece 7 arrives with the count at 12 and completes a time.
    if (piece != kLastTimeCodePiece || quarterFrames_ < kPiecesPerTime)
        return;
    const SYNCCOUNT time = MakeSyncCount(timeCode_[3], timeCode_[2], timeCode_[1], timeCode_[0]);
    std::memset(timeCode_, 0, sizeof timeCode_);
    quarterFrames_ = 0;
    receiver_.TimeCodeAssembled(time);
}

void MidiMessageAssembler::CollectSysEx(const uint8_t* bytes, uint32_t length)
{
    bool ended = false;
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t byte = bytes[i];
        if (IsRealTime(byte))
            continue;
        if (state_ != SysExState::discarding) {
            // Exactly kMaxSysExBytes bytes still fit; the next one, even an F7, drops the message.
            if (sysEx_.size() >= kMaxSysExBytes) {
                Log("SysEx message longer than %zu bytes dropped\n", kMaxSysExBytes);
                sysEx_.clear();
                state_ = SysExState::discarding;
            } else {
                sysEx_.push_back(byte);
                state_ = SysExState::collecting;
            }
        }
        // Overwritten by each byte kept, so only the last one counts: F0 41 F7 F8 ends the
        // message, while an F7 followed by a data byte does not. It is tracked while discarding
        // too, to find the end of the dropped message.
        ended = byte == kSysExEnd;
    }
    if (!ended)
        return;
    if (state_ == SysExState::discarding) {
        state_ = SysExState::idle;
        return;
    }
    DeliverSysEx();
}

void MidiMessageAssembler::DeliverSysEx()
{
    // The message leaves the assembler before the receiver sees it: a receiver
    // that feeds the assembler again must neither change this message nor lose
    // the one that starts meanwhile.
    std::vector<uint8_t> message;
    message.swap(sysEx_);
    sysEx_.reserve(kInitialSysExCapacity);
    state_ = SysExState::idle;
    receiver_.SysExAssembled(message.data(), static_cast<uint32_t>(message.size()));
}
