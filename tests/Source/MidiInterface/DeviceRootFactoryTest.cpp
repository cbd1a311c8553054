// The device-root factory: each type goes to the maker its family registered.

#include "DeviceRootFactory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The makers return null, so their results cannot tell which one ran; this list does, in call
// order. It outlives a test, so it is cleared before each stage.
std::vector<std::string> sMade;

MidiInterfaceProvider* RackMaker(const OS_NewMidiParms& parms)
{
    sMade.push_back("rack " + std::to_string(parms.deviceType) + " id " + std::to_string(parms.uniqueID));
    return nullptr;
}

MidiInterfaceProvider* SyncBoxMaker(const OS_NewMidiParms& parms)
{
    sMade.push_back("box " + std::to_string(parms.deviceType));
    return nullptr;
}

MidiInterfaceProvider* LaterRackMaker(const OS_NewMidiParms& parms)
{
    sMade.push_back("later rack " + std::to_string(parms.deviceType));
    return nullptr;
}

OS_NewMidiParms ParmsOf(uint32_t type, SInt32 uniqueID = 0)
{
    OS_NewMidiParms parms;
    parms.deviceType = type;
    parms.uniqueID = uniqueID;
    return parms;
}

} // namespace

TEST(DeviceRootFactoryTest, EachTypeGoesToTheMakerRegisteredForItAndAnUnservedTypeGetsNoRoot)
{
    sMade.clear();
    DeviceRootFactory factory;
    EXPECT_EQ(factory.MakeRoot(ParmsOf(zerv::kDeviceTypeRack5)), nullptr) << "an empty factory serves no type";
    factory.Register(zerv::kDeviceTypeRack5, &RackMaker);
    factory.Register(zerv::kDeviceTypeSyncBox, &SyncBoxMaker);

    factory.MakeRoot(ParmsOf(zerv::kDeviceTypeRack5, 77));
    factory.MakeRoot(ParmsOf(zerv::kDeviceTypeSyncBox));
    // No maker was registered for this type, so the call must leave no third entry in the list.
    factory.MakeRoot(ParmsOf(zerv::kDeviceTypeHsd));
    // The ID 77 in the first entry shows that the maker receives the caller's parameters and not
    // just the type.
    EXPECT_EQ(sMade, (std::vector<std::string>{"rack 5 id 77", "box 7"}));

    sMade.clear();
    factory.Register(zerv::kDeviceTypeRack5, &LaterRackMaker);
    // A null maker takes the type out of service again. The null result alone would not prove it,
    // since SyncBoxMaker returns null as well; the absence of a second "box 7" in the list does.
    factory.Register(zerv::kDeviceTypeSyncBox, nullptr);
    factory.MakeRoot(ParmsOf(zerv::kDeviceTypeRack5));
    EXPECT_EQ(factory.MakeRoot(ParmsOf(zerv::kDeviceTypeSyncBox)), nullptr);
    EXPECT_EQ(sMade, (std::vector<std::string>{"later rack 5"})) << "a later registration replaces the earlier";
}
