// Machine control of the emulated sync box: its own transport, selected time
// code, requested offset, locate points and record mode, and the tape
// machines behind it, each answering at its own MMC device id.

#include "SyncBox.h"

#include "SyncBoxProtocol.h"

#include <algorithm>

namespace hardware {

using namespace rack;

namespace {

using Time = std::array<uint8_t, mmc::kTimeBytes>;

// The four bytes ahead of the body are F0, the universal real-time byte, the device id and the
// sub-id. With the closing F7 also taken off, a six-byte message leaves a body of one byte, a bare
// command.
constexpr size_t kBodyOffset = 4;
constexpr uint64_t kNanosPerSecond = 1'000'000'000;
constexpr uint8_t kHoursMask = 0x1F;
constexpr uint8_t kMinutesSecondsMask = 0x3F;
constexpr uint8_t kFramesMask = 0x1F;
// Keeps bit 0x40, the sign, beside the five frame bits, so a negative offset reads back negative.
// kFramesMask drops that bit for positions, which have no sign.
constexpr uint8_t kFramesAndSignMask = 0x5F;
constexpr uint8_t kRecordModes[] = {0, 1, 2, 4, 5}; // safe, insert, assemble, rehearse, crash
constexpr size_t kRecordReadyBytes = 2;

// Guards every index into fRegisters: callers subtract kFirstRegister only after this has accepted
// the field.
bool IsRegister(uint8_t field) { return field >= mmc::kFirstRegister && field <= mmc::kLastRegister; }

// Needs four readable bytes, which callers ensure by their length checks. The masks strip flag
// bits but do not check ranges, so minutes of 63 would pass; a subframe byte after the four is not
// read.
Time ReadTime(const uint8_t* bytes, uint8_t framesMask)
{
    return Time{static_cast<uint8_t>(bytes[0] & kHoursMask), static_cast<uint8_t>(bytes[1] & kMinutesSecondsMask),
                static_cast<uint8_t>(bytes[2] & kMinutesSecondsMask), static_cast<uint8_t>(bytes[3] & framesMask)};
}

// F0 7F <id> 07 <field> hh mm ss ff <status> F7: 11 bytes.
SyncBoxPacket TimeResponse(uint8_t deviceID, uint8_t field, const Time& time)
{
    SyncBoxPacket response{kSysExStart, universal::kRealTime, deviceID, mmc::kResponse, field};
    response.insert(response.end(), time.begin(), time.end());
    response.insert(response.end(), {0x00, kSysExEnd});
    return response;
}

// Fields the box cannot read are answered with the error field and the field asked for.
SyncBoxPacket ErrorResponse(uint8_t deviceID, uint8_t field)
{
    return SyncBoxPacket{kSysExStart, universal::kRealTime, deviceID, mmc::kResponse, mmc::kError, field, kSysExEnd};
}

// Counts plain frames without drop-frame: 01:00:00:10 at 25 fps is 90010. The frame number is
// capped at fps - 1, so frame 29 kept from a 30 fps format counts as 23 at 24 fps and does not
// spill into the next second.
uint64_t ToFrames(const Time& time, unsigned fps)
{
    return ((static_cast<uint64_t>(time[0]) * 60 + time[1]) * 60 + time[2]) * fps + std::min<unsigned>(time[3], fps - 1);
}

// The inverse of ToFrames, wrapping at midnight: one frame after 23:59:59:29 at 30 fps is frame
// 2592000, second 86400, and so 00:00:00:00.
Time FromFrames(uint64_t frames, unsigned fps)
{
    const uint64_t seconds = frames / fps;
    return Time{static_cast<uint8_t>(seconds / 3600 % 24), static_cast<uint8_t>(seconds / 60 % 60),
                static_cast<uint8_t>(seconds % 60), static_cast<uint8_t>(frames % fps)};
}

} // namespace

// Looked up on each call and not cached, so a new output format set by the console counts from the
// next time code read.
unsigned SyncBox::framesPerSecond() const
{
    // The box's frame-format codes: 5 is 24 fps, 4 is 25 fps; the others run at 30.
    const SyncBoxProperty* format = fMemory.find({0x01, 0x00, 0x20, syncbox::kPlainTerminal});
    const uint8_t code = format != nullptr && !format->data.empty() ? format->data[0] : 1;
    return code == 5 ? 24 : code == 4 ? 25 : 30;
}

// No timer advances the position. While running, fSelected stays at the point the run started
// from, and the current time is derived from the time elapsed since.
std::array<uint8_t, 4> SyncBox::selectedTimeCode(uint64_t nowNs) const
{
    if (!fRunning)
        return fSelected;
    const unsigned fps = framesPerSecond();
    // Multiplying before dividing keeps fractions of a second: 500 ms at 30 fps gives 15 frames.
    // nowNs must not lie before fRunningSinceNs, as the unsigned difference would wrap.
    const uint64_t elapsedFrames = (nowNs - fRunningSinceNs) * fps / kNanosPerSecond;
    return FromFrames(ToFrames(fSelected, fps) + elapsedFrames, fps);
}

void SyncBox::startRunning(uint64_t nowNs)
{
    // A second play during a run must not move the start time, or the position would jump back to
    // fSelected.
    if (fRunning)
        return;
    fRunning = true;
    fRunningSinceNs = nowNs;
    fQuarterFramesSent = 0;
}

void SyncBox::stopRunning(uint64_t nowNs)
{
    // Must come before fRunning is cleared, since selectedTimeCode returns the old fSelected once
    // the box is stopped. On a box already stopped this changes nothing.
    fSelected = selectedTimeCode(nowNs);
    fRunning = false;
}

// Expects a complete message with at least one body byte: the header bytes and body[0] are read
// without a length check.
void SyncBox::handleMachineControl(const std::vector<uint8_t>& message, uint64_t nowNs,
                                   std::vector<SyncBoxPacket>& replies)
{
    if (message[3] != mmc::kCommand) {
        ++fViolations;
        return;
    }
    const uint8_t deviceID = message[2];
    const uint8_t* body = message.data() + kBodyOffset;
    const size_t length = message.size() - kBodyOffset - 1;
    // The box's own id takes precedence, so a machine set to the same id is reached only by a
    // message to all devices.
    if (deviceID == fMemory.mmcDeviceID() || deviceID == universal::kAllDevices) {
        handleOwnCommand(body, length, nowNs, replies);
        // The machines answer a read sent to every device too.
        if (deviceID != universal::kAllDevices)
            return;
    }
    for (SyncBoxMachine& machine : fMemory.machines()) {
        const std::optional<uint8_t> machineID = fMemory.machineDeviceID(machine.number);
        // Each machine answers with its own id, not the all-devices id, so the console can tell
        // the replies apart. With factory ids, an offset read sent to all yields three replies,
        // from 12, 30 and 31.
        if (machineID && (*machineID == deviceID || deviceID == universal::kAllDevices))
            handleMachineCommand(machine, *machineID, body, length, replies);
    }
}

// Acts on the first command of the body only. Malformed or unknown commands raise fViolations and
// get no reply.
void SyncBox::handleOwnCommand(const uint8_t* body, size_t length, uint64_t nowNs, std::vector<SyncBoxPacket>& replies)
{
    const uint8_t id = fMemory.mmcDeviceID();
    switch (body[0]) {
    case mmc::kStop:
    case mmc::kPause:
        stopRunning(nowNs);
        return;
    case mmc::kDeferredPlay:
    case mmc::kRecordStrobe:
        startRunning(nowNs);
        return;
    case mmc::kRecordExit:
    case mmc::kRecordPause:
        return;
    case mmc::kLocate:
        // 44 06 01 hh mm ss ff sf, or 44 02 00 <register>.
        if (length >= 8 && body[1] == 0x06 && body[2] == mmc::kLocateToTime) {
            // stopRunning is not needed here, as the position it would work out is overwritten at
            // once.
            fRunning = false;
            fSelected = ReadTime(body + 3, kFramesMask);
        } else if (length >= 4 && body[1] == 0x02 && body[2] == mmc::kLocateToRegister && IsRegister(body[3])) {
            fRunning = false;
            fSelected = fRegisters[body[3] - mmc::kFirstRegister];
        } else {
            ++fViolations;
        }
        return;
    case mmc::kWrite:
        // 40 06 <field> hh mm ss ff sf; 40 03 4C 01 <mode>; 40 04 4F 02 a b.
        if (length >= 8 && body[1] == 0x06 && body[2] == mmc::kRequestedOffset) {
            // Not answered: the console writes back every offset it is told of.
            fRequestedOffset = ReadTime(body + 3, kFramesAndSignMask);
        } else if (length >= 8 && body[1] == 0x06 && IsRegister(body[2])) {
            fRegisters[body[2] - mmc::kFirstRegister] = ReadTime(body + 3, kFramesMask);
        } else if (length >= 5 && body[1] == 0x03 && body[2] == mmc::kRecordMode &&
                   std::find(std::begin(kRecordModes), std::end(kRecordModes), body[4]) != std::end(kRecordModes)) {
            // A mode outside the list, such as 3, ends in the violation count and leaves
            // fRecordMode as it was.
            fRecordMode = body[4];
        } else if (length >= 6 && body[1] == 0x04 && body[2] == mmc::kTrackRecordReady) {
            std::copy_n(body + 4, kRecordReadyBytes, fRecordReady.begin());
        } else {
            ++fViolations;
        }
        return;
    case mmc::kRead:
        if (length < 3 || body[1] != 0x01) {
            ++fViolations;
            return;
        }
        if (body[2] == mmc::kSelectedTimeCode)
            replies.push_back(TimeResponse(id, body[2], selectedTimeCode(nowNs)));
        else if (body[2] == mmc::kRequestedOffset)
            replies.push_back(TimeResponse(id, body[2], fRequestedOffset));
        else if (IsRegister(body[2]))
            replies.push_back(TimeResponse(id, body[2], fRegisters[body[2] - mmc::kFirstRegister]));
        else
            replies.push_back(ErrorResponse(id, body[2]));
        return;
    default:
        ++fViolations;
        return;
    }
}

// Any other command, transport included, is dropped without a reply or a violation count.
void SyncBox::handleMachineCommand(SyncBoxMachine& machine, uint8_t deviceID, const uint8_t* body, size_t length,
                                   std::vector<SyncBoxPacket>& replies)
{
    if (length >= 3 && body[0] == mmc::kRead && body[1] == 0x01 && body[2] == mmc::kRequestedOffset) {
        replies.push_back(TimeResponse(deviceID, mmc::kRequestedOffset, machine.requestedOffset));
    } else if (length >= 8 && body[0] == mmc::kWrite && body[1] == 0x06 && body[2] == mmc::kRequestedOffset) {
        // A machine confirms its new offset, so that the console shows it.
        machine.requestedOffset = ReadTime(body + 3, kFramesAndSignMask);
        replies.push_back(TimeResponse(deviceID, mmc::kRequestedOffset, machine.requestedOffset));
    } else if (length >= 6 && body[0] == mmc::kWrite && body[1] == 0x04 && body[2] == mmc::kTrackRecordReady) {
        std::copy_n(body + 4, kRecordReadyBytes, machine.recordReady.begin());
    }
}

} // namespace hardware
