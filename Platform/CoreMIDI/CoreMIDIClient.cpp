// The client-side C functions: thin forwards to the server.

#include "CoreMIDI.h"
#include "MIDIServer.h"

using MIDIServices::KeyOf;
using MIDIServices::MIDIServer;
using MIDIServices::ObjectKind;
using MIDIServices::PropertyValue;
using MIDIServices::SetupModel;
using MIDIServices::SetupObject;

// Implements the client half of the MIDI C API by passing each call to the one shared MIDIServer.
// Queries run as a callback under read, which hands them a const SetupModel, and edits to the
// setup run as a callback under change, which hands them a mutable one. Clients, ports,
// connections and sending go straight to methods of the server. Templates in the unnamed namespace
// hold the lookups that the public functions share, and a small lambda picks the list to look in.
// Functions that return a count or a ref report failure as 0, while the others return an OSStatus
// and write their result through a pointer.
const CFStringRef kMIDIPropertyName = CFSTR("name");
const CFStringRef kMIDIPropertyManufacturer = CFSTR("manufacturer");
const CFStringRef kMIDIPropertyModel = CFSTR("model");
const CFStringRef kMIDIPropertyUniqueID = CFSTR("uniqueID");
const CFStringRef kMIDIPropertyDeviceID = CFSTR("deviceID");
const CFStringRef kMIDIPropertyReceiveChannels = CFSTR("receiveChannels");
const CFStringRef kMIDIPropertyTransmitChannels = CFSTR("transmitChannels");
const CFStringRef kMIDIPropertyMaxSysExSpeed = CFSTR("maxSysExSpeed");
// Some key strings differ from the name of their constant, as here, where the text is
// scheduleAheadMuSec. Code that spells a key out by hand must use the string and not the
// constant's name.
const CFStringRef kMIDIPropertyAdvanceScheduleTimeMuSec = CFSTR("scheduleAheadMuSec");
const CFStringRef kMIDIPropertyIsEmbeddedEntity = CFSTR("embedded");
const CFStringRef kMIDIPropertyIsBroadcast = CFSTR("broadcast");
const CFStringRef kMIDIPropertySingleRealtimeEntity = CFSTR("single realtime entity");
const CFStringRef kMIDIPropertyConnectionUniqueID = CFSTR("connUniqueID");
const CFStringRef kMIDIPropertyOffline = CFSTR("offline");
const CFStringRef kMIDIPropertyPrivate = CFSTR("private");
const CFStringRef kMIDIPropertyDriverOwner = CFSTR("driver");
const CFStringRef kMIDIPropertyNameConfiguration = CFSTR("nameConfiguration");
const CFStringRef kMIDIPropertyImage = CFSTR("image");
const CFStringRef kMIDIPropertyDriverVersion = CFSTR("driverVersion");
const CFStringRef kMIDIPropertySupportsGeneralMIDI = CFSTR("supports General MIDI");
const CFStringRef kMIDIPropertySupportsMMC = CFSTR("supports MMC");
const CFStringRef kMIDIPropertyCanRoute = CFSTR("can route");
const CFStringRef kMIDIPropertyReceivesClock = CFSTR("receives clock");
const CFStringRef kMIDIPropertyReceivesMTC = CFSTR("receives MTC");
const CFStringRef kMIDIPropertyReceivesNotes = CFSTR("receives notes");
const CFStringRef kMIDIPropertyReceivesProgramChanges = CFSTR("receives program changes");
const CFStringRef kMIDIPropertyReceivesBankSelectMSB = CFSTR("receives bank select MSB");
const CFStringRef kMIDIPropertyReceivesBankSelectLSB = CFSTR("receives bank select LSB");
const CFStringRef kMIDIPropertyTransmitsClock = CFSTR("transmits clock");
const CFStringRef kMIDIPropertyTransmitsMTC = CFSTR("transmits MTC");
const CFStringRef kMIDIPropertyTransmitsNotes = CFSTR("transmits notes");
const CFStringRef kMIDIPropertyTransmitsProgramChanges = CFSTR("transmits program changes");
const CFStringRef kMIDIPropertyTransmitsBankSelectMSB = CFSTR("transmits bank select MSB");
const CFStringRef kMIDIPropertyTransmitsBankSelectLSB = CFSTR("transmits bank select LSB");
const CFStringRef kMIDIPropertyPanDisruptsStereo = CFSTR("pan disrupts stereo");
const CFStringRef kMIDIPropertyIsSampler = CFSTR("is sampler");
const CFStringRef kMIDIPropertyIsDrumMachine = CFSTR("is drum machine");
const CFStringRef kMIDIPropertyIsMixer = CFSTR("is mixer");
const CFStringRef kMIDIPropertyIsEffectUnit = CFSTR("is effect unit");
const CFStringRef kMIDIPropertyMaxReceiveChannels = CFSTR("max receive channels");
const CFStringRef kMIDIPropertyMaxTransmitChannels = CFSTR("max transmit channels");
const CFStringRef kMIDIPropertyDriverDeviceEditorApp = CFSTR("editorApp");

namespace {

MIDIServer& Server()
{
    return MIDIServer::Instance();
}

// The size of one of the setup's lists (devices, external devices, online endpoints).
template <typename ListOf>
ItemCount GlobalCount(ListOf listOf)
{
    // The list is built and measured inside the callback, so the model is not touched once read
    // has returned.
    return Server().read([&](const SetupModel& model) -> ItemCount { return listOf(model).size(); });
}

// One entry of such a list, or 0.
template <typename ListOf>
MIDIObjectRef GlobalAt(ItemCount index, ListOf listOf)
{
    // The bounds check and the element access work on the same copy of the list, within one read.
    // The count a caller fetched earlier came from a separate read and may be out of date, so the
    // index is checked again here. With three entries, index 2 gives the last one and index 3
    // gives 0.
    return Server().read([&](const SetupModel& model) -> MIDIObjectRef {
        const std::vector<MIDIObjectRef> list = listOf(model);
        return index < list.size() ? list[index] : 0;
    });
}

// One child of an object, or 0.
template <typename ListOf>
MIDIObjectRef ChildAt(MIDIObjectRef parent, ItemCount index, ObjectKind parentKind, ListOf listOf)
{
    return Server().read([&](const SetupModel& model) -> MIDIObjectRef {
        const SetupObject* object = model.find(parent);
        // The kind is checked as well as the ref, so an entity passed where a device is expected
        // gives 0 instead of an entry from the wrong kind of object.
        if (object == nullptr || object->kind != parentKind)
            return 0;
        // This refers to the vector inside the model's object and copies nothing, so it must not
        // be used outside the callback. Only the ref taken from it leaves.
        const std::vector<MIDIObjectRef>& list = listOf(*object);
        return index < list.size() ? list[index] : 0;
    });
}

// Counts the children of one object. An unknown ref, an object of another kind and a parent
// without children all give 0, so a caller cannot tell them apart from the count alone.
template <typename ListOf>
ItemCount ChildCount(MIDIObjectRef parent, ObjectKind parentKind, ListOf listOf)
{
    return Server().read([&](const SetupModel& model) -> ItemCount {
        const SetupObject* object = model.find(parent);
        return object != nullptr && object->kind == parentKind ? listOf(*object).size() : 0;
    });
}

// Finds the object one level up: the device of an entity, or the entity of an endpoint. The flag
// wantEndpoint says which kind of child the caller accepts, and outParent is written only on
// success.
OSStatus ParentOf(MIDIObjectRef child, bool wantEndpoint, MIDIObjectRef* outParent)
{
    if (outParent == nullptr)
        return kMIDIUnknownProperty;
    return Server().read([&](const SetupModel& model) -> OSStatus {
        const SetupObject* object = model.find(child);
        if (object == nullptr)
            return kMIDIObjectNotFound;
        const bool isEndpoint = object->kind == ObjectKind::Source || object->kind == ObjectKind::Destination;
        // With wantEndpoint true, only a source or a destination passes; with it false, only an
        // entity does. A device is therefore refused either way, with kMIDIWrongEndpointType.
        if (wantEndpoint ? !isEndpoint : object->kind != ObjectKind::Entity)
            return kMIDIWrongEndpointType;
        *outParent = object->parent;
        return noErr;
    });
}

// Reads a property that must hold exactly the type Value. The stored variant is first fetched
// under read into a local, and its type is checked afterwards. The output is written only when
// both steps succeed, so a failed call leaves the caller's variable as it was.
template <typename Value>
OSStatus GetTyped(MIDIObjectRef object, CFStringRef key, Value* out)
{
    if (out == nullptr)
        return kMIDIUnknownProperty;
    PropertyValue value;
    const OSStatus status = Server().read(
        [&](const SetupModel& model) { return model.getProperty(object, KeyOf(key), &value); });
    if (status != noErr)
        return status;
    // std::get_if gives null when the variant holds another alternative, and nothing is converted.
    // An integer property read as a string ends in kMIDIWrongPropertyType, not in the number as
    // text.
    const Value* typed = std::get_if<Value>(&value);
    if (typed == nullptr)
        return kMIDIWrongPropertyType;
    *out = *typed;
    return noErr;
}

OSStatus SetValue(MIDIObjectRef object, CFStringRef key, PropertyValue value)
{
    // The lambda captures the parameters by reference, so it has to finish before this function
    // returns. It also moves value into the model, which makes it fit for a single run: a second
    // one would store a moved-from value.
    return Server().change([&](SetupModel& model) { return model.setProperty(object, KeyOf(key), std::move(value)); });
}

} // namespace

// The client's name is accepted for the sake of the signature but not used, so nothing about the
// client can be looked up by it.
OSStatus MIDIClientCreate(CFStringRef, MIDINotifyProc notifyProc, void* notifyRefCon, MIDIClientRef* outClient)
{
    return Server().createClient(notifyProc, notifyRefCon, outClient);
}

OSStatus MIDIClientDispose(MIDIClientRef client)
{
    return Server().disposeClient(client);
}

// Input and output ports share createPort. The true passed here selects an input port, with the
// read callback and its refCon; the port name is ignored.
OSStatus MIDIInputPortCreate(MIDIClientRef client, CFStringRef, MIDIReadProc readProc, void* refCon,
                             MIDIPortRef* outPort)
{
    return Server().createPort(client, readProc, refCon, true, outPort);
}

// An output port receives nothing, so it passes null for both the callback and the refCon, and
// false for the direction.
OSStatus MIDIOutputPortCreate(MIDIClientRef client, CFStringRef, MIDIPortRef* outPort)
{
    return Server().createPort(client, nullptr, nullptr, false, outPort);
}

OSStatus MIDIPortDispose(MIDIPortRef port)
{
    return Server().disposePort(port);
}

OSStatus MIDIPortConnectSource(MIDIPortRef port, MIDIEndpointRef source, void* connRefCon)
{
    return Server().connectSource(port, source, connRefCon);
}

OSStatus MIDIPortDisconnectSource(MIDIPortRef port, MIDIEndpointRef source)
{
    return Server().disconnectSource(port, source);
}

ItemCount MIDIGetNumberOfDevices()
{
    return GlobalCount([](const SetupModel& model) { return model.devices(); });
}

MIDIDeviceRef MIDIGetDevice(ItemCount index)
{
    return GlobalAt(index, [](const SetupModel& model) { return model.devices(); });
}

ItemCount MIDIGetNumberOfExternalDevices()
{
    return GlobalCount([](const SetupModel& model) { return model.externalDevices(); });
}

MIDIDeviceRef MIDIGetExternalDevice(ItemCount index)
{
    return GlobalAt(index, [](const SetupModel& model) { return model.externalDevices(); });
}

ItemCount MIDIGetNumberOfSources()
{
    return GlobalCount([](const SetupModel& model) { return model.onlineEndpoints(ObjectKind::Source); });
}

// The list is fetched anew on each call, so an index is only a position at that moment. If the
// setup changes between two calls, the same index may give another endpoint or 0. A loop from 0 up
// to the count must therefore be ready for a 0 before its end.
MIDIEndpointRef MIDIGetSource(ItemCount index)
{
    return GlobalAt(index, [](const SetupModel& model) { return model.onlineEndpoints(ObjectKind::Source); });
}

ItemCount MIDIGetNumberOfDestinations()
{
    return GlobalCount([](const SetupModel& model) { return model.onlineEndpoints(ObjectKind::Destination); });
}

MIDIEndpointRef MIDIGetDestination(ItemCount index)
{
    return GlobalAt(index, [](const SetupModel& model) { return model.onlineEndpoints(ObjectKind::Destination); });
}

ItemCount MIDIDeviceGetNumberOfEntities(MIDIDeviceRef device)
{
    // The trailing const auto& makes the lambda return a reference to the member. With a plain
    // auto return type the whole vector would be copied just to read its size.
    return ChildCount(device, ObjectKind::Device, [](const SetupObject& o) -> const auto& { return o.entities; });
}

MIDIEntityRef MIDIDeviceGetEntity(MIDIDeviceRef device, ItemCount index)
{
    return ChildAt(device, index, ObjectKind::Device, [](const SetupObject& o) -> const auto& { return o.entities; });
}

ItemCount MIDIEntityGetNumberOfSources(MIDIEntityRef entity)
{
    return ChildCount(entity, ObjectKind::Entity, [](const SetupObject& o) -> const auto& { return o.sources; });
}

MIDIEndpointRef MIDIEntityGetSource(MIDIEntityRef entity, ItemCount index)
{
    return ChildAt(entity, index, ObjectKind::Entity, [](const SetupObject& o) -> const auto& { return o.sources; });
}

ItemCount MIDIEntityGetNumberOfDestinations(MIDIEntityRef entity)
{
    return ChildCount(entity, ObjectKind::Entity,
                      [](const SetupObject& o) -> const auto& { return o.destinations; });
}

MIDIEndpointRef MIDIEntityGetDestination(MIDIEntityRef entity, ItemCount index)
{
    return ChildAt(entity, index, ObjectKind::Entity,
                   [](const SetupObject& o) -> const auto& { return o.destinations; });
}

OSStatus MIDIEntityGetDevice(MIDIEntityRef entity, MIDIDeviceRef* outDevice)
{
    return ParentOf(entity, false, outDevice);
}

OSStatus MIDIEndpointGetEntity(MIDIEndpointRef endpoint, MIDIEntityRef* outEntity)
{
    return ParentOf(endpoint, true, outEntity);
}

// Both outputs are optional, so passing null for the two of them simply tests whether the ID
// exists. The ref and the type are taken in one read and so describe the same object. Neither is
// written when the ID is not found.
OSStatus MIDIObjectFindByUniqueID(MIDIUniqueID uniqueID, MIDIObjectRef* outObject, MIDIObjectType* outObjectType)
{
    return Server().read([&](const SetupModel& model) -> OSStatus {
        const SetupObject* object = model.findByUniqueID(uniqueID);
        if (object == nullptr)
            return kMIDIObjectNotFound;
        if (outObject != nullptr)
            *outObject = object->ref;
        if (outObjectType != nullptr)
            *outObjectType = model.typeOf(*object);
        return noErr;
    });
}

OSStatus MIDIObjectGetIntegerProperty(MIDIObjectRef object, CFStringRef propertyID, SInt32* outValue)
{
    // The explicit int32_t names the variant alternative to look for. The caller's pointer is
    // passed straight through, which works because SInt32 is the same type.
    return GetTyped<int32_t>(object, propertyID, outValue);
}

OSStatus MIDIObjectSetIntegerProperty(MIDIObjectRef object, CFStringRef propertyID, SInt32 value)
{
    return SetValue(object, propertyID, value);
}

OSStatus MIDIObjectGetStringProperty(MIDIObjectRef object, CFStringRef propertyID, CFStringRef* outString)
{
    std::string text;
    // A null outString is turned into a null target, which leaves the null check to GetTyped. It
    // then returns an error, so the assignment below is not reached with a null pointer.
    const OSStatus status = GetTyped<std::string>(object, propertyID, outString != nullptr ? &text : nullptr);
    // The length is passed explicitly, so a zero byte inside the text does not cut it short. The
    // new string belongs to the caller, who must release it.
    if (status == noErr)
        *outString = CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                             static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
    return status;
}

OSStatus MIDIObjectSetStringProperty(MIDIObjectRef object, CFStringRef propertyID, CFStringRef value)
{
    // A null value is refused before it reaches the conversion to UTF-8. Deleting a property is
    // done with MIDIObjectRemoveProperty, not by setting null.
    if (value == nullptr)
        return kMIDIWrongPropertyType;
    return SetValue(object, propertyID, CFStringToUTF8(value));
}

OSStatus MIDIObjectGetDataProperty(MIDIObjectRef object, CFStringRef propertyID, CFDataRef* outData)
{
    std::vector<uint8_t> bytes;
    // The null output is handled as in the string getter: GetTyped sees a null target and returns
    // an error, so outData is not dereferenced.
    const OSStatus status = GetTyped<std::vector<uint8_t>>(object, propertyID, outData != nullptr ? &bytes : nullptr);
    // CFDataCreate copies the bytes, so the result stays valid after the local vector is
    // destroyed. The caller owns it and must release it.
    if (status == noErr)
        *outData = CFDataCreate(kCFAllocatorDefault, bytes.data(), static_cast<CFIndex>(bytes.size()));
    return status;
}

OSStatus MIDIObjectSetDataProperty(MIDIObjectRef object, CFStringRef propertyID, CFDataRef value)
{
    if (value == nullptr)
        return kMIDIWrongPropertyType;
    const UInt8* bytes = CFDataGetBytePtr(value);
    // The vector is built from the pointer range, so a value of three bytes is copied from bytes
    // up to, but not including, bytes + 3. The model gets its own copy, and the caller may release
    // the CFData once the call returns.
    return SetValue(object, propertyID, std::vector<uint8_t>(bytes, bytes + CFDataGetLength(value)));
}

OSStatus MIDIObjectRemoveProperty(MIDIObjectRef object, CFStringRef propertyID)
{
    return Server().change([&](SetupModel& model) { return model.removeProperty(object, KeyOf(propertyID)); });
}

OSStatus MIDISend(MIDIPortRef port, MIDIEndpointRef dest, const MIDIPacketList* packetList)
{
    return Server().send(port, dest, packetList);
}

OSStatus MIDISendSysex(MIDISysexSendRequest* request)
{
    return Server().sendSysex(request);
}

OSStatus MIDIFlushOutput(MIDIEndpointRef dest)
{
    return Server().flush(dest);
}

OSStatus MIDIExternalDeviceCreate(CFStringRef name, CFStringRef manufacturer, CFStringRef model,
                                  MIDIDeviceRef* outDevice)
{
    // This must come before the change, because the callback writes through outDevice without a
    // further check.
    if (outDevice == nullptr)
        return kMIDIObjectNotFound;
    // The first argument, true, marks the device as external. The last one is an empty string
    // where MIDIDeviceCreate passes the identity of the owning driver, since no driver is involved
    // here. Joining the setup is a separate step, made through MIDISetupAddExternalDevice.
    return Server().change([&](SetupModel& setup) {
        *outDevice = setup.createDevice(true, KeyOf(name), KeyOf(manufacturer), KeyOf(model), std::string());
        return noErr;
    });
}

namespace {

// Serves the four public add and remove functions. The flag external states which kind of device
// the caller's function deals with, and add picks the operation.
OSStatus AddOrRemoveDevice(MIDIDeviceRef device, bool external, bool add)
{
    return Server().change([&](SetupModel& model) -> OSStatus {
        // The checks and the edit share one change callback, so the edit applies to the same model
        // that was checked.
        const SetupObject* object = model.find(device);
        if (object == nullptr || object->kind != ObjectKind::Device)
            return kMIDIObjectNotFound;
        // The device's own flag must match the function used. An external device passed to
        // MIDISetupAddDevice is refused with kMIDIWrongEndpointType and the setup is not edited.
        if (object->external != external)
            return kMIDIWrongEndpointType;
        return add ? model.addToSetup(device) : model.removeFromSetup(device);
    });
}

} // namespace

OSStatus MIDISetupAddExternalDevice(MIDIDeviceRef device)
{
    return AddOrRemoveDevice(device, true, true);
}

OSStatus MIDISetupRemoveExternalDevice(MIDIDeviceRef device)
{
    return AddOrRemoveDevice(device, true, false);
}

OSStatus MIDISetupAddDevice(MIDIDeviceRef device)
{
    return AddOrRemoveDevice(device, false, true);
}

OSStatus MIDISetupRemoveDevice(MIDIDeviceRef device)
{
    return AddOrRemoveDevice(device, false, false);
}

OSStatus MIDIDeviceAddEntity(MIDIDeviceRef device, CFStringRef name, Boolean embedded, ItemCount numSourceEndpoints,
                             ItemCount numDestinationEndpoints, MIDIEntityRef* outEntity)
{
    // Far above any interface's port count; a bigger number is a caller's mistake.
    constexpr ItemCount kMaxEndpointsPerEntity = 256;
    // Each count is limited on its own and the limit itself is allowed: 256 sources with 256
    // destinations pass, while 257 of either are refused. The check comes before the change, so an
    // oversized request creates nothing.
    if (numSourceEndpoints > kMaxEndpointsPerEntity || numDestinationEndpoints > kMaxEndpointsPerEntity)
        return kMIDINotPermitted;
    return Server().change([&](SetupModel& model) {
        // Boolean is an integer type, so the comparison with 0 turns any non-zero value into true.
        return model.addEntity(device, KeyOf(name), embedded != 0, numSourceEndpoints, numDestinationEndpoints,
                               outEntity);
    });
}

OSStatus MIDIDeviceRemoveEntity(MIDIDeviceRef device, MIDIEntityRef entity)
{
    return Server().change([&](SetupModel& model) { return model.removeEntity(device, entity); });
}

// Returns null when there is no problem to report, so null is not an error here. Otherwise the
// caller gets a new string and must release it.
CFStringRef MIDISetupCopyLoadProblem()
{
    const std::string problem = Server().takeLoadProblem();
    return problem.empty() ? nullptr : CFStringCreateWithCString(nullptr, problem.c_str(), kCFStringEncodingUTF8);
}
