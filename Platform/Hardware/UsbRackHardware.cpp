/*
 * Builds rack links on a simulated USB bus, each paired with the service that exposes it. The
 * describing constructor makes one link per rack unit, in the order load memory, plug sync boxes,
 * create service, and it keeps memories in a store only when a folder is given. Plug adds a single
 * link from ready settings and leaves that store alone. The destructor drops the services, last
 * plugged first, while the links still exist.
 */
#include "UsbRackHardware.h"

namespace hardware {

UsbRackHardware::UsbRackHardware(const UsbBusSettings& bus) : fBus(bus) {}

UsbRackHardware::UsbRackHardware(const HardwareDescription& description, RackUnitMemoryStore::Notice notice,
                                 const UsbBusSettings& bus)
    : fBus(bus)
{
    if (!description.memoryFolder.empty())
        fMemoryStore = std::make_unique<RackUnitMemoryStore>(description.memoryFolder, std::move(notice));
    for (const RackUnitDescription& unit : description.rackUnits) {
        RackUsbLinkSettings link;
        link.ports1To8 = RackLinkUnit::Modern(unit.type, unit.identity);
        link.paced = description.paced;
        // The position in fLinks also serves as the unit's memory slot, the rack index its sync
        // boxes are matched against and the offset of its unique id.
        const size_t index = fLinks.size();
        if (fMemoryStore) {
            // The callback holds a plain pointer, so the store must outlive the link.
            link.memoryChanged = [store = fMemoryStore.get(), index](std::vector<uint8_t> image) {
                store->noteImage(index, std::move(image));
            };
        }
        // The link is made and its memory loaded before the service makes it visible.
        PluggedLink plugged;
        plugged.link = std::make_unique<RackUsbLink>(link);
        if (fMemoryStore)
            plugged.link->LoadMemory(*fMemoryStore, index);
        PlugSyncBoxes(description, index, *plugged.link);
        ZervUSBServiceSettings service;
        service.uniqueID = kFirstUniqueID + static_cast<uint32_t>(index);
        plugged.service = std::make_unique<ZervUSBService>(fBus, *plugged.link, service);
        fLinks.push_back(std::move(plugged));
    }
}

void UsbRackHardware::PlugSyncBoxes(const HardwareDescription& description, size_t index, RackUsbLink& link)
{
    for (size_t n = 0; n < description.syncBoxes.size(); ++n) {
        const SyncBoxDescription& placed = description.syncBoxes[n];
        // A box whose rack index matches no described unit is never plugged in.
        if (placed.rackIndex != index)
            continue;
        auto box = std::make_unique<SyncBox>();
        std::function<void(std::vector<uint8_t>)> memoryChanged;
        if (fMemoryStore) {
            // The boxes' memory files are numbered past the units', as when attached directly.
            const size_t slot = description.rackUnits.size() + n;
            SyncBoxMemory& memory = box->memory();
            // With two rack units, box 1 uses slot 3, clear of the units' slots 0 and 1. The image
            // is restored before the box is handed to the link.
            fMemoryStore->load(slot, fMemoryStore->pathOfSyncBox(n, placed.rackIndex, placed.port),
                               [&](const std::vector<uint8_t>& image) { return memory.restoreImage(image); });
            memoryChanged = [store = fMemoryStore.get(), slot](std::vector<uint8_t> image) {
                store->noteImage(slot, std::move(image));
            };
        }
        link.PlugSyncBox(placed.port, std::move(box), std::move(memoryChanged));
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
    // Zero asks for an id based on the link's index; any other id is kept as given, and nothing
    // here checks it against those in use.
    if (service.uniqueID == 0)
        service.uniqueID = kFirstUniqueID + static_cast<uint32_t>(fLinks.size());
    PluggedLink plugged;
    plugged.link = std::make_unique<RackUsbLink>(link);
    plugged.service = std::make_unique<ZervUSBService>(fBus, *plugged.link, service);
    fLinks.push_back(std::move(plugged));
    return fLinks.size() - 1;
}

} // namespace hardware
