// The entry of the driver module "ZervMIDIDriver.zervmididriver.so": the factory the
// MIDI server's plug-in host calls, and the build's version symbols.

#include "MIDIDriverCompat.h"
#include "ThrownError.h"
#include "ZervMIDIDriver.h"

// Read by nothing in the driver; tools that inspect the module find them here.
extern "C" ZERV_DRIVER_EXPORT const double Zerv_MIDI_DriverVersionNumber = ZERV_DRIVER_VERSION_NUMBER;
extern "C" ZERV_DRIVER_EXPORT const unsigned char Zerv_MIDI_DriverVersionString[] =
    "@(#)PROGRAM:ZervMIDIDriver  PROJECT:ZervMIDIDriver-" ZERV_DRIVER_VERSION_TEXT "\n";

// Thread: the MIDI server's, when it loads the module. Null for any other type, and
// when the driver cannot be made.
extern "C" ZERV_DRIVER_EXPORT void* NewZervMIDIDriver(CFAllocatorRef, CFUUIDRef typeUUID)
{
    if (!CFUUIDEqual(typeUUID, kMIDIDriverTypeID))
        return nullptr;
    try {
        return (new ZervMIDIDriver)->Self();
    } catch (const ThrownError& error) {
        error.Assert();
    } catch (...) {
    }
    return nullptr;
}
