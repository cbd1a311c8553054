/*
 * Finds the devices to build by walking the MIDI setup. Rack units are recognised by their own
 * properties. Sync boxes are found indirectly: every source and destination is asked what it is
 * connected to, and endpoints leading to the same box are merged into one entry. A
 * MidiPortSearcher gathers the boxes when it is made, then hands out one device per call, rack
 * units first, as the parameters a MidiPort is built from.
 */
#include "MidiPortSearcher.h"

#include "CFStringUnits.h"
#include "Log.h"
#include "ZervIdentifiers.h"

#include <algorithm>
#include <optional>

namespace {

// The device type of an online rack unit; nothing for any other device.
std::optional<SInt32> CompatibleDeviceType(MIDIDeviceRef device)
{
    if (device == 0)
        return std::nullopt;
    SInt32 offline = 0;
    if (MIDIObjectGetIntegerProperty(device, kMIDIPropertyOffline, &offline) != noErr || offline != 0)
        return std::nullopt;
    SInt32 type = 0;
    if (MIDIObjectGetIntegerProperty(device, CFSTR(zerv::kPropertyDeviceType), &type) != noErr)
        return std::nullopt;
    if (type != zerv::kDeviceTypeRack3 && type != zerv::kDeviceTypeRack5 && type != zerv::kDeviceTypeRack6)
        return std::nullopt;
    return type;
}

bool StringPropertyBeginsWith(MIDIObjectRef object, CFStringRef property, const char* prefix)
{
    CFStringRef value = nullptr;
    if (MIDIObjectGetStringProperty(object, property, &value) != noErr)
        return false;
    // Releases the string on every way out of the function.
    const CFHolder<CFStringRef> held(value);
    return CompareCFStrs(value, CFSTR(prefix));
}

// The sync box a connection property names: its integer form, or the first
// named box of its data form; 0 when none.
SInt32 ConnectedSyncBox(MIDIEndpointRef endpoint)
{
    SInt32 connected = 0;
    // The integer form settles it when it can be read: if it names no sync box the answer is 0,
    // and the data form is not tried.
    if (MIDIObjectGetIntegerProperty(endpoint, kMIDIPropertyConnectionUniqueID, &connected) == noErr)
        return IsUniqueIDOurDevice(connected) ? connected : 0;
    CFDataRef data = nullptr;
    if (MIDIObjectGetDataProperty(endpoint, kMIDIPropertyConnectionUniqueID, &data) != noErr)
        return 0;
    const CFHolder<CFDataRef> held(data);
    const UInt8* bytes = CFDataGetBytePtr(data);
    // Whole IDs only: 10 bytes give 2, and the last 2 bytes are left out.
    const CFIndex count = CFDataGetLength(data) / 4;
    for (CFIndex i = 0; i < count; ++i) {
        const UInt8* id = bytes + 4 * i;
        // Put together byte by byte, so the result does not depend on the machine's byte order: 00
        // 01 02 03 gives 0x00010203. The bytes are widened to unsigned first, so a top byte of 80
        // or more shifts without signed overflow and gives a negative ID.
        const auto value = static_cast<SInt32>(static_cast<UInt32>(id[0]) << 24 | static_cast<UInt32>(id[1]) << 16 |
                                               static_cast<UInt32>(id[2]) << 8 | id[3]);
        if (IsUniqueIDOurDevice(value))
            return value;
    }
    return 0;
}

} // namespace

int CountCompatibleDevs()
{
    int count = 0;
    const ItemCount devices = MIDIGetNumberOfDevices();
    for (ItemCount i = 0; i < devices; ++i) {
        // Tests whether there is a type at all, not its value.
        if (CompatibleDeviceType(MIDIGetDevice(i)))
            ++count;
    }
    return count;
}

bool CompareCFStrs(CFStringRef a, CFStringRef b)
{
    if (a == nullptr || b == nullptr)
        return false;
    return CFStringCopyUnits(a).starts_with(CFStringCopyUnits(b));
}

bool IsUniqueIDOurDevice(SInt32 id)
{
    MIDIObjectRef object = 0;
    if (MIDIObjectFindByUniqueID(id, &object, nullptr) != noErr)
        return false;
    return StringPropertyBeginsWith(object, kMIDIPropertyManufacturer, zerv::kSyncBoxManufacturerPrefix) &&
           StringPropertyBeginsWith(object, kMIDIPropertyModel, zerv::kSyncBoxModelPrefix);
}

void MaybeAddEndPointToDeviceList(std::vector<KBRDevice>& list, MIDIEndpointRef endpoint, bool source)
{
    if (endpoint == 0)
        return;
    const SInt32 connected = ConnectedSyncBox(endpoint);
    if (connected == 0)
        return;
    // A connection may name one of the box's endpoints, and its two directions then carry
    // different IDs. Reducing both to the owning device lets the source and the destination meet
    // in one entry.
    const SInt32 id = GetDeviceUniqueID(connected);
    Log("IsDeviceAttachedToEndpoint returned %x\n", static_cast<unsigned>(id));
    const auto entry = std::find_if(list.begin(), list.end(), [id](const KBRDevice& box) { return box.uniqueID == id; });
    if (entry == list.end()) {
        // The other side stays 0 until an endpoint of that direction turns up; GetKBRs drops
        // entries where it never does.
        list.push_back(source ? KBRDevice{endpoint, 0, id} : KBRDevice{0, endpoint, id});
        return;
    }
    (source ? entry->source : entry->destination) = endpoint;
}

void GetKBRs(std::vector<KBRDevice>& list)
{
    list.clear();
    const ItemCount sources = MIDIGetNumberOfSources();
    for (ItemCount i = 0; i < sources; ++i)
        MaybeAddEndPointToDeviceList(list, MIDIGetSource(i), true);
    const ItemCount destinations = MIDIGetNumberOfDestinations();
    for (ItemCount i = 0; i < destinations; ++i)
        MaybeAddEndPointToDeviceList(list, MIDIGetDestination(i), false);
    // Has to wait until both loops are done, since after the first one each entry still lacks its
    // destination.
    std::erase_if(list, [](const KBRDevice& box) { return box.source == 0 || box.destination == 0; });
}

// The boxes are fixed at this point; a box connected later needs a new searcher.
MidiPortSearcher::MidiPortSearcher() { GetKBRs(kbrs_); }

bool MidiPortSearcher::GetNextMidiBox(OS_NewMidiParms& parms)
{
    const ItemCount devices = MIDIGetNumberOfDevices();
    while (nextDevice_ < devices) {
        // The index moves on before the device is judged, so one that is skipped is not looked at
        // again and the next call resumes behind the one returned.
        const MIDIDeviceRef device = MIDIGetDevice(nextDevice_++);
        const std::optional<SInt32> type = CompatibleDeviceType(device);
        if (!type)
            continue;
        SInt32 uniqueID = 0;
        // A rack unit whose ID cannot be read is still returned, with ID 0.
        if (MIDIObjectGetIntegerProperty(device, kMIDIPropertyUniqueID, &uniqueID) != noErr)
            uniqueID = 0;
        // Both endpoints stay 0 here; the MidiPort constructor finds them from the device's
        // control port.
        parms = OS_NewMidiParms{static_cast<uint32_t>(*type), device, uniqueID, 0, 0};
        return true;
    }
    // Reached only when the rack units are used up. A box has no device reference but brings both
    // endpoints, which MidiPort takes as they are.
    if (nextKBR_ < kbrs_.size()) {
        const KBRDevice& box = kbrs_[nextKBR_++];
        parms = OS_NewMidiParms{static_cast<uint32_t>(zerv::kDeviceTypeSyncBox), 0, box.uniqueID, box.source,
                                box.destination};
        return true;
    }
    return false;
}
