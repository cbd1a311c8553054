// A device window whose set-up fails: it reports the failure, never reaches
// for what the device did not give it, and leaves the stored settings alone.

#include "DeviceDlg.h"

#include "DevicePrefs.h"
#include "DialogTesting.h"
#include "TempolarisError.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr int32_t kUniqueID = 0x5EED;

// A device that answers its identity but offers no port: every other part of
// it fails the test when reached.
class PortlessDevice final : public MidiInterfaceProvider {
public:
    PortlessDevice() { info_.type = 5; info_.uniqueID = kUniqueID; }

    void LoadInterfaceConfiguration(CStream*) override { Unexpected("LoadInterfaceConfiguration"); }
    void SaveInterfaceConfiguration(CStream*) override { Unexpected("SaveInterfaceConfiguration"); }
    MidiPortDeviceInfo* GetDeviceInfo() override { return &info_; }
    void GetDeviceString(char* buffer, uint32_t length) override { std::strncpy(buffer, "Portless", length); }
    void SetDeviceString(char*) override { Unexpected("SetDeviceString"); }
    void GetPortString(uint32_t, bool, char*, uint32_t) override { Unexpected("GetPortString"); }
    void GetDeviceUniqueID(uint8_t*) override { Unexpected("GetDeviceUniqueID"); }
    void SetDeviceUniqueID(uint8_t*) override { Unexpected("SetDeviceUniqueID"); }
    void Init() override { ++inits; }
    MidiPort* GetMidiPort() override { return nullptr; }
    BaseSetupProvider* GetBaseSetups() override { return Unexpected("GetBaseSetups"), nullptr; }
    DestListProvider* GetDestinations() override { return Unexpected("GetDestinations"), nullptr; }
    KnobListProvider* GetKnobs() override { return Unexpected("GetKnobs"), nullptr; }
    PedalListProvider* GetPedals() override { return Unexpected("GetPedals"), nullptr; }
    SMPTEEngineProvider* GetSMPTEEngine() override { return Unexpected("GetSMPTEEngine"), nullptr; }
    SourceListProvider* GetSourceList() override { return Unexpected("GetSourceList"), nullptr; }
    TransportProvider* GetTransport() override { return Unexpected("GetTransport"), nullptr; }
    VideoProvider* GetVideo() override { return Unexpected("GetVideo"), nullptr; }
    void RestoreFactoryDefaults() override { Unexpected("RestoreFactoryDefaults"); }
    uint16_t GetMemoryRemaining() override { return 0; }
    void Panic(bool) override { Unexpected("Panic"); }

    int inits = 0;

private:
    static void Unexpected(const char* call) { ADD_FAILURE() << call << " on a device that was never set up"; }

    MidiPortDeviceInfo info_;
};

} // namespace

TEST(DeviceDlgTest, FailedSetUpIsReportedAndTheWindowNeverOpensOrSaves)
{
    plat::ResetDialogsForTesting();
    Velmo::DevicePrefs stored;
    stored.SetDeviceUniqueID(kUniqueID);
    stored.SetActiveTab(2);
    stored.SetWindowPos(Velmo::Point{300, 240});
    stored.SetLocate(4, 0x01020304);

    auto* device = new PortlessDevice;
    {
        Velmo::DeviceDlg window;
        window.InitData(device, OS_OpenParms{});
        ASSERT_EQ(1U, plat::ShownAlerts().size());
        EXPECT_EQ("Tempolaris Error", plat::ShownAlerts()[0].headline);
        EXPECT_EQ("The operation specified was unsuccessful.", plat::ShownAlerts()[0].explanation);
        EXPECT_FALSE(window.IsSetUp());
        EXPECT_EQ(nullptr, window.GetWindow());
        EXPECT_EQ("Portless", window.GetName().utf8_str()) << "its menu item still names the device";
        EXPECT_EQ(2U, device->ReferenceCount());

        // Opening it later from its menu item is refused.
        try {
            window.ShowWindow(true);
            ADD_FAILURE() << "a window without a device opened";
        } catch (const TempolarisError& error) {
            EXPECT_EQ(6, error.code);
        }
        EXPECT_EQ(nullptr, window.GetWindow());
        window.ShowWindow(false);
        window.BaseSetupChanged(3);
        EXPECT_EQ(0, device->inits);
    }
    EXPECT_EQ(1U, device->ReferenceCount());
    device->RemoveReference();

    uint32_t tab = 0;
    Velmo::Point position;
    uint32_t locate = 0;
    ASSERT_TRUE(stored.GetActiveTab(tab));
    ASSERT_TRUE(stored.GetWindowPos(position));
    stored.GetLocate(4, locate);
    EXPECT_EQ(2U, tab);
    EXPECT_EQ(300, position.x);
    EXPECT_EQ(240, position.y);
    EXPECT_EQ(0x01020304U, locate);
}
