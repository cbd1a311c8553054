// Machine control of the emulated rack unit: the unit's own transport, time
// codes and registers, and the tape machines chained behind it, each at its own
// device id (first machine id + index).

#include "RackUnit.h"

#include <algorithm>

namespace hardware {

using namespace rack;

namespace {

using Time = std::array<uint8_t, mmc::kTimeBytes>;

constexpr size_t kBodyOffset = 4;
constexpr size_t kTimedFieldBytes = 1 + mmc::kTimeBytes; // field, hh mm ss ff

bool IsRegister(uint8_t field)
{
    return field >= mmc::kFirstRegister && field <= mmc::kLastRegister;
}

bool IsTransportCommand(uint8_t command)
{
    switch (command) {
    case mmc::kStop:
    case mmc::kDeferredPlay:
    case mmc::kRecordStrobe:
    case mmc::kRecordExit:
    case mmc::kRecordPause:
    case mmc::kPause:
        return true;
    default:
        return false;
    }
}

RackPacket TimeResponse(uint8_t deviceID, uint8_t field, const Time& time)
{
    RackPacket response{kSysExStart, universal::kRealTime, deviceID, mmc::kResponse, field, 0, 0, 0, 0, kSysExEnd};
    std::copy(time.begin(), time.end(), response.begin() + 5);
    return response;
}

// Fields the unit cannot read are answered with the error field followed by
// the field asked for; the console only logs such a response.
RackPacket ErrorResponse(uint8_t deviceID, uint8_t field)
{
    return RackPacket{kSysExStart, universal::kRealTime, deviceID, mmc::kResponse, mmc::kError, field, kSysExEnd};
}

Time ReadTime(const uint8_t* bytes)
{
    Time time{};
    std::copy_n(bytes, mmc::kTimeBytes, time.begin());
    return time;
}

} // namespace

// Commands are parsed by their sub-command, not by their count byte: the
// console's locate to a register says 06 with only two bytes following. Writes
// are never answered, above all not the requested offset: the console writes
// back every offset response it gets, so answering the write would loop.
void RackUnit::handleMachineControl(const std::vector<uint8_t>& message, std::vector<RackPacket>& replies)
{
    if (message[3] != mmc::kCommand)
        return;
    const uint8_t* body = message.data() + kBodyOffset;
    const size_t length = message.size() - kBodyOffset - 1;
    if (length == 0)
        return;
    RackMachineControlState& control = fMemory.machineControl();
    const uint8_t deviceID = message[2];
    const uint8_t ownID = fMemory.mmcDeviceID();
    const size_t machineIndex = static_cast<uint8_t>(deviceID - fMemory.firstMachineID());
    const bool toUnit = deviceID == universal::kAllDevices || deviceID == ownID;
    if (!toUnit && machineIndex >= control.machines.size())
        return;
    RackMachine* machine = toUnit ? nullptr : &control.machines[machineIndex];
    const uint8_t command = body[0];

    if (IsTransportCommand(command)) {
        if (toUnit)
            control.lastTransportCommand = command;
        return;
    }
    if (command == mmc::kLocate && toUnit && length >= 4) {
        const uint8_t target = body[2];
        if (target == mmc::kLocateToTime && length >= 3 + mmc::kTimeBytes)
            control.selectedTimeCode = ReadTime(body + 3);
        else if (target == mmc::kLocateToRegister && IsRegister(body[3]))
            control.selectedTimeCode = control.registers[body[3] - mmc::kFirstRegister];
        return;
    }
    if (command == mmc::kRead && length >= 3) {
        const size_t fieldCount = std::min<size_t>(body[1], length - 2);
        for (size_t i = 0; i < fieldCount; ++i) {
            const uint8_t field = body[2 + i];
            if (machine != nullptr) {
                replies.push_back(field == mmc::kRequestedOffset
                                      ? TimeResponse(deviceID, field, machine->requestedOffset)
                                      : ErrorResponse(deviceID, field));
            } else if (field == mmc::kSelectedTimeCode) {
                replies.push_back(TimeResponse(ownID, field, control.selectedTimeCode));
            } else if (field == mmc::kRequestedOffset) {
                replies.push_back(TimeResponse(ownID, field, control.requestedOffset));
            } else if (IsRegister(field)) {
                replies.push_back(TimeResponse(ownID, field, control.registers[field - mmc::kFirstRegister]));
            } else {
                replies.push_back(ErrorResponse(ownID, field));
            }
        }
        return;
    }
    if (command != mmc::kWrite || length < 3)
        return;
    const uint8_t field = body[2];
    if ((field == mmc::kRequestedOffset || IsRegister(field)) && length >= 2 + kTimedFieldBytes) {
        const Time time = ReadTime(body + 3);
        if (machine != nullptr) {
            if (field == mmc::kRequestedOffset)
                machine->requestedOffset = time;
        } else if (field == mmc::kRequestedOffset) {
            control.requestedOffset = time;
        } else {
            control.registers[field - mmc::kFirstRegister] = time;
        }
    } else if (field == mmc::kRecordMode && toUnit && length >= 5) {
        control.recordMode = body[4];
    } else if (field == mmc::kTrackRecordReady && machine != nullptr && length >= 6) {
        machine->recordReady = {body[4], body[5]};
    }
}

} // namespace hardware
