/*
 * Builds the MIDI setup a discovery test needs through the ordinary CoreMIDI calls, so the code
 * under test meets its devices as it would real ones. A test registers a driver, adds devices to
 * it, and then renames them, takes them offline or connects their endpoints by unique ID. Failing
 * calls are reported as test failures and do not stop the helper. Emulated units and the manager's
 * opening are waited for here, because both complete asynchronously.
 */
#include "DiscoveryTestSetup.h"

#include "MainLoopPump.h"
#include "MediatorRunLoop.h"
#include "ZervIdentifiers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace discovery_test {

namespace {

// The holder owns the created string. As a temporary it lives to the end of the full expression,
// so it can be passed straight into a call.
CFHolder<CFStringRef> Text(const char* text)
{
    return CFHolder<CFStringRef>(CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8));
}

int sNextIdentity = 1;

} // namespace

HandMadeDevicesDriver* HandMadeDevicesDriver::Register()
{
    auto* driver = new HandMadeDevicesDriver;
    // The number grows with each registration, so a new driver does not share an identity with an
    // earlier one whose devices are still in the setup.
    driver->identity_ = "hand-made-devices-" + std::to_string(sNextIdentity++);
    EXPECT_EQ(MIDIServerRegisterDriver(driver->identity_.c_str(), driver->Reference()), noErr);
    return driver;
}

void HandMadeDevicesDriver::Unregister()
{
    MIDIServerUnregisterDriver(identity_.c_str());
    // Released last, because this may destroy the object and the identity is read from it above.
    // The pointer must not be used afterwards.
    Release();
}

MIDIDeviceRef HandMadeDevicesDriver::AddDevice(SInt32 type, const char* name)
{
    MIDIDeviceRef device = 0;
    EXPECT_EQ(MIDIDeviceCreate(Reference(), Text(name), CFSTR("Hand"), CFSTR("Made"), &device), noErr);
    // The order fixes the entity indexes: the control port is entity 0 and the first MIDI port
    // entity 1, as EntitySource and EntityDestination count them.
    for (SInt32 port : {zerv::kControlPortNumber, zerv::kFirstMidiPortNumber}) {
        MIDIEntityRef entity = 0;
        EXPECT_EQ(MIDIDeviceAddEntity(device, CFSTR("Port"), false, 1, 1, &entity), noErr);
        MIDIObjectSetIntegerProperty(entity, CFSTR(zerv::kPropertyPortNumber), port);
    }
    if (type >= 0)
        MIDIObjectSetIntegerProperty(device, CFSTR(zerv::kPropertyDeviceType), type);
    // Added only once its entities and properties are in place, so whoever is told of the new
    // device finds it complete.
    EXPECT_EQ(MIDISetupAddDevice(device), noErr);
    return device;
}

SInt32 UniqueID(MIDIObjectRef object)
{
    SInt32 id = 0;
    EXPECT_EQ(MIDIObjectGetIntegerProperty(object, kMIDIPropertyUniqueID, &id), noErr);
    return id;
}

void SetOffline(MIDIObjectRef device, bool offline)
{
    EXPECT_EQ(MIDIObjectSetIntegerProperty(device, kMIDIPropertyOffline, offline ? 1 : 0), noErr);
}

void Rename(MIDIObjectRef object, const char* name)
{
    EXPECT_EQ(MIDIObjectSetStringProperty(object, kMIDIPropertyName, Text(name)), noErr);
}

MIDIEndpointRef EntitySource(MIDIDeviceRef device, ItemCount entity)
{
    return MIDIEntityGetSource(MIDIDeviceGetEntity(device, entity), 0);
}

MIDIEndpointRef EntityDestination(MIDIDeviceRef device, ItemCount entity)
{
    return MIDIEntityGetDestination(MIDIDeviceGetEntity(device, entity), 0);
}

ExternalDevice DeclareExternalDevice(const char* name, const char* manufacturer, const char* model)
{
    ExternalDevice declared;
    MIDIEntityRef entity = 0;
    EXPECT_EQ(MIDIExternalDeviceCreate(Text(name), Text(manufacturer), Text(model), &declared.device), noErr);
    EXPECT_EQ(MIDIDeviceAddEntity(declared.device, CFSTR("Port"), false, 1, 1, &entity), noErr);
    EXPECT_EQ(MIDISetupAddExternalDevice(declared.device), noErr);
    declared.deviceID = UniqueID(declared.device);
    declared.sourceID = UniqueID(MIDIEntityGetSource(entity, 0));
    declared.destinationID = UniqueID(MIDIEntityGetDestination(entity, 0));
    return declared;
}

ExternalDevice DeclareSyncBox(const char* name)
{
    // The bare prefixes serve as the whole manufacturer and model, the shortest strings that begin
    // with them.
    return DeclareExternalDevice(name, zerv::kSyncBoxManufacturerPrefix, zerv::kSyncBoxModelPrefix);
}

void ConnectTo(MIDIEndpointRef endpoint, SInt32 id)
{
    EXPECT_EQ(MIDIObjectSetIntegerProperty(endpoint, kMIDIPropertyConnectionUniqueID, id), noErr);
}

void ConnectToData(MIDIEndpointRef endpoint, const std::vector<uint8_t>& data)
{
    const CFHolder<CFDataRef> value(CFDataCreate(kCFAllocatorDefault, data.data(), static_cast<CFIndex>(data.size())));
    EXPECT_EQ(MIDIObjectSetDataProperty(endpoint, kMIDIPropertyConnectionUniqueID, value), noErr);
}

std::vector<uint8_t> BigEndianID(SInt32 id)
{
    // Made unsigned before shifting, so a negative ID keeps its bit pattern: -2 becomes FF FF FF
    // FE.
    const auto word = static_cast<uint32_t>(id);
    return {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8),
            static_cast<uint8_t>(word)};
}

hardware::RackAttachment* AttachEmulatedUnits(const char* identity)
{
    hardware::HardwareDescription description = hardware::DefaultHardwareDescription();
    description.paced = false;
    // The sync box of the default set is the sync-box family's to test.
    description.syncBoxes.clear();
    auto* units = new hardware::RackAttachment(description);
    EXPECT_EQ(MIDIServerRegisterDriver(identity, units->Reference()), noErr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The last unit stands for the whole set. The wait polls every 5 ms for up to 20 seconds, and
    // the set must hold at least one unit.
    while (units->device(units->unitCount() - 1) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Asks for the device again instead of the time, so a unit that appeared right at the deadline
    // still counts.
    if (units->device(units->unitCount() - 1) != 0)
        return units;
    ADD_FAILURE() << "the emulated units did not appear";
    // The failed attempt is undone here, so the caller has nothing left to detach; passing the
    // null on to DetachEmulatedUnits does no harm.
    DetachEmulatedUnits(units, identity);
    return nullptr;
}

void DetachEmulatedUnits(hardware::RackAttachment* units, const char* identity)
{
    if (units == nullptr)
        return;
    MIDIServerUnregisterDriver(identity);
    units->Release();
}

bool OpenFromTheLoop(MidiMgr& manager)
{
    bool opened = false;
    RunLaterOnMainLoop([&] {
        manager.Open();
        // Set only after Open has returned, so turns of the loop made inside Open do not end the
        // wait early.
        opened = true;
    });
    return main_loop_pump::RunUntil([&] { return opened; });
}

} // namespace discovery_test
