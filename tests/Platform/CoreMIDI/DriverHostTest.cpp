/*
 * Loads real driver modules from a plug-in folder and checks which are accepted, how their factory
 * function is found, and that a loaded driver serves its endpoints. A test copies the built
 * loopback module under a chosen file name, sometimes with a bundle folder beside it, then either
 * makes a MIDI call and lets the server load it or calls LoadDriverModules itself to see the
 * warnings. Others check the reference counting of the driver interface and the version numbers
 * that the server and its framework bundles report.
 */
#include "ServerFixture.h"

#include "DriverHost.h"
#include "SetupFile.h"

#include "CFBundle.h"

#include "ByteCompare.h"

#include <fstream>
#include <sys/stat.h>

using namespace coremidi_test;

namespace {

class DriverHostTest : public ServerTest {
protected:
    // Copies the test module into the plug-in folder under `fileName`.
    void installModule(const std::string& fileName)
    {
        // The ASSERTs here end only this helper, not the test that called it; the test is still
        // marked as failed.
        std::string bytes;
        ASSERT_TRUE(MIDIServices::ReadWholeFile(std::string(COREMIDI_TEST_MODULE_DIR) +
                                                    "/TestLoopback.zervmididriver.so",
                                                bytes));
        // WriteFileAtomically returns its error as text, so an empty string means success.
        ASSERT_EQ(MIDIServices::WriteFileAtomically(pluginFolder_ + "/" + fileName, bytes), "");
    }
};

// Filled by the read proc while the test polls it, so both sides take the mutex.
struct Echo {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> packets;
};

void EchoReadProc(const MIDIPacketList* list, void* refCon, void*)
{
    auto* echo = static_cast<Echo*>(refCon);
    std::lock_guard<std::mutex> lock(echo->mutex);
    for (auto& packet : PacketsOf(list))
        echo->packets.push_back(packet);
}

} // namespace

TEST_F(DriverHostTest, AModuleInThePluginFolderIsLoadedStartedAndServesItsEndpoints)
{
    installModule("TestLoopback.zervmididriver.so");
    // The module is in its folder before this first MIDI call, which must already count its
    // device.
    ASSERT_EQ(MIDIGetNumberOfDevices(), 1u);
    const MIDIDeviceRef device = MIDIGetDevice(0);
    CFStringRef owner = nullptr;
    ASSERT_EQ(MIDIObjectGetStringProperty(device, kMIDIPropertyName, &owner), noErr);
    EXPECT_EQ(CFStringToUTF8(owner), "Loopback");
    // The getter hands over a reference that the caller has to release.
    CFRelease(owner);
    ASSERT_EQ(MIDIGetNumberOfSources(), 1u);
    ASSERT_EQ(MIDIGetNumberOfDestinations(), 1u);

    Echo echo;
    MIDIClientRef client = 0;
    MIDIPortRef in = 0;
    MIDIPortRef out = 0;
    ASSERT_EQ(MIDIClientCreate(CFSTR("c"), nullptr, nullptr, &client), noErr);
    ASSERT_EQ(MIDIInputPortCreate(client, CFSTR("in"), EchoReadProc, &echo, &in), noErr);
    ASSERT_EQ(MIDIOutputPortCreate(client, CFSTR("out"), &out), noErr);
    ASSERT_EQ(MIDIPortConnectSource(in, MIDIGetSource(0), nullptr), noErr);
    // A SysEx and a two-byte message go out through the destination and must come back through the
    // source as two separate packets.
    const auto list = MakePacketList({{0xF0, 0x00, 0x7F, 0x7E, 0xF7}, {0xC0, 0x05}});
    ASSERT_EQ(MIDISend(out, MIDIGetDestination(0), AsList(list)), noErr);
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(echo.mutex);
        return echo.packets.size() == 2;
    }));
    EXPECT_BYTES_EQ((std::vector<uint8_t>{0xF0, 0x00, 0x7F, 0x7E, 0xF7}), echo.packets[0]);

    // Its devices belong to the module's name, so they survive a restart offline and
    // are handed back to it.
    restartServer();
    // Still one device after the restart: the module got its remembered device back and did not
    // add a second one.
    ASSERT_EQ(MIDIGetNumberOfDevices(), 1u);
    EXPECT_EQ(MIDIGetNumberOfSources(), 1u);
}

TEST_F(DriverHostTest, FilesThatAreNotUsableDriverModulesAreSkipped)
{
    // Wrong suffix (ignored), not a shared object, and a module whose factory name
    // (taken from the file name) it does not export.
    installModule("TestLoopback.so");
    ASSERT_EQ(MIDIServices::WriteFileAtomically(pluginFolder_ + "/Broken.zervmididriver.so", "not a module"), "");
    // This is the working loopback module, but its file name makes the loader look for a function
    // called "NewRenamed".
    installModule("Renamed.zervmididriver.so");
    std::vector<std::string> warnings;
    // Called directly, without the server, so that the warnings can be inspected.
    const auto modules = MIDIServices::LoadDriverModules(pluginFolder_, warnings);
    EXPECT_TRUE(modules.empty());
    // The file with the wrong suffix gives no warning; the two with the right suffix give one
    // each, "Broken" first.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("Broken"), std::string::npos);
    EXPECT_NE(warnings[1].find("NewRenamed"), std::string::npos);
    EXPECT_EQ(MIDIGetNumberOfDevices(), 0u);
}

TEST_F(DriverHostTest, TheFactoryAndQueryInterfaceAnswerOnlyTheDriverUUIDs)
{
    auto* driver = new InProcessMIDIDriver;
    MIDIDriverRef ref = driver->Reference();
    // A non-null start value shows that a refused query clears the result.
    LPVOID result = reinterpret_cast<LPVOID>(1);
    // This UUID names the plug-in type and not an interface, so the query has to refuse it.
    const CFUUIDBytes other = CFUUIDGetUUIDBytes(kMIDIDriverTypeID);
    EXPECT_EQ((*ref)->QueryInterface(ref, other, &result), E_NOINTERFACE);
    EXPECT_EQ(result, nullptr);
    for (CFUUIDRef accepted : {kMIDIDriverInterface2ID, IUnknownUUID}) {
        EXPECT_EQ((*ref)->QueryInterface(ref, CFUUIDGetUUIDBytes(accepted), &result), S_OK);
        EXPECT_EQ(result, ref);
        // A successful query adds a reference: the count goes from 1 to 2 and this Release brings
        // it back to 1.
        EXPECT_EQ((*ref)->Release(ref), 1u);
    }
    EXPECT_EQ(MIDIServices::QueryDriverInterface(ref), ref);
    // QueryDriverInterface also took a reference, as the count of 1 left after this Release shows.
    EXPECT_EQ((*ref)->Release(ref), 1u);
    // Gives up the reference the driver was created with; the object must not be used after this.
    EXPECT_EQ(driver->Release(), 0u);
}

// Ends inside the open string element of the identifier, which PlugInInfo fills in and closes.
constexpr const char* kInfoHead = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>)";

// The plug-in type lists a factory UUID, and the factories dictionary maps that UUID to the
// function's name. Loading has to follow both steps, so the same UUID must appear in both places.
std::string PlugInInfo(const std::string& identifier, const std::string& type, const std::string& function)
{
    const std::string factory = "0A0B0C0D-1111-2222-3333-444455556666";
    return kInfoHead + identifier + "</string><key>CFPlugInTypes</key><dict><key>" + type +
           "</key><array><string>" + factory + "</string></array></dict><key>CFPlugInFactories</key><dict><key>" +
           factory + "</key><string>" + function + "</string></dict></dict></plist>";
}

TEST_F(DriverHostTest, AModulesBundleIsMadeBeforeItsFactoryAndNamesTheFactory)
{
    const std::string driverType = "ECDE9574-0FE4-11D4-BB1A-0050E4CEA526";
    // The file name alone would ask for "NewRenamed"; the bundle names the function.
    installModule("Renamed.zervmididriver.so");
    // The bundle is a folder named like the module without its ".so".
    mkdir((pluginFolder_ + "/Renamed.zervmididriver").c_str(), 0700);
    ASSERT_EQ(MIDIServices::WriteFileAtomically(pluginFolder_ + "/Renamed.zervmididriver/Info.plist",
                                                PlugInInfo("com.zerv.test.Renamed", driverType, "NewTestLoopback")),
              "");
    // A bundle whose plug-in types hold none for MIDI drivers is not a MIDI driver.
    installModule("Other.zervmididriver.so");
    mkdir((pluginFolder_ + "/Other.zervmididriver").c_str(), 0700);
    ASSERT_EQ(MIDIServices::WriteFileAtomically(
                  pluginFolder_ + "/Other.zervmididriver/Info.plist",
                  PlugInInfo("com.zerv.test.Other", "11111111-0FE4-11D4-BB1A-0050E4CEA526", "NewTestLoopback")),
              "");
    std::vector<std::string> warnings;
    const auto modules = MIDIServices::LoadDriverModules(pluginFolder_, warnings);
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].name, "Renamed");
    // Both bundles name a function that the module exports, so only the plug-in type can be the
    // reason for leaving out "Other".
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("Other"), std::string::npos);
    EXPECT_NE(CFBundleGetBundleWithIdentifier(CFSTR("com.zerv.test.Renamed")), nullptr);
    auto* unknown = *static_cast<MIDIDriverInterface**>(modules[0].unknown);
    // No server takes over the module here, so the test gives back the reference that the loader
    // returned.
    unknown->Release(modules[0].unknown);
}

TEST_F(DriverHostTest, TheMIDIFrameworkBundlesAreThisLibraryWithItsVersionAndKeys)
{
    for (const char* framework : {"CoreMIDI", "CoreMIDIServer"}) {
        const std::string path = std::string("/System/Library/Frameworks/") + framework + ".framework";
        CFHolder<CFURLRef> url(CFURLCreateWithPOSIXPath(path));
        CFBundleRef bundle = CFBundleCreate(nullptr, url);
        ASSERT_NE(bundle, nullptr) << framework;
        EXPECT_EQ(CFBundleGetVersionNumber(bundle), 0x21000000u);
        // The text is read as hexadecimal, so "16000000" becomes 0x16000000. The bundle already
        // exists and has reported its version, so the variable must be looked up again at each
        // call.
        setenv("ZERV_MIDI_SERVER_VERSION", "16000000", 1);
        EXPECT_EQ(CFBundleGetVersionNumber(bundle), 0x16000000u);
        unsetenv("ZERV_MIDI_SERVER_VERSION");
        // The lookup gives the address of the exported variable itself, not of a copy; an unknown
        // name gives null.
        EXPECT_EQ(CFBundleGetDataPointerForName(bundle, CFSTR("kMIDIPropertyImage")), &kMIDIPropertyImage);
        EXPECT_EQ(CFBundleGetDataPointerForName(bundle, CFSTR("kMIDIPropertyNoSuchKey")), nullptr);
    }
}

TEST_F(DriverHostTest, TheServerVersionCanBeLoweredForTesting)
{
    EXPECT_EQ(MIDIServerGetVersion(), 0x21000000u);
    setenv("ZERV_MIDI_SERVER_VERSION", "15108000", 1);
    EXPECT_EQ(MIDIServerGetVersion(), 0x15108000u);
    // Text that is no number falls back to the built-in version.
    setenv("ZERV_MIDI_SERVER_VERSION", "garbage", 1);
    EXPECT_EQ(MIDIServerGetVersion(), 0x21000000u);
    // The environment is shared by the whole process, so a value left here would reach later
    // tests.
    unsetenv("ZERV_MIDI_SERVER_VERSION");
}
