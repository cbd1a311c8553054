/*
 * Keeps devices, entities and endpoints in one map keyed by object reference; parents list their
 * children by reference and children name their parent. Creation goes through newObject, which
 * also books the unique ID, and deleteTree gives it back, so ids_ covers the objects in the map
 * whether or not their device has been added. The add, remove and property methods queue a record
 * in changes_ when the device is in the setup, and takeChanges hands the queue over. importDevice
 * checks a whole tree before copying it, so a refused import changes nothing.
 */
#include "SetupModel.h"

#include <algorithm>

namespace MIDIServices {

namespace {

const char* const kUniqueIDKey = "uniqueID";
const char* const kOfflineKey = "offline";
const char* const kNameKey = "name";
const char* const kManufacturerKey = "manufacturer";
const char* const kModelKey = "model";
const char* const kEmbeddedKey = "embedded";

} // namespace

std::string KeyOf(CFStringRef key)
{
    return key != nullptr ? CFStringToUTF8(key) : std::string();
}

SetupModel::SetupModel() : random_(std::random_device{}()) {}

// Draws from the whole signed 32-bit range, so IDs can be negative, and draws again on 0 or an ID
// in use. The result is not booked until newObject inserts it.
MIDIUniqueID SetupModel::newUniqueID()
{
    std::uniform_int_distribution<int32_t> distribution(INT32_MIN, INT32_MAX);
    MIDIUniqueID id = 0;
    do {
        id = distribution(random_);
    } while (!isUniqueIDFree(id));
    return id;
}

// The shared end of the creation paths. It neither checks the ID nor links the object into its
// parent's list, so callers must see to both. References count up from 1, which leaves 0 free to
// mean no object.
MIDIObjectRef SetupModel::newObject(ObjectKind kind, bool external, MIDIObjectRef parent, MIDIUniqueID uniqueID)
{
    SetupObject object;
    object.ref = nextRef_++;
    object.kind = kind;
    object.external = external;
    object.parent = parent;
    object.uniqueID = uniqueID;
    ids_.insert(uniqueID);
    const MIDIObjectRef ref = object.ref;
    objects_.emplace(ref, std::move(object));
    return ref;
}

MIDIObjectRef SetupModel::createWithUniqueID(ObjectKind kind, bool external, MIDIObjectRef parent,
                                             MIDIUniqueID uniqueID)
{
    if (!isUniqueIDFree(uniqueID))
        return 0;
    SetupObject* parentObject = parent != 0 ? find(parent) : nullptr;
    // An entity needs a device above it and an endpoint needs an entity, so a source placed
    // directly under a device is refused with 0. For a device this value goes unused: the next
    // test only asks that its parent is 0.
    const ObjectKind wanted = kind == ObjectKind::Entity ? ObjectKind::Device : ObjectKind::Entity;
    if (kind == ObjectKind::Device ? parent != 0 : parentObject == nullptr || parentObject->kind != wanted)
        return 0;
    const MIDIObjectRef ref = newObject(kind, external, parent, uniqueID);
    if (kind == ObjectKind::Entity)
        parentObject->entities.push_back(ref);
    else if (kind == ObjectKind::Source)
        parentObject->sources.push_back(ref);
    else if (kind == ObjectKind::Destination)
        parentObject->destinations.push_back(ref);
    return ref;
}

MIDIObjectRef SetupModel::createDevice(bool external, const std::string& name, const std::string& manufacturer,
                                       const std::string& model, const std::string& driverOwner)
{
    const MIDIObjectRef ref = newObject(ObjectKind::Device, external, 0, newUniqueID());
    SetupObject& device = objects_.at(ref);
    device.driverOwner = external ? std::string() : driverOwner;
    device.properties[kNameKey] = name;
    device.properties[kManufacturerKey] = manufacturer;
    device.properties[kModelKey] = model;
    device.properties[kOfflineKey] = int32_t{0};
    return ref;
}

// Driver devices and external devices go to separate lists, each in the order of adding. A second
// add of the same device is refused, which keeps a reference from appearing twice.
OSStatus SetupModel::addToSetup(MIDIObjectRef ref)
{
    SetupObject* device = find(ref);
    if (device == nullptr || device->kind != ObjectKind::Device)
        return kMIDIObjectNotFound;
    if (device->inSetup)
        return kMIDIIDNotUnique;
    device->inSetup = true;
    (device->external ? externalDevices_ : devices_).push_back(ref);
    recordAddRemove(kMIDIMsgObjectAdded, 0, ref);
    return noErr;
}

OSStatus SetupModel::removeFromSetup(MIDIObjectRef ref)
{
    SetupObject* device = find(ref);
    if (device == nullptr || device->kind != ObjectKind::Device || !device->inSetup)
        return kMIDIObjectNotFound;
    auto& list = device->external ? externalDevices_ : devices_;
    list.erase(std::remove(list.begin(), list.end(), ref), list.end());
    // Recorded while the object still exists, because recordAddRemove looks it up to note its
    // type; after deleteTree the type would come out as kMIDIObjectType_Other.
    recordAddRemove(kMIDIMsgObjectRemoved, 0, ref);
    deleteTree(ref);
    return noErr;
}

OSStatus SetupModel::disposeUnadded(MIDIObjectRef ref)
{
    const SetupObject* device = find(ref);
    if (device == nullptr || device->kind != ObjectKind::Device)
        return kMIDIObjectNotFound;
    if (device->inSetup)
        return kMIDINotPermitted;
    deleteTree(ref);
    return noErr;
}

OSStatus SetupModel::addEntity(MIDIObjectRef deviceRef, const std::string& name, bool embedded, size_t sources,
                               size_t destinations, MIDIObjectRef* outEntity)
{
    SetupObject* device = find(deviceRef);
    if (device == nullptr || device->kind != ObjectKind::Device)
        return kMIDIObjectNotFound;
    const bool external = device->external;
    const MIDIObjectRef entityRef = createWithUniqueID(ObjectKind::Entity, external, deviceRef, newUniqueID());
    SetupObject& entity = objects_.at(entityRef);
    entity.properties[kNameKey] = name;
    entity.properties[kEmbeddedKey] = int32_t{embedded ? 1 : 0};
    for (size_t i = 0; i < sources; ++i)
        createWithUniqueID(ObjectKind::Source, external, entityRef, newUniqueID());
    for (size_t i = 0; i < destinations; ++i)
        createWithUniqueID(ObjectKind::Destination, external, entityRef, newUniqueID());
    // One record covers the entity with its endpoints, queued after they exist; sources and
    // destinations get no records of their own.
    if (device->inSetup)
        recordAddRemove(kMIDIMsgObjectAdded, deviceRef, entityRef);
    if (outEntity != nullptr)
        *outEntity = entityRef;
    return noErr;
}

// Takes the entity off its device's list before deleting it, since deleteTree does not touch the
// parent. A stale reference left there could make at() throw in onlineEndpoints.
OSStatus SetupModel::removeEntity(MIDIObjectRef deviceRef, MIDIObjectRef entityRef)
{
    SetupObject* device = find(deviceRef);
    const SetupObject* entity = find(entityRef);
    if (device == nullptr || entity == nullptr || entity->parent != deviceRef || entity->kind != ObjectKind::Entity)
        return kMIDIObjectNotFound;
    auto& list = device->entities;
    list.erase(std::remove(list.begin(), list.end(), entityRef), list.end());
    if (device->inSetup)
        recordAddRemove(kMIDIMsgObjectRemoved, deviceRef, entityRef);
    deleteTree(entityRef);
    return noErr;
}

// Deletes the children, then the object, freeing each unique ID for reuse. It works from a copy,
// so the child lists and the ID do not depend on the map entry. An unknown reference is ignored.
void SetupModel::deleteTree(MIDIObjectRef ref)
{
    auto found = objects_.find(ref);
    if (found == objects_.end())
        return;
    const SetupObject object = found->second;
    for (MIDIObjectRef child : object.entities)
        deleteTree(child);
    for (MIDIObjectRef child : object.sources)
        deleteTree(child);
    for (MIDIObjectRef child : object.destinations)
        deleteTree(child);
    ids_.erase(object.uniqueID);
    objects_.erase(ref);
}

const SetupObject* SetupModel::find(MIDIObjectRef ref) const
{
    auto found = objects_.find(ref);
    return found != objects_.end() ? &found->second : nullptr;
}

SetupObject* SetupModel::find(MIDIObjectRef ref)
{
    auto found = objects_.find(ref);
    return found != objects_.end() ? &found->second : nullptr;
}

// ids_ also holds the IDs of devices not yet added, so it serves only as a quick way to say no.
// The scan over the objects then accepts a match only if its device is in the setup.
const SetupObject* SetupModel::findByUniqueID(MIDIUniqueID uniqueID) const
{
    if (uniqueID == kMIDIInvalidUniqueID || ids_.count(uniqueID) == 0)
        return nullptr;
    for (const auto& [ref, object] : objects_) {
        if (object.uniqueID == uniqueID && deviceOf(object) != nullptr && deviceOf(object)->inSetup)
            return &object;
    }
    return nullptr;
}

MIDIObjectType SetupModel::typeOf(const SetupObject& object) const
{
    SInt32 type = kMIDIObjectType_Other;
    switch (object.kind) {
    case ObjectKind::Device: type = kMIDIObjectType_Device; break;
    case ObjectKind::Entity: type = kMIDIObjectType_Entity; break;
    case ObjectKind::Source: type = kMIDIObjectType_Source; break;
    case ObjectKind::Destination: type = kMIDIObjectType_Destination; break;
    }
    if (object.external)
        type |= kMIDIObjectType_ExternalMask;
    return static_cast<MIDIObjectType>(type);
}

const SetupObject* SetupModel::deviceOf(const SetupObject& object) const
{
    const SetupObject* current = &object;
    while (current != nullptr && current->kind != ObjectKind::Device)
        current = find(current->parent);
    return current;
}

bool SetupModel::isOnline(const SetupObject& device) const
{
    auto offline = device.properties.find(kOfflineKey);
    if (offline == device.properties.end())
        return true;
    // A missing property, or one that is not an integer, counts as online; only a non-zero integer
    // means offline.
    const int32_t* value = std::get_if<int32_t>(&offline->second);
    return value == nullptr || *value == 0;
}

std::vector<MIDIObjectRef> SetupModel::onlineEndpoints(ObjectKind kind) const
{
    std::vector<MIDIObjectRef> endpoints;
    for (MIDIObjectRef deviceRef : devices_) {
        const SetupObject& device = objects_.at(deviceRef);
        if (!isOnline(device))
            continue;
        for (MIDIObjectRef entityRef : device.entities) {
            const SetupObject& entity = objects_.at(entityRef);
            const auto& list = kind == ObjectKind::Source ? entity.sources : entity.destinations;
            endpoints.insert(endpoints.end(), list.begin(), list.end());
        }
    }
    return endpoints;
}

OSStatus SetupModel::getProperty(MIDIObjectRef ref, const std::string& key, PropertyValue* outValue) const
{
    const SetupObject* object = find(ref);
    if (object == nullptr)
        return kMIDIObjectNotFound;
    if (key == kUniqueIDKey) {
        // Served from the object itself, so it is never inherited.
        *outValue = object->uniqueID;
        return noErr;
    }
    // The climb ends at a device because its parent is 0 and no object has that reference. A value
    // on an endpoint hides one on its entity, which in turn hides the device's.
    for (const SetupObject* current = object; current != nullptr; current = find(current->parent)) {
        auto found = current->properties.find(key);
        if (found != current->properties.end()) {
            *outValue = found->second;
            return noErr;
        }
    }
    return kMIDIUnknownProperty;
}

OSStatus SetupModel::setProperty(MIDIObjectRef ref, const std::string& key, PropertyValue value)
{
    SetupObject* object = find(ref);
    if (object == nullptr)
        return kMIDIObjectNotFound;
    if (key.empty())
        return kMIDIUnknownProperty;
    if (key == kUniqueIDKey)
        return kMIDINotPermitted;
    // try_emplace copies the value, so it can still be compared and moved below. Setting an equal
    // value returns without queuing a change; the type counts too, so replacing the integer 1 with
    // the string "1" is a change.
    auto [slot, inserted] = object->properties.try_emplace(key, value);
    if (!inserted) {
        if (slot->second == value)
            return noErr;
        slot->second = std::move(value);
    }
    const SetupObject* device = deviceOf(*object);
    if (device != nullptr && device->inSetup)
        changes_.push_back(SetupChange{kMIDIMsgPropertyChanged, 0, kMIDIObjectType_Other, ref, typeOf(*object), key});
    return noErr;
}

OSStatus SetupModel::removeProperty(MIDIObjectRef ref, const std::string& key)
{
    SetupObject* object = find(ref);
    if (object == nullptr)
        return kMIDIObjectNotFound;
    if (key == kUniqueIDKey)
        return kMIDINotPermitted;
    // Only the object's own value can be removed; an inherited one gives kMIDIUnknownProperty
    // here. After a removal getProperty may find a parent's value instead.
    if (object->properties.erase(key) == 0)
        return kMIDIUnknownProperty;
    const SetupObject* device = deviceOf(*object);
    if (device != nullptr && device->inSetup)
        changes_.push_back(SetupChange{kMIDIMsgPropertyChanged, 0, kMIDIObjectType_Other, ref, typeOf(*object), key});
    return noErr;
}

// The types are looked up now and stored in the record, as a removed object is gone by the time
// the record is taken. A parent of 0 is noted as kMIDIObjectType_Other.
void SetupModel::recordAddRemove(MIDINotificationMessageID id, MIDIObjectRef parent, MIDIObjectRef child)
{
    const SetupObject* parentObject = find(parent);
    const SetupObject* childObject = find(child);
    changes_.push_back(SetupChange{id, parent, parentObject != nullptr ? typeOf(*parentObject) : kMIDIObjectType_Other,
                                   child, childObject != nullptr ? typeOf(*childObject) : kMIDIObjectType_Other,
                                   std::string()});
}

void SetupModel::collectIDs(const SetupModel& from, const SetupObject& source, std::vector<MIDIUniqueID>& ids) const
{
    ids.push_back(source.uniqueID);
    for (const auto* list : {&source.entities, &source.sources, &source.destinations}) {
        for (MIDIObjectRef child : *list)
            collectIDs(from, *from.find(child), ids);
    }
}

// Relies on importDevice having checked the IDs: for a refused one createWithUniqueID returns 0
// and at() throws. Children are created in the source's order, and properties are assigned
// directly, so they queue no changes.
MIDIObjectRef SetupModel::copyTree(const SetupModel& from, const SetupObject& source, MIDIObjectRef parent)
{
    const MIDIObjectRef ref = createWithUniqueID(source.kind, source.external, parent, source.uniqueID);
    SetupObject& copy = objects_.at(ref);
    copy.properties = source.properties;
    copy.driverOwner = source.driverOwner;
    for (MIDIObjectRef child : source.entities)
        copyTree(from, *from.find(child), ref);
    for (MIDIObjectRef child : source.sources)
        copyTree(from, *from.find(child), ref);
    for (MIDIObjectRef child : source.destinations)
        copyTree(from, *from.find(child), ref);
    return ref;
}

OSStatus SetupModel::importDevice(const SetupModel& from, MIDIObjectRef fromDevice, MIDIObjectRef* outDevice)
{
    const SetupObject* source = from.find(fromDevice);
    if (source == nullptr || source->kind != ObjectKind::Device)
        return kMIDIObjectNotFound;
    std::vector<MIDIUniqueID> ids;
    collectIDs(from, *source, ids);
    // Two checks are needed. IDs 5, 7, 5 shrink to a set of 2 against a list of 3, a clash within
    // the source itself, while any_of finds IDs already used in this model. An ID of 0 is refused
    // too, as isUniqueIDFree rejects it.
    std::set<MIDIUniqueID> distinct(ids.begin(), ids.end());
    if (distinct.size() != ids.size() ||
        std::any_of(ids.begin(), ids.end(), [this](MIDIUniqueID id) { return !isUniqueIDFree(id); }))
        return kMIDIIDNotUnique;
    const MIDIObjectRef ref = copyTree(from, *source, 0);
    addToSetup(ref);
    if (outDevice != nullptr)
        *outDevice = ref;
    return noErr;
}

std::vector<SetupChange> SetupModel::takeChanges()
{
    std::vector<SetupChange> changes;
    // The swap leaves the queue empty, so each change is handed out once.
    changes.swap(changes_);
    return changes;
}

} // namespace MIDIServices
