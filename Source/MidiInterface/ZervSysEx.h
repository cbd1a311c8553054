#pragma once

// The maker's SysEx frame, shared by both device families, and the hex dump
// of messages for the diagnostic log.
//
// Thread: any.

#include <cstdint>

// True for the maker's frame: at least 6 bytes, F0 and the maker's id first,
// F7 last. A frame of 6 bytes or more without its F7 is logged.
bool IsZervSysExMsg(const uint8_t* data, uint32_t size);

// Logs the bytes of a message as hex, then a newline.
void PrintMsg(const uint8_t* data, uint32_t size);
