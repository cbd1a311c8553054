// The driver-side C functions, the driver UUIDs and in-process registration.

#include "MIDIDriver.h"
#include "MIDIServer.h"

#include "CFBundle.h"

#include <cstdlib>

using MIDIServices::KeyOf;
using MIDIServices::MIDIServer;
using MIDIServices::ObjectKind;
using MIDIServices::SetupModel;
using MIDIServices::SetupObject;

// Implements the driver half of the MIDI C API on the same shared MIDIServer that clients use. A
// driver is registered under an identity string, and devices it creates later are stored with that
// identity, so registration has to come first. Device lists, endpoint refCons and incoming packets
// are passed on to the server. Loading the library also registers it under two framework names,
// both with MIDIServerGetVersion as their version function.
const CFUUIDRef kMIDIDriverTypeID = CFUUIDGetConstantUUIDWithBytes(
    kCFAllocatorDefault, 0xEC, 0xDE, 0x95, 0x74, 0x0F, 0xE4, 0x11, 0xD4, 0xBB, 0x1A, 0x00, 0x50, 0xE4, 0xCE, 0xA5, 0x26);
const CFUUIDRef kMIDIDriverInterface2ID = CFUUIDGetConstantUUIDWithBytes(
    kCFAllocatorDefault, 0x43, 0xC9, 0x8C, 0x3C, 0x30, 0x6C, 0x11, 0xD5, 0xAF, 0x73, 0x00, 0x30, 0x65, 0xA8, 0x30, 0x1E);

namespace {

MIDIServer& Server()
{
    return MIDIServer::Instance();
}

constexpr UInt32 kServerVersion = 0x21000000;

// This library stands in for both MIDI frameworks: a driver that asks for either
// framework's version or looks up its property-key symbols reaches this library.
[[maybe_unused]] const bool sFrameworksRegistered = [] {
    // The lambda runs during static initialisation, and the bool exists only to trigger it. One
    // function address serves both registrations, as both names lead to this library.
    const void* anySymbol = reinterpret_cast<const void*>(&MIDIServerGetVersion);
    CFBundleRegisterSystemFramework("CoreMIDI", MIDIServerGetVersion, anySymbol);
    CFBundleRegisterSystemFramework("CoreMIDIServer", MIDIServerGetVersion, anySymbol);
    return true;
}();

} // namespace

OSStatus MIDIServerRegisterDriver(const char* identity, MIDIDriverRef driver)
{
    // An empty identity must be refused, because MIDIDeviceCreate reads an empty identity as an
    // unknown owner.
    if (identity == nullptr || *identity == '\0' || driver == nullptr)
        return kMIDINotPermitted;
    MIDIServer& server = Server();
    const MIDIDriverRef withReference = MIDIServices::QueryDriverInterface(driver);
    if (withReference == nullptr)
        return kMIDINotPermitted;
    // On success the server keeps the reference obtained by the query. If registration fails, it
    // is released here, or the driver would keep a count nobody gives back.
    const OSStatus status = server.registerDriver(identity, withReference);
    if (status != noErr)
        (*withReference)->Release(withReference);
    return status;
}

OSStatus MIDIServerUnregisterDriver(const char* identity)
{
    if (identity == nullptr)
        return kMIDIObjectNotFound;
    return Server().unregisterDriver(identity);
}

// The environment is read on each call, so a changed variable takes effect at the next one. An
// unset or empty variable gives the built-in version.
UInt32 MIDIServerGetVersion()
{
    const char* text = std::getenv("ZERV_MIDI_SERVER_VERSION");
    if (text == nullptr || *text == '\0')
        return kServerVersion;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 16);
    // The whole text must be a hexadecimal number that fits in 32 bits. Both 21000000 and
    // 0x21000000 are accepted and give the same value, while 21.0 stops at the dot and falls back
    // to the built-in version.
    return end != nullptr && *end == '\0' && value <= UINT32_MAX ? static_cast<UInt32>(value) : kServerVersion;
}

OSStatus MIDIDeviceCreate(MIDIDriverRef owner, CFStringRef name, CFStringRef manufacturer, CFStringRef model,
                          MIDIDeviceRef* outDevice)
{
    if (outDevice == nullptr)
        return kMIDIObjectNotFound;
    MIDIServer& server = Server();
    // The owner pointer is translated into its identity string first, and that string is what the
    // new device carries. An owner without an identity is refused before the setup is changed.
    const std::string identity = server.identityOf(owner);
    if (identity.empty())
        return kMIDINotPermitted;
    return server.change([&](SetupModel& setup) {
        *outDevice = setup.createDevice(false, KeyOf(name), KeyOf(manufacturer), KeyOf(model), identity);
        return noErr;
    });
}

OSStatus MIDIDeviceDispose(MIDIDeviceRef device)
{
    return Server().change([&](SetupModel& model) { return model.disposeUnadded(device); });
}

MIDIDeviceListRef MIDIGetDriverDeviceList(MIDIDriverRef driver)
{
    return Server().createDeviceList(driver);
}

ItemCount MIDIDeviceListGetNumberOfDevices(MIDIDeviceListRef devList)
{
    return Server().deviceList(devList).size();
}

MIDIDeviceRef MIDIDeviceListGetDevice(MIDIDeviceListRef devList, ItemCount index)
{
    // The check and the access use one local copy of the list. An index at or past its size gives
    // 0.
    const std::vector<MIDIDeviceRef> devices = Server().deviceList(devList);
    return index < devices.size() ? devices[index] : 0;
}

OSStatus MIDIDeviceListDispose(MIDIDeviceListRef devList)
{
    return Server().disposeDeviceList(devList);
}

OSStatus MIDIEndpointSetRefCons(MIDIEndpointRef endpoint, void* refCon1, void* refCon2)
{
    return Server().setRefCons(endpoint, refCon1, refCon2);
}

// Either output may be null if the caller wants only the other. The stored pointers are handed
// back as they are and not dereferenced, and only sources and destinations are accepted.
OSStatus MIDIEndpointGetRefCons(MIDIEndpointRef endpoint, void** outRefCon1, void** outRefCon2)
{
    return Server().read([&](const SetupModel& model) -> OSStatus {
        const SetupObject* object = model.find(endpoint);
        if (object == nullptr)
            return kMIDIObjectNotFound;
        if (object->kind != ObjectKind::Source && object->kind != ObjectKind::Destination)
            return kMIDIWrongEndpointType;
        if (outRefCon1 != nullptr)
            *outRefCon1 = object->refCon1;
        if (outRefCon2 != nullptr)
            *outRefCon2 = object->refCon2;
        return noErr;
    });
}

OSStatus MIDIReceived(MIDIEndpointRef source, const MIDIPacketList* packetList)
{
    return Server().received(source, packetList);
}
