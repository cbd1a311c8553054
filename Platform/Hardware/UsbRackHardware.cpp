#include "UsbRackHardware.h"

namespace hardware {

UsbRackHardware::UsbRackHardware(const UsbBusSettings& bus) : fBus(bus) {}

UsbRackHardware::UsbRackHardware(const HardwareDescription& description, const UsbBusSettings& bus) : fBus(bus)
{
    for (const RackUnitDescription& unit : description.rackUnits) {
        RackUsbLinkSettings link;
        link.ports1To8 = RackLinkUnit::Modern(unit.type, unit.identity);
        link.paced = description.paced;
        Plug(link);
    }
}

UsbRackHardware::~UsbRackHardware()
{
    // Each service leaves the bus before its link goes.
    for (auto plugged = fLinks.rbegin(); plugged != fLinks.rend(); ++plugged)
        plugged->service.reset();
}

size_t UsbRackHardware::Plug(const RackUsbLinkSettings& link, ZervUSBServiceSettings service)
{
    if (service.uniqueID == 0)
        service.uniqueID = kFirstUniqueID + static_cast<uint32_t>(fLinks.size());
    PluggedLink plugged;
    plugged.link = std::make_unique<RackUsbLink>(link);
    plugged.service = std::make_unique<ZervUSBService>(fBus, *plugged.link, service);
    fLinks.push_back(std::move(plugged));
    return fLinks.size() - 1;
}

} // namespace hardware
