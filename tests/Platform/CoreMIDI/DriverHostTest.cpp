#include "ServerFixture.h"

#include "DriverHost.h"
#include "SetupFile.h"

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
        std::string bytes;
        ASSERT_TRUE(MIDIServices::ReadWholeFile(std::string(COREMIDI_TEST_MODULE_DIR) +
                                                    "/TestLoopback.zervmididriver.so",
                                                bytes));
        ASSERT_EQ(MIDIServices::WriteFileAtomically(pluginFolder_ + "/" + fileName, bytes), "");
    }
};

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
    ASSERT_EQ(MIDIGetNumberOfDevices(), 1u);
    const MIDIDeviceRef device = MIDIGetDevice(0);
    CFStringRef owner = nullptr;
    ASSERT_EQ(MIDIObjectGetStringProperty(device, kMIDIPropertyName, &owner), noErr);
    EXPECT_EQ(CFStringToUTF8(owner), "Loopback");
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
    ASSERT_EQ(MIDIGetNumberOfDevices(), 1u);
    EXPECT_EQ(MIDIGetNumberOfSources(), 1u);
}

TEST_F(DriverHostTest, FilesThatAreNotUsableDriverModulesAreSkipped)
{
    // Wrong suffix (ignored), not a shared object, and a module whose factory name
    // (taken from the file name) it does not export.
    installModule("TestLoopback.so");
    ASSERT_EQ(MIDIServices::WriteFileAtomically(pluginFolder_ + "/Broken.zervmididriver.so", "not a module"), "");
    installModule("Renamed.zervmididriver.so");
    std::vector<std::string> warnings;
    const auto modules = MIDIServices::LoadDriverModules(pluginFolder_, warnings);
    EXPECT_TRUE(modules.empty());
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("Broken"), std::string::npos);
    EXPECT_NE(warnings[1].find("NewRenamed"), std::string::npos);
    EXPECT_EQ(MIDIGetNumberOfDevices(), 0u);
}

TEST_F(DriverHostTest, TheFactoryAndQueryInterfaceAnswerOnlyTheDriverUUIDs)
{
    auto* driver = new InProcessMIDIDriver;
    MIDIDriverRef ref = driver->Reference();
    LPVOID result = reinterpret_cast<LPVOID>(1);
    const CFUUIDBytes other = CFUUIDGetUUIDBytes(kMIDIDriverTypeID);
    EXPECT_EQ((*ref)->QueryInterface(ref, other, &result), E_NOINTERFACE);
    EXPECT_EQ(result, nullptr);
    for (CFUUIDRef accepted : {kMIDIDriverInterface2ID, IUnknownUUID}) {
        EXPECT_EQ((*ref)->QueryInterface(ref, CFUUIDGetUUIDBytes(accepted), &result), S_OK);
        EXPECT_EQ(result, ref);
        EXPECT_EQ((*ref)->Release(ref), 1u);
    }
    EXPECT_EQ(MIDIServices::QueryDriverInterface(ref), ref);
    EXPECT_EQ((*ref)->Release(ref), 1u);
    EXPECT_EQ(driver->Release(), 0u);
}

TEST_F(DriverHostTest, TheServerVersionCanBeLoweredForTesting)
{
    EXPECT_EQ(MIDIServerGetVersion(), 0x21000000u);
    setenv("ZERV_MIDI_SERVER_VERSION", "15108000", 1);
    EXPECT_EQ(MIDIServerGetVersion(), 0x15108000u);
    setenv("ZERV_MIDI_SERVER_VERSION", "garbage", 1);
    EXPECT_EQ(MIDIServerGetVersion(), 0x21000000u);
    unsetenv("ZERV_MIDI_SERVER_VERSION");
}
