/*
 * Checks the in-memory setup: how property reads fall back from an endpoint to its entity and
 * device, how unique IDs are given out and looked up, which endpoints count as online, which edits
 * are recorded, and how a device is copied between models. The tests start from Fixture's single
 * device and address objects by reference, with find turning a reference into the object or null.
 * Edits to objects in the setup queue up as changes until takeChanges hands them over, so a test
 * that counts changes depends on the queue being empty when it begins.
 */
#include "SetupModel.h"

#include <gtest/gtest.h>

#include <set>

using namespace MIDIServices;

namespace {

// One driver device in the setup with one entity, one source and one destination, whose references
// are kept for the tests.
struct Fixture {
    Fixture()
    {
        device = model.createDevice(false, "Rack", "Zerv", "LQ", "Driver");
        model.addToSetup(device);
        model.addEntity(device, "Port 1", true, 1, 1, &entity);
        source = model.find(entity)->sources[0];
        destination = model.find(entity)->destinations[0];
        // Building the device has queued changes of its own. Taking them here leaves a test with
        // only the changes it makes itself.
        model.takeChanges();
    }
    SetupModel model;
    MIDIObjectRef device = 0;
    MIDIObjectRef entity = 0;
    MIDIObjectRef source = 0;
    MIDIObjectRef destination = 0;
};

} // namespace

TEST(SetupModelTest, ReadsLookAtTheObjectThenItsEntityThenItsDevice)
{
    Fixture f;
    // The same key with different values on two levels shows that the nearest one wins: the source
    // has no "level" of its own and reads the entity's 2, while the device still reads 1.
    f.model.setProperty(f.device, "level", int32_t{1});
    f.model.setProperty(f.entity, "level", int32_t{2});
    f.model.setProperty(f.device, "deviceOnly", std::string("d"));
    // Rows: object, key, expected status, expected value when found.
    struct Case {
        MIDIObjectRef object;
        const char* key;
        OSStatus status;
        PropertyValue value;
    };
    // The "offline" row expects 0 although no test line set it, and 0x7777 stands for a reference
    // the model does not know. An unknown object and an unknown key must give different statuses.
    const Case cases[] = {
        {f.source, "level", noErr, int32_t{2}},
        {f.entity, "level", noErr, int32_t{2}},
        {f.device, "level", noErr, int32_t{1}},
        {f.destination, "deviceOnly", noErr, std::string("d")},
        {f.source, "manufacturer", noErr, std::string("Zerv")},
        {f.source, "offline", noErr, int32_t{0}},
        {f.source, "missing", kMIDIUnknownProperty, {}},
        {0x7777, "level", kMIDIObjectNotFound, {}},
    };
    for (const Case& c : cases) {
        PropertyValue value;
        EXPECT_EQ(f.model.getProperty(c.object, c.key, &value), c.status) << c.key;
        // Rows that expect an error carry an empty value, which is not compared.
        if (c.status == noErr) {
            EXPECT_EQ(value, c.value) << c.key;
        }
    }
    // uniqueID must not be inherited: each object answers with its own, so the source and its
    // device differ.
    PropertyValue sourceID;
    PropertyValue deviceID;
    f.model.getProperty(f.source, "uniqueID", &sourceID);
    f.model.getProperty(f.device, "uniqueID", &deviceID);
    EXPECT_EQ(std::get<int32_t>(sourceID), f.model.find(f.source)->uniqueID);
    EXPECT_NE(sourceID, deviceID);
}

TEST(SetupModelTest, UniqueIDsAreNonZeroDistinctAndFoundWithTheirType)
{
    Fixture f;
    MIDIObjectRef external = f.model.createDevice(true, "Box", "m", "x", "ignored");
    f.model.addToSetup(external);
    MIDIObjectRef externalEntity = 0;
    f.model.addEntity(external, "e", false, 2, 1, &externalEntity);
    // The second of two sources, so that more than the first endpoint of an entity is checked.
    const MIDIObjectRef externalSource = f.model.find(externalEntity)->sources[1];
    std::set<MIDIUniqueID> ids;
    const std::pair<MIDIObjectRef, MIDIObjectType> objects[] = {
        {f.device, kMIDIObjectType_Device},          {f.entity, kMIDIObjectType_Entity},
        {f.source, kMIDIObjectType_Source},          {f.destination, kMIDIObjectType_Destination},
        {external, kMIDIObjectType_ExternalDevice},  {externalEntity, kMIDIObjectType_ExternalEntity},
        {externalSource, kMIDIObjectType_ExternalSource},
    };
    for (const auto& [ref, type] : objects) {
        const SetupObject* object = f.model.find(ref);
        EXPECT_NE(object->uniqueID, kMIDIInvalidUniqueID);
        ids.insert(object->uniqueID);
        const SetupObject* found = f.model.findByUniqueID(object->uniqueID);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->ref, ref);
        EXPECT_EQ(f.model.typeOf(*found), type);
    }
    // A set drops duplicates, so seven objects leave seven entries only if their IDs all differ.
    EXPECT_EQ(ids.size(), std::size(objects));
    // The driver name passed for an external device is dropped, since such a device has no driver
    // as its owner.
    EXPECT_TRUE(f.model.find(external)->driverOwner.empty());
}

TEST(SetupModelTest, OnlineEndpointsSkipOfflineAndExternalDevicesInCreationOrder)
{
    Fixture f;
    const MIDIObjectRef second = f.model.createDevice(false, "Second", "Zerv", "Pico", "Driver");
    f.model.addToSetup(second);
    MIDIObjectRef secondEntity = 0;
    f.model.addEntity(second, "p", true, 1, 0, &secondEntity);
    const MIDIObjectRef external = f.model.createDevice(true, "Box", "m", "x", "");
    f.model.addToSetup(external);
    f.model.addEntity(external, "e", false, 1, 1, nullptr);

    EXPECT_EQ(f.model.onlineEndpoints(ObjectKind::Source),
              (std::vector<MIDIObjectRef>{f.source, f.model.find(secondEntity)->sources[0]}));
    // The flag is set on the device, yet its endpoints must disappear from the online lists.
    f.model.setProperty(f.device, "offline", int32_t{1});
    EXPECT_EQ(f.model.onlineEndpoints(ObjectKind::Source),
              (std::vector<MIDIObjectRef>{f.model.find(secondEntity)->sources[0]}));
    // No destination is left: the first device is offline, the second was made with none, and the
    // external one does not count.
    EXPECT_TRUE(f.model.onlineEndpoints(ObjectKind::Destination).empty());
    // Going offline hides endpoints but does not take the device out of the setup.
    EXPECT_EQ(f.model.devices(), (std::vector<MIDIObjectRef>{f.device, second}));
    EXPECT_EQ(f.model.externalDevices(), (std::vector<MIDIObjectRef>{external}));
}

TEST(SetupModelTest, ChangesAreRecordedOnlyForObjectsInTheSetup)
{
    Fixture f;
    // Never added to the setup, so neither its creation, its entity nor its new name may be
    // recorded.
    const MIDIObjectRef loose = f.model.createDevice(false, "Loose", "Zerv", "x", "Driver");
    f.model.addEntity(loose, "e", false, 1, 1, nullptr);
    f.model.setProperty(loose, "name", std::string("Still loose"));
    EXPECT_FALSE(f.model.hasChanges());

    // Of the six calls here, three leave a change. The second "In" alters nothing, removing an
    // absent key fails, and uniqueID may not be set as a property.
    f.model.setProperty(f.source, "name", std::string("In"));
    f.model.setProperty(f.source, "name", std::string("In"));
    EXPECT_EQ(f.model.removeProperty(f.source, "absent"), kMIDIUnknownProperty);
    EXPECT_EQ(f.model.setProperty(f.source, "uniqueID", int32_t{5}), kMIDINotPermitted);
    EXPECT_EQ(f.model.removeEntity(f.device, f.entity), noErr);
    EXPECT_EQ(f.model.removeFromSetup(f.device), noErr);
    const std::vector<SetupChange> changes = f.model.takeChanges();
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].messageID, kMIDIMsgPropertyChanged);
    EXPECT_EQ(changes[0].propertyName, "name");
    EXPECT_EQ(changes[1].messageID, kMIDIMsgObjectRemoved);
    // A removal names the parent the object had: the device for an entity, and 0 for a device,
    // which has none.
    EXPECT_EQ(changes[1].parent, f.device);
    EXPECT_EQ(changes[2].messageID, kMIDIMsgObjectRemoved);
    EXPECT_EQ(changes[2].parent, 0u);
    // The source went with its entity, so its old reference no longer finds anything.
    EXPECT_EQ(f.model.find(f.source), nullptr);
    // A device outside the setup has its own way out. The second call shows that the reference is
    // dead after the first.
    EXPECT_EQ(f.model.disposeUnadded(loose), noErr);
    EXPECT_EQ(f.model.disposeUnadded(loose), kMIDIObjectNotFound);
}

TEST(SetupModelTest, ImportKeepsUniqueIDsAndRefusesTakenOnes)
{
    Fixture f;
    SetupModel other;
    MIDIObjectRef imported = 0;
    ASSERT_EQ(other.importDevice(f.model, f.device, &imported), noErr);
    EXPECT_EQ(other.find(imported)->uniqueID, f.model.find(f.device)->uniqueID);
    EXPECT_NE(other.findByUniqueID(f.model.find(f.source)->uniqueID), nullptr);
    // The IDs are now taken in this model, so the same device is refused a second time, and the
    // count below shows that the refusal leaves no partial copy.
    EXPECT_EQ(other.importDevice(f.model, f.device, nullptr), kMIDIIDNotUnique);
    EXPECT_EQ(other.devices().size(), 1u);
}
