#pragma once

// The sync box's own SysEx vocabulary, as the emulated box reads and writes
// it: the maker's frame with family 0x20, a box byte (the box's GSID, 7F for
// any box), a class (01 property records, 02 control), then records or a
// control operation. Written from the box's side and sharing nothing with the
// console's classes, so a layout misread on either side fails a test instead
// of agreeing with itself. The standard MIDI messages (identity, machine
// control) are those of RackProtocol.h.

#include "RackProtocol.h"

#include <cstddef>
#include <cstdint>

namespace hardware::syncbox {

inline constexpr uint8_t kFamily = 0x20;
inline constexpr size_t kBoxOffset = 5;
inline constexpr size_t kClassOffset = 6;
inline constexpr size_t kBodyOffset = 7;
inline constexpr size_t kOperationOffset = 7;
inline constexpr size_t kKeyOffset = 8;
inline constexpr uint8_t kAnyBox = 0x7F;

inline constexpr uint8_t kClassRecords = 0x01;
inline constexpr uint8_t kClassControl = 0x02;

// Control operations: a request (20) or a setting (01), then a key.
inline constexpr uint8_t kOperationRequest = 0x20;
inline constexpr uint8_t kOperationSetting = 0x01;
inline constexpr uint8_t kKeyID = 0x50;    // 'P': the GSID (request), the MMC device id (setting)
inline constexpr uint8_t kKeyReset = 0x53; // 'S': factory reset
inline constexpr uint8_t kKeyOptions = 0x10;
inline constexpr size_t kRequestSize = 10;
inline constexpr size_t kSettingSize = 12;
inline constexpr size_t kSettingValueOffset = 10;
// The box's answers to the two requests: F0 <id> 20 G 02 01 <key> 00 <value> F7.
inline constexpr size_t kAnswerSize = 12;
inline constexpr size_t kAnswerValueOffset = 10;

// Record types.
inline constexpr uint8_t kRecordSet = 0x01;
inline constexpr uint8_t kRecordDumpRequest = 0x21;
inline constexpr uint8_t kRecordProperty = 0x00; // what the box reports in a dump
inline constexpr uint8_t kRecordAnswer = 0x03;   // what it answers a set with
inline constexpr uint8_t kRecordEndOfData = 0x40;

// A path runs through its terminal, the first byte with bit 0x40; terminal
// 0x41 marks packed data. The byte 33 before a terminal names attributes.
inline constexpr uint8_t kTerminalBit = 0x40;
inline constexpr uint8_t kPlainTerminal = 0x40;
inline constexpr uint8_t kPackedTerminal = 0x41;
inline constexpr uint8_t kAttributesByte = 0x33;

// The sync status, the box's only packed property: 7 data bytes in 8.
inline constexpr size_t kSyncStatusBytes = 7;
inline constexpr size_t kSyncStatusPackedBytes = 8;

} // namespace hardware::syncbox
