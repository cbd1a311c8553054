#pragma once

// Rack units plugged into a simulated USB bus behind the simulated USB MIDI kernel
// service: one bus, and per USB link its units (RackUsbLink) and its kernel service
// (ZervUSBService). Made from the hardware description (each "rack" line is a link
// with that unit behind ports 1-8, keeping its memory in the description's folder as
// the directly attached units do, and the description's sync boxes on its DIN ports)
// or link by link.
//
// Thread: Plug and the destructor on one thread; the accessors from any.

#include "HardwareDescription.h"
#include "RackUsbLink.h"
#include "UsbBus.h"
#include "ZervUSBService.h"

#include <memory>
#include <vector>

namespace hardware {

class UsbRackHardware {
public:
    // The kernel service's unique id of the first link; links count up from it.
    static constexpr uint32_t kFirstUniqueID = 0x5A100001;

    explicit UsbRackHardware(const UsbBusSettings& bus = {});
    UsbRackHardware(const HardwareDescription& description, RackUnitMemoryStore::Notice notice = {},
                    const UsbBusSettings& bus = {});
    ~UsbRackHardware();
    UsbRackHardware(const UsbRackHardware&) = delete;
    UsbRackHardware& operator=(const UsbRackHardware&) = delete;

    // Plugs in a link; a unique id of 0 in `service` is given the next one. Returns its
    // index.
    size_t Plug(const RackUsbLinkSettings& link, ZervUSBServiceSettings service = {});

    UsbBus& Bus() { return fBus; }
    size_t LinkCount() const { return fLinks.size(); }
    RackUsbLink& Link(size_t index) { return *fLinks[index].link; }
    ZervUSBService& Service(size_t index) { return *fLinks[index].service; }

private:
    // Plugs the description's sync boxes of rack line index into that line's link.
    void PlugSyncBoxes(const HardwareDescription& description, size_t index, RackUsbLink& link);

    struct PluggedLink {
        std::unique_ptr<RackUsbLink> link;
        std::unique_ptr<ZervUSBService> service;
    };

    std::unique_ptr<RackUnitMemoryStore> fMemoryStore; // outlives the links that note into it
    UsbBus fBus;
    std::vector<PluggedLink> fLinks;
};

} // namespace hardware
