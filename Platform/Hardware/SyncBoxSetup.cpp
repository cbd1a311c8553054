/*
 * Registers a sync box as an external device in the CoreMIDI setup and links it to the interface
 * port it hangs on. The link is a pair of unique ids stored on the endpoints at both ends. The
 * same ids let a later call recognise a box already declared, so the search has to run before
 * anything is created.
 */
#include "SyncBoxSetup.h"

#include "ZervIdentifiers.h"

namespace hardware {

namespace {

// Gives 0 when the id cannot be read, which DeclareSyncBox takes as a missing endpoint.
SInt32 UniqueIDOf(MIDIObjectRef object)
{
    SInt32 value = 0;
    return MIDIObjectGetIntegerProperty(object, kMIDIPropertyUniqueID, &value) == noErr ? value : 0;
}

SInt32 ConnectionOf(MIDIObjectRef endpoint)
{
    SInt32 value = 0;
    return MIDIObjectGetIntegerProperty(endpoint, kMIDIPropertyConnectionUniqueID, &value) == noErr ? value : 0;
}

bool IsSyncBoxDevice(MIDIDeviceRef device)
{
    CFStringRef manufacturer = nullptr;
    CFStringRef model = nullptr;
    const bool readable = MIDIObjectGetStringProperty(device, kMIDIPropertyManufacturer, &manufacturer) == noErr &&
                          MIDIObjectGetStringProperty(device, kMIDIPropertyModel, &model) == noErr;
    // CoreMIDI hands over a reference to each string, so both go into holders before the result is
    // judged, even if only the first was read.
    const CFHolder<CFStringRef> heldManufacturer(manufacturer);
    const CFHolder<CFStringRef> heldModel(model);
    return readable && CFStringToUTF8(manufacturer) == zerv::kSyncBoxManufacturerPrefix &&
           CFStringToUTF8(model) == zerv::kSyncBoxModelPrefix;
}

} // namespace

std::string SyncBoxDeviceName(size_t n)
{
    // Box 0 has no number; box 1 becomes number 2.
    return std::string(zerv::kSyncBoxModelPrefix) + (n == 0 ? std::string() : " " + std::to_string(n + 1));
}

MIDIDeviceRef DeclareSyncBox(const std::string& name, MIDIEndpointRef source, MIDIEndpointRef destination)
{
    const SInt32 sourceID = UniqueIDOf(source);
    const SInt32 destinationID = UniqueIDOf(destination);
    // Without both ids the box could be neither linked nor found again, so nothing is created.
    if (sourceID == 0 || destinationID == 0)
        return 0;
    for (ItemCount i = 0; i < MIDIGetNumberOfExternalDevices(); ++i) {
        const MIDIDeviceRef declared = MIDIGetExternalDevice(i);
        const MIDIEndpointRef declaredSource = MIDIEntityGetSource(MIDIDeviceGetEntity(declared, 0), 0);
        // An unconnected source reads as 0 and cannot match, as sourceID is known to be non-zero
        // here.
        if (IsSyncBoxDevice(declared) && ConnectionOf(declaredSource) == sourceID)
            return declared;
    }
    MIDIDeviceRef device = 0;
    MIDIEntityRef entity = 0;
    const CFHolder<CFStringRef> deviceName(CFStringCreateWithCString(nullptr, name.c_str(), kCFStringEncodingUTF8));
    if (MIDIExternalDeviceCreate(deviceName, CFSTR(zerv::kSyncBoxManufacturerPrefix),
                                 CFSTR(zerv::kSyncBoxModelPrefix), &device) != noErr ||
        MIDIDeviceAddEntity(device, CFSTR("MIDI"), false, 1, 1, &entity) != noErr ||
        MIDISetupAddExternalDevice(device) != noErr)
        return 0;
    // Both ways, as the setup tool connects: each interface endpoint and the box's
    // endpoint of the same kind name each other.
    const MIDIEndpointRef boxSource = MIDIEntityGetSource(entity, 0);
    const MIDIEndpointRef boxDestination = MIDIEntityGetDestination(entity, 0);
    MIDIObjectSetIntegerProperty(source, kMIDIPropertyConnectionUniqueID, UniqueIDOf(boxSource));
    // This is the link that the search above looks for on later calls.
    MIDIObjectSetIntegerProperty(boxSource, kMIDIPropertyConnectionUniqueID, sourceID);
    MIDIObjectSetIntegerProperty(destination, kMIDIPropertyConnectionUniqueID, UniqueIDOf(boxDestination));
    MIDIObjectSetIntegerProperty(boxDestination, kMIDIPropertyConnectionUniqueID, destinationID);
    return device;
}

} // namespace hardware
