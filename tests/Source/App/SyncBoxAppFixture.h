#pragma once

// Shared by the console's end-to-end tests of the sync box, whichever way the units
// are attached (Attached: AppFixture or a fixture that runs them through the
// driver): the boxes' roots, windows and memory, and the routing edit that cuts a
// box off.

#include "TempolarisAppFixture.h"

#include "ByteCompare.h"
#include "MIDIMediatorKBR.h"
#include "MidiInterfaceList.h"
#include "SyncView.h"

#include <cstdint>
#include <string>
#include <vector>

namespace AppTesting {

constexpr uint32_t kSyncBoxType = 7;

template <typename Attached>
class SyncBoxFixture : public Attached {
protected:
    using Bytes = std::vector<uint8_t>;
    using Attached::Choose;
    using Attached::FileItem;
    using Attached::fApp;
    using Attached::WindowType;
    using Attached::WithSyncBox;
    using Attached::WithUnit;

    // The root of box n in the interface list (the boxes follow the units).
    MidiInterfaceProvider* BoxRoot(size_t n)
    {
        return fApp->GetInterfaceList()->GetNthMidiInterface(static_cast<uint32_t>(this->RackUnitCount() + n));
    }
    MIDIMediatorKBR& BoxMediator(size_t n) { return *dynamic_cast<MIDIMediatorKBR*>(BoxRoot(n)->GetMidiPort()); }
    bool BoxDataCurrent(size_t n) { return BoxRoot(n) != nullptr && BoxMediator(n).HasReadAllData(); }

    // The windows of the boxes, in the order of the interface list.
    DeviceDlg* BoxWindow(size_t n)
    {
        size_t seen = 0;
        for (size_t i = 0; i < fApp->GetNumDeviceWindows(); ++i) {
            if (WindowType(fApp->GetDeviceWindow(i)) == kSyncBoxType && seen++ == n)
                return fApp->GetDeviceWindow(i);
        }
        return nullptr;
    }

    // Box n's window, named `name`, as it opens itself with its tabs and the box's
    // MMC id.
    void ExpectTheBoxsWindow(size_t n, const std::string& name)
    {
        DeviceDlg* window = BoxWindow(n);
        ASSERT_NE(nullptr, window);
        EXPECT_EQ(name, window->GetName().utf8_str());
        EXPECT_NE(nullptr, window->GetWindow()) << "it opens itself";
        ASSERT_EQ(2u, window->GetTabControl().GetTabCount());
        EXPECT_EQ("Video", window->GetTabControl().GetTab(0)->GetTitle().utf8_str());
        EXPECT_EQ("Sync", window->GetTabControl().GetTab(1)->GetTitle().utf8_str());
        EXPECT_TRUE(window->GetTransportPage().HasFullTransport());
        auto* sync = dynamic_cast<Velmo::SyncView*>(window->GetTabControl().GetTab(1)->GetPage());
        ASSERT_NE(nullptr, sync);
        EXPECT_TRUE(RunUntil([&] { return sync->MMCIDField().Get() == 0x13; })) << "the box's id 12h, shown one higher";
        EXPECT_EQ(kSyncBoxType, BoxRoot(n)->GetDeviceInfo()->type);
    }

    // The full property dump: every property of box n in its image, as the box holds it.
    void ExpectTheImageOfTheBoxsMemory(size_t n)
    {
        std::vector<hardware::SyncBoxProperty> held;
        WithSyncBox(n, [&](hardware::SyncBox& box) { held = box.memory().properties(); });
        const GSPropertyList& image = BoxMediator(n).propertyList;
        ASSERT_EQ(held.size(), image.size());
        for (size_t i = 0; i < held.size(); ++i)
            EXPECT_BYTES_EQ(held[i].data, image[i].data) << ::testing::PrintToString(held[i].path);
    }

    // Makes box n's window the active one by its File menu item.
    DeviceDlg* ActivateBox(size_t n)
    {
        DeviceDlg* window = BoxWindow(n);
        if (window == nullptr)
            return nullptr;
        EXPECT_TRUE(Choose(ItemOf(window)));
        EXPECT_TRUE(RunUntil([&] { return window->GetWindow() != nullptr && ActiveWindow() != nullptr; }));
        return window;
    }

    MenuItemIndex ItemOf(DeviceDlg* window)
    {
        for (size_t i = 0; i < fApp->GetNumDeviceWindows(); ++i) {
            if (fApp->GetDeviceWindow(i) == window)
                return static_cast<MenuItemIndex>(i + 1);
        }
        return 0;
    }

    Bytes BoxData(const Bytes& path, size_t n = 0)
    {
        Bytes data;
        WithSyncBox(n, [&](hardware::SyncBox& box) {
            if (const hardware::SyncBoxProperty* property = box.memory().find(path))
                data = property->data;
        });
        return data;
    }

    size_t BoxHeard(size_t n = 0)
    {
        size_t heard = 0;
        WithSyncBox(n, [&](hardware::SyncBox& box) { heard = box.received().size(); });
        return heard;
    }

    void ForgetHeard(size_t n = 0)
    {
        WithSyncBox(n, [](hardware::SyncBox& box) { box.clearReceived(); });
    }

    // Runs the loop until nothing more reaches the boxes for a while.
    void Settle()
    {
        size_t last = static_cast<size_t>(-1);
        for (;;) {
            size_t now = 0;
            for (size_t n = 0; n < this->SyncBoxCount(); ++n)
                now += BoxHeard(n);
            if (now == last)
                return;
            last = now;
            RunCurrentEventLoop(0.2);
        }
    }

    // The routing page's edit of the type-3 unit: input cable 1 to output
    // cable 1, the route through which box 0 hangs on port 1.
    void RouteBoxPort(bool on)
    {
        SourceListProvider* sources = WindowRoot(3)->GetSourceList();
        sources->SetRouting(0, 0, on);
        sources->WriteRoutingsToDevice();
        ASSERT_TRUE(RunUntil([&] {
            bool routed = false;
            WithUnit(0, [&](hardware::RackUnit& unit) {
                routed = hardware::RoutesInputToOutput(unit.memory().active(), 0, 0);
            });
            return routed == on;
        }));
    }

    MidiInterfaceProvider* WindowRoot(uint32_t type)
    {
        for (uint32_t i = 0; i < fApp->GetInterfaceList()->GetNumInterfaces(); ++i) {
            MidiInterfaceProvider* root = fApp->GetInterfaceList()->GetNthMidiInterface(i);
            if (root->GetDeviceInfo()->type == type)
                return root;
        }
        return nullptr;
    }

    void Refresh(DeviceDlg* window)
    {
        ASSERT_TRUE(Choose(FileItem("Refresh")));
        ASSERT_TRUE(RunUntil([&] { return !window->IsBusy(); }));
        Settle();
    }
};

} // namespace AppTesting
