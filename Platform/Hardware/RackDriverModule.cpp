// The plug-in module through which the MIDI server attaches the emulated rack
// units and the sync boxes on their ports, found in its plug-in folder as
// "ZervRackEmulator.zervmididriver.so".

#include "ConfigurationFolder.h"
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
    // The units remember their settings from one run to the next, as hardware does.
    const std::string configuration = CopyConfigurationFolderPath();
    if (!configuration.empty())
        description.memoryFolder = configuration + "/EmulatedUnits";
    auto* attachment = new hardware::RackAttachment(std::move(description), [](const std::string& notice) {
        g_warning("emulated rack units: %s", notice.c_str());
    });
    return attachment->Reference();
}
