/*
 * Checks that edits made to the setup file by the command tool reach a server that is already
 * running, and through it a client. The test alternates between the two sides: it runs a command
 * on the file in the server's configuration folder, then runs the main loop until the MIDI calls
 * show the result. Both sides name objects by unique ID, so the texts they give can be compared
 * directly.
 */
#include "ServerFixture.h"

#include "SetupCommands.h"
#include "SetupFile.h"

using namespace coremidi_test;

namespace {

// The ID in decimal, as the tool reads and prints it. If the property cannot be read, the text is
// "0".
std::string UniqueIDText(MIDIObjectRef object)
{
    SInt32 id = 0;
    MIDIObjectGetIntegerProperty(object, kMIDIPropertyUniqueID, &id);
    return std::to_string(id);
}

class SetupWatcherTest : public ServerTest {
protected:
    std::string setupPath() const { return configFolder_ + "/MIDISetup.xml"; }

    MIDIServices::CommandResult tool(const std::vector<std::string>& words)
    {
        return MIDIServices::RunSetupCommand(words, setupPath());
    }
};

} // namespace

TEST_F(SetupWatcherTest, TheToolsChangesReachARunningServerAndItsClients)
{
    TestDriver* driver = startDriver();
    // The tool sees only the file, so the driver's device has to be saved before connect can find
    // its source.
    MIDIServices::MIDIServer::Instance().saveNowForTesting();
    int notifications = 0;
    MIDIClientRef client = 0;
    // The callback is a plain function pointer and its lambda can capture nothing, so the counter
    // travels through refCon.
    ASSERT_EQ(MIDIClientCreate(
                  CFSTR("c"), [](const MIDINotification*, void* refCon) { ++*static_cast<int*>(refCon); },
                  &notifications, &client),
              noErr);
    // The condition is never true, so this runs the loop for its full 50 ms and lets notifications
    // from the start-up arrive. The counter is cleared afterwards to count only what the tool
    // causes.
    runMainLoopUntil([] { return false; }, 50);
    notifications = 0;

    const MIDIServices::CommandResult created =
        tool({"create", "Sync", "Zerv Instruments", "Digital Brasca 2", "1", "1"});
    ASSERT_EQ(created.exitStatus, 0) << created.error;
    ASSERT_TRUE(runMainLoopUntil([] { return MIDIGetNumberOfExternalDevices() == 1; }));
    const MIDIDeviceRef box = MIDIGetExternalDevice(0);
    // The server must keep the ID found in the file; with a new one, the tool's later commands
    // would miss the device. The newline is part of what create prints.
    EXPECT_EQ(UniqueIDText(box) + "\n", created.output);
    const MIDIEntityRef boxEntity = MIDIDeviceGetEntity(box, 0);

    const std::string source = UniqueIDText(driver->sources[0]);
    const std::string boxSource = UniqueIDText(MIDIEntityGetSource(boxEntity, 0));
    ASSERT_EQ(tool({"connect", source, boxSource}).exitStatus, 0);
    SInt32 connection = 0;
    ASSERT_TRUE(runMainLoopUntil([&] {
        return MIDIObjectGetIntegerProperty(driver->sources[0], kMIDIPropertyConnectionUniqueID, &connection) ==
               noErr;
    }));
    EXPECT_EQ(std::to_string(connection), boxSource);
    // The external endpoint inherits its device's manufacturer, as discovery reads it.
    MIDIObjectRef found = 0;
    ASSERT_EQ(MIDIObjectFindByUniqueID(connection, &found, nullptr), noErr);
    CFStringRef manufacturer = nullptr;
    ASSERT_EQ(MIDIObjectGetStringProperty(found, kMIDIPropertyManufacturer, &manufacturer), noErr);
    EXPECT_EQ(CFStringToUTF8(manufacturer), "Zerv Instruments");
    CFRelease(manufacturer);

    ASSERT_EQ(tool({"rename", UniqueIDText(box), "Sync Box"}).exitStatus, 0);
    CFStringRef name = nullptr;
    ASSERT_TRUE(runMainLoopUntil([&] {
        if (MIDIObjectGetStringProperty(box, kMIDIPropertyName, &name) != noErr)
            return false;
        // The string is the caller's to release, as with the manufacturer above, and the read can
        // succeed many times before the new name arrives.
        CFHolder<CFStringRef> held(name);
        return CFStringToUTF8(held) == "Sync Box";
    }));

    ASSERT_EQ(tool({"remove", UniqueIDText(box)}).exitStatus, 0);
    ASSERT_TRUE(runMainLoopUntil([] { return MIDIGetNumberOfExternalDevices() == 0; }));
    // Waits for the status to become "unknown property": removing the box must also take the
    // connection off the driver's own source, not just set it to zero.
    EXPECT_TRUE(runMainLoopUntil([&] {
        return MIDIObjectGetIntegerProperty(driver->sources[0], kMIDIPropertyConnectionUniqueID, &connection) ==
               kMIDIUnknownProperty;
    }));
    EXPECT_TRUE(runMainLoopUntil([&] { return notifications > 0; }));
    // The server's own devices survive the tool's rewrite of the file.
    EXPECT_EQ(MIDIGetNumberOfDevices(), 1u);
}
