// The transport panel with a stand-in device: without a transport it stays
// still, and its locate points are kept per device without loss.

#include "TransportPg.h"

#include "DevicePrefs.h"
#include "PageFakes.h"
#include "TextLayout.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class TransportPgTest : public ::testing::Test {
protected:
    void SetUp() override { plat::SelectTextBackend(plat::TextBackend::fake); }
    page_fakes::FakeDevice device_;
};

TEST_F(TransportPgTest, ADeviceWithoutTransportIgnoresTheSpaceBarAndTheButtons)
{
    device_.SetPorts(5, 4, 4);
    Velmo::TransportPg page;
    page.Init(&device_, nullptr);
    page.DoSpaceKey();
    page.ListenToMessage(&page.PlayButton(), 0);
    page.DoTimerCallback();
    EXPECT_FALSE(page.PlayButton().IsOn());

    Velmo::TransportPg never;
    never.DoSpaceKey();
}

TEST_F(TransportPgTest, LocatePointsAreReadAndKeptPerDeviceAndAPageThatReadNoneStoresNone)
{
    device_.SetPorts(3, 8, 8);
    Velmo::DevicePrefs first;
    first.SetDeviceUniqueID(0x1234);
    Velmo::DevicePrefs second;
    second.SetDeviceUniqueID(-7);
    first.SetLocate(2, 0x01020304);
    second.SetLocate(2, 0x05060708);
    {
        Velmo::TransportPg page;
        page.Init(&device_, &first);
        EXPECT_EQ(page.GetLocateTime(2), 0x01020304u);
        EXPECT_EQ(page.GetLocateTime(0), 0u) << "a point never stored reads as 0";
        EXPECT_EQ(page.LocateButton(2).GetRect().x, 254 + 2 * 26);
        page.LocatePointChanged(5, 0x00000A0B);
        page.SaveOffPrefs(&first);
    }
    uint32_t value = 0;
    first.GetLocate(5, value);
    EXPECT_EQ(value, 0x00000A0Bu);
    first.GetLocate(2, value);
    EXPECT_EQ(value, 0x01020304u);
    second.GetLocate(2, value);
    EXPECT_EQ(value, 0x05060708u) << "another device's points are its own";

    // A page set up without preferences has read no points: it overwrites none.
    Velmo::TransportPg unread;
    unread.Init(&device_, nullptr);
    unread.SaveOffPrefs(&second);
    second.GetLocate(2, value);
    EXPECT_EQ(value, 0x05060708u);
}

} // namespace
