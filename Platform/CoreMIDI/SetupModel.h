#pragma once

// The MIDI setup as plain data: devices (driver-owned and external), their entities
// and endpoints, typed properties with inheritance, unique IDs, creation order. It
// knows nothing of threads, clients or files: the server keeps one under its lock,
// and the setup tool edits one loaded from the setup file. Every change is recorded
// as a SetupChange for the caller to notify.

#include "CoreMIDI.h"

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace MIDIServices {

using PropertyValue = std::variant<int32_t, std::string, std::vector<uint8_t>>;

enum class ObjectKind { Device, Entity, Source, Destination };

struct SetupObject {
    MIDIObjectRef ref = 0;
    ObjectKind kind = ObjectKind::Device;
    bool external = false;
    MIDIUniqueID uniqueID = kMIDIInvalidUniqueID;
    // An entity's device, an endpoint's entity; 0 for a device.
    MIDIObjectRef parent = 0;
    // Device: its entities. Entity: its sources, then (separately) destinations.
    std::vector<MIDIObjectRef> entities;
    std::vector<MIDIObjectRef> sources;
    std::vector<MIDIObjectRef> destinations;
    std::map<std::string, PropertyValue> properties;
    // Device only: the identity of the owning driver ("" for external devices), and
    // whether it has been added to the setup.
    std::string driverOwner;
    bool inSetup = false;
    void* refCon1 = nullptr;
    void* refCon2 = nullptr;
};

struct SetupChange {
    MIDINotificationMessageID messageID = kMIDIMsgSetupChanged;
    // Added/removed: parent and child. Property: object and name.
    MIDIObjectRef parent = 0;
    MIDIObjectType parentType = kMIDIObjectType_Other;
    MIDIObjectRef object = 0;
    MIDIObjectType objectType = kMIDIObjectType_Other;
    std::string propertyName;
};

class SetupModel {
public:
    SetupModel();

    // New device, not yet in the setup, with "offline" 0. Never fails.
    MIDIObjectRef createDevice(bool external, const std::string& name, const std::string& manufacturer,
                               const std::string& model, const std::string& driverOwner);
    OSStatus addToSetup(MIDIObjectRef device);
    // Removes a device from the setup and deletes it with everything below it.
    OSStatus removeFromSetup(MIDIObjectRef device);
    // Deletes a device that was never added.
    OSStatus disposeUnadded(MIDIObjectRef device);
    OSStatus addEntity(MIDIObjectRef device, const std::string& name, bool embedded, size_t sources,
                       size_t destinations, MIDIObjectRef* outEntity);
    OSStatus removeEntity(MIDIObjectRef device, MIDIObjectRef entity);

    const SetupObject* find(MIDIObjectRef ref) const;
    SetupObject* find(MIDIObjectRef ref);
    const SetupObject* findByUniqueID(MIDIUniqueID uniqueID) const;
    MIDIObjectType typeOf(const SetupObject& object) const;
    // The device an object belongs to (itself for a device).
    const SetupObject* deviceOf(const SetupObject& object) const;

    // Devices in the setup, in creation order.
    const std::vector<MIDIObjectRef>& devices() const { return devices_; }
    const std::vector<MIDIObjectRef>& externalDevices() const { return externalDevices_; }
    // Endpoints of online driver devices, in device, entity and endpoint order.
    std::vector<MIDIObjectRef> onlineEndpoints(ObjectKind kind) const;
    bool isOnline(const SetupObject& device) const;

    // Reads the object's own value, then (unless the key is "uniqueID") its entity's and
    // its device's. Statuses as the public property calls.
    OSStatus getProperty(MIDIObjectRef ref, const std::string& key, PropertyValue* outValue) const;
    OSStatus setProperty(MIDIObjectRef ref, const std::string& key, PropertyValue value);
    OSStatus removeProperty(MIDIObjectRef ref, const std::string& key);

    // Copies a device with everything below it from another model, keeping its unique
    // IDs, and adds it to the setup. kMIDIIDNotUnique when any of the IDs is in use.
    OSStatus importDevice(const SetupModel& from, MIDIObjectRef fromDevice, MIDIObjectRef* outDevice);
    // The file loader's entry point: a new object with the given unique ID, below
    // `parent` (0 for a device, which the loader then adds with addToSetup). Returns 0
    // when the ID is 0 or taken, or the parent is not of the right kind.
    MIDIObjectRef createWithUniqueID(ObjectKind kind, bool external, MIDIObjectRef parent, MIDIUniqueID uniqueID);
    bool isUniqueIDFree(MIDIUniqueID uniqueID) const { return uniqueID != 0 && ids_.count(uniqueID) == 0; }

    std::vector<SetupChange> takeChanges();
    bool hasChanges() const { return !changes_.empty(); }

private:
    MIDIObjectRef newObject(ObjectKind kind, bool external, MIDIObjectRef parent, MIDIUniqueID uniqueID);
    MIDIUniqueID newUniqueID();
    void deleteTree(MIDIObjectRef ref);
    void recordAddRemove(MIDINotificationMessageID id, MIDIObjectRef parent, MIDIObjectRef child);
    MIDIObjectRef copyTree(const SetupModel& from, const SetupObject& source, MIDIObjectRef parent);
    void collectIDs(const SetupModel& from, const SetupObject& source, std::vector<MIDIUniqueID>& ids) const;

    std::map<MIDIObjectRef, SetupObject> objects_;
    std::vector<MIDIObjectRef> devices_;
    std::vector<MIDIObjectRef> externalDevices_;
    std::set<MIDIUniqueID> ids_;
    MIDIObjectRef nextRef_ = 1;
    std::mt19937 random_;
    std::vector<SetupChange> changes_;
};

// The property key as UTF-8; "" for a null key.
std::string KeyOf(CFStringRef key);

} // namespace MIDIServices
