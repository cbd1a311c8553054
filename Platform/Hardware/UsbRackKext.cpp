// The simulated USB MIDI kernel service as a kernel extension, found by the I/O
// registry as "ZervUSBMIDI.zervkext.so": it plugs the rack units of the hardware
// description into a USB bus, where the driver finds them.

#include "ConfigurationFolder.h"
#include "HardwareDescription.h"
#include "SystemLog.h"
#include "UsbRackHardware.h"

#include <cstdarg>
#include <memory>

namespace {

// Made by ZervKextStart, gone at ZervKextStop; both run on the thread that loads or
// unloads the extensions.
std::unique_ptr<hardware::UsbRackHardware>& Hardware()
{
    static auto* sHardware = new std::unique_ptr<hardware::UsbRackHardware>;
    return *sHardware;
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
}

extern "C" __attribute__((visibility("default"))) void ZervKextStop()
{
    Hardware().reset();
}
