// The plug-in module through which the MIDI server attaches the emulated rack
// units, found in its plug-in folder as "ZervRackEmulator.zervmididriver.so".

#include "HardwareDescription.h"
#include "RackAttachment.h"

#include <glib.h>

extern "C" __attribute__((visibility("default"))) void* NewZervRackEmulator(CFAllocatorRef, CFUUIDRef typeUUID)
{
    if (!CFUUIDEqual(typeUUID, kMIDIDriverTypeID))
        return nullptr;
    hardware::HardwareDescription description = hardware::LoadHardwareDescription();
    for (const std::string& error : description.errors)
        g_warning("emulated rack units: %s", error.c_str());
    auto* attachment = new hardware::RackAttachment(std::move(description));
    return attachment->Reference();
}
