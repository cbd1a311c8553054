// The simulated USB MIDI kernel service as a kernel extension, found by the I/O
// registry as "ZervUSBMIDI.zervkext.so": it plugs the USB units of the hardware
// description (rack units, Hsd and Skiffway interfaces) into a USB bus, and publishes
// its FireWire engines, where the driver finds them. A running engine's clock stands at
// its start until something runs it. The description's sync boxes hang on the rack
// units' DIN ports and are declared in the MIDI setup once the driver has published
// those units: the extension is loaded by the driver, inside the MIDI server's process.

#include "ConfigurationFolder.h"
#include "FireWireEngine.h"
#include "HardwareDescription.h"
#include "SystemLog.h"
#include "UsbInterfaceUnits.h"
#include "UsbRackHardware.h"
#include "UsbSyncBoxDeclarer.h"

#include <cstdarg>
#include <memory>
#include <vector>

namespace {

// Made by ZervKextStart, gone at ZervKextStop; both run on the thread that loads or
// unloads the extensions.
std::unique_ptr<hardware::UsbRackHardware>& Hardware()
{
    static auto* sHardware = new std::unique_ptr<hardware::UsbRackHardware>;
    return *sHardware;
}

std::vector<std::unique_ptr<hardware::FireWireEngine>>& Engines()
{
    static auto* sEngines = new std::vector<std::unique_ptr<hardware::FireWireEngine>>;
    return *sEngines;
}

// Watches the setup for the rack hardware's units. It is never destroyed: it outlives
// the MIDI server, which stops before ZervKextStop, and disposing of its client then
// would start another server.
hardware::UsbSyncBoxDeclarer*& SyncBoxes()
{
    static hardware::UsbSyncBoxDeclarer* sSyncBoxes = nullptr;
    return sSyncBoxes;
}

// On the rack hardware's bus; gone before it.
std::unique_ptr<hardware::UsbInterfaceHardware>& Interfaces()
{
    static auto* sInterfaces = new std::unique_ptr<hardware::UsbInterfaceHardware>;
    return *sInterfaces;
}

void Note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Note(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    SystemLogV(kSystemLogNotice, format, arguments);
    va_end(arguments);
}

} // namespace

extern "C" __attribute__((visibility("default"))) void ZervKextStart()
{
    hardware::HardwareDescription description = hardware::LoadHardwareDescription();
    for (const std::string& error : description.errors)
        Note("emulated rack units: %s\n", error.c_str());
    // The units remember their settings from one run to the next, in the same files
    // as when they are attached directly.
    const std::string configuration = CopyConfigurationFolderPath();
    if (!configuration.empty())
        description.memoryFolder = configuration + "/EmulatedUnits";
    Hardware() = std::make_unique<hardware::UsbRackHardware>(
        description, [](const std::string& notice) { Note("emulated rack units: %s\n", notice.c_str()); });
    SyncBoxes() = new hardware::UsbSyncBoxDeclarer(*Hardware(), description);
    Interfaces() = std::make_unique<hardware::UsbInterfaceHardware>(Hardware()->Bus());
    for (const hardware::HsdUnitDescription& unit : description.hsdUnits) {
        hardware::HsdUnitSettings settings;
        settings.model = unit.model;
        settings.inputs = unit.inputs;
        settings.outputs = unit.outputs;
        settings.numericNames = unit.numericNames;
        Interfaces()->PlugHsd(settings);
    }
    for (size_t i = 0; i < description.skiffwayUnits; ++i)
        Interfaces()->PlugSkiffway();
    for (size_t i = 0; i < description.firewireEngines.size(); ++i) {
        hardware::FireWireEngineSettings settings;
        settings.model = description.firewireEngines[i];
        settings.uniqueID = "FWA:1394:000A2700C0FFEE" + std::to_string(10 + i);
        Engines().push_back(std::make_unique<hardware::FireWireEngine>(settings));
    }
}

extern "C" __attribute__((visibility("default"))) void ZervKextStop()
{
    Engines().clear();
    Interfaces().reset();
    Hardware().reset();
}
