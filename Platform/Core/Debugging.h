#pragma once

// The assertion report of the system's debugging services: a failed check is written
// to the system log (SystemLog.h) at notice priority as
// "AssertMacros: <assertion>, <exception label> <error text> file: <file>, line: <line>, value: <value>".
//
// Thread: any.

#include "MacTypes.h"

// The component signature reports use when the caller names none: '?*?*'.
inline constexpr OSType kComponentSignatureString = 0x3F2A3F2A;

// Null texts are left out.
void DebugAssert(OSType componentSignature, UInt32 options, const char* assertionString,
                 const char* exceptionLabelString, const char* errorString, const char* fileName, long lineNumber,
                 void* value);
