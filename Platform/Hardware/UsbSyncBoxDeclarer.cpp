/*
 * Waits for a rack unit's port to appear in the MIDI setup, then declares the sync box that hangs
 * on it. The constructor turns the description into a list of boxes, and both it and each setup
 * notification run the same pass over the boxes still without a device. A box's device reference
 * doubles as its done mark; the mutex covers it because the passes may run on different threads.
 */
#include "UsbSyncBoxDeclarer.h"

#include "SyncBoxSetup.h"
#include "UsbRackHardware.h"
#include "ZervIdentifiers.h"

namespace hardware {

namespace {

SInt32 IntegerProperty(MIDIObjectRef object, CFStringRef name, SInt32 missing)
{
    SInt32 value = missing;
    return MIDIObjectGetIntegerProperty(object, name, &value) == noErr ? value : missing;
}

} // namespace

UsbSyncBoxDeclarer::UsbSyncBoxDeclarer(UsbRackHardware& hardware, const HardwareDescription& description)
    : fHardware(hardware)
{
    for (size_t n = 0; n < description.syncBoxes.size(); ++n) {
        const SyncBoxDescription& box = description.syncBoxes[n];
        // The name follows the box's place in the description, while Device counts the kept boxes:
        // if box 1 of three is skipped here, Device(1) is the box named for 2.
        if (box.rackIndex < hardware.LinkCount())
            fBoxes.push_back(Box{box.rackIndex, box.port, SyncBoxDeviceName(n)});
    }
    if (fBoxes.empty())
        return;
    // The client comes before the first pass, so that a unit published between the two still
    // brings a notification.
    MIDIClientCreate(CFSTR("Sync boxes"), SetupChanged, this, &fClient);
    // The units may be online already (a driver that started first).
    DeclarePublished();
}

UsbSyncBoxDeclarer::~UsbSyncBoxDeclarer()
{
    // Notifications still queued for the client do nothing once it is gone.
    if (fClient != 0)
        MIDIClientDispose(fClient);
}

MIDIDeviceRef UsbSyncBoxDeclarer::Device(size_t n) const
{
    std::lock_guard<std::mutex> lock(fMutex);
    return n < fBoxes.size() ? fBoxes[n].device : 0;
}

void UsbSyncBoxDeclarer::SetupChanged(const MIDINotification* message, void* refCon)
{
    if (message->messageID == kMIDIMsgSetupChanged)
        static_cast<UsbSyncBoxDeclarer*>(refCon)->DeclarePublished();
}

void UsbSyncBoxDeclarer::DeclarePublished()
{
    std::lock_guard<std::mutex> lock(fMutex);
    for (Box& box : fBoxes) {
        MIDIEndpointRef source = 0;
        MIDIEndpointRef destination = 0;
        // A box whose declaration gives 0 is tried again at the next setup change.
        if (box.device == 0 && FindPort(box.link, box.port, source, destination))
            box.device = DeclareSyncBox(box.name, source, destination);
    }
}

bool UsbSyncBoxDeclarer::FindPort(size_t link, int32_t port, MIDIEndpointRef& source, MIDIEndpointRef& destination)
{
    bool modern = false;
    SInt32 type = 0;
    SInt32 identityWord = 0;
    fHardware.Link(link).WithUnit(0, [&](RackUnit& unit) {
        modern = true;
        type = static_cast<SInt32>(unit.type());
        identityWord = static_cast<SInt32>(unit.memory().identity().identityWord);
    });
    // When the callback did not run there is no type or identity to search for.
    if (!modern)
        return false;
    for (ItemCount i = 0; i < MIDIGetNumberOfDevices(); ++i) {
        const MIDIDeviceRef device = MIDIGetDevice(i);
        // A device that lacks the offline property counts as offline (1).
        if (IntegerProperty(device, CFSTR(zerv::kPropertyDeviceType), 0) != type ||
            IntegerProperty(device, CFSTR(zerv::kPropertyGSDriverData), 0) != identityWord ||
            IntegerProperty(device, kMIDIPropertyOffline, 1) != 0)
            continue;
        for (ItemCount e = 0; e < MIDIDeviceGetNumberOfEntities(device); ++e) {
            const MIDIEntityRef entity = MIDIDeviceGetEntity(device, e);
            if (IntegerProperty(entity, CFSTR(zerv::kPropertyPortNumber), -1) != port)
                continue;
            source = MIDIEntityGetSource(entity, 0);
            destination = MIDIEntityGetDestination(entity, 0);
            // The first entity with the port number decides; without both endpoints the search
            // ends in false.
            return source != 0 && destination != 0;
        }
    }
    return false;
}

} // namespace hardware
