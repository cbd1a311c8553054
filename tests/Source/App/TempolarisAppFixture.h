#pragma once

// Shared by the console application's end-to-end tests: the application
// object launched against the emulated rack units (attached in-process to the
// MIDI services), with helpers that drive it through the File menu and look
// into the units' memory.

#include "TempolarisApp.h"

#include "CFString.h"
#include "CarbonMenus.h"
#include "DeviceDlg.h"
#include "DialogTesting.h"
#include "EventLoop.h"
#include "HardwareDescription.h"
#include "MacWindows.h"
#include "MenuTesting.h"
#include "RackAttachment.h"
#include "ThreadUtilsMac.h"
#include "WindowSurface.h"
#include "ZervIdentifiers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace AppTesting {

using Velmo::DeviceDlg;
using Velmo::TempolarisApp;

using Clock = std::chrono::steady_clock;

// Generous: a load replays a whole file at the pace the units take it, and
// sanitizer builds are slow.
constexpr double kPatienceSeconds = 90;

inline bool RunUntil(const std::function<bool()>& done, double patienceSeconds = kPatienceSeconds)
{
    const Clock::time_point start = Clock::now();
    while (!done()) {
        if (std::chrono::duration<double>(Clock::now() - start).count() > patienceSeconds)
            return false;
        RunCurrentEventLoop(0.01);
    }
    return true;
}

// Runs work once from inside a short nested run of the main loop, for things
// that have to happen "while the user waits".
class OneShot : public Velmo::Timer {
public:
    explicit OneShot(std::function<void()> work) : fWork(std::move(work)) {}
    void DoTimerCallback() override
    {
        Stop();
        fWork();
        fDone = true;
    }
    bool Done() const { return fDone; }

private:
    std::function<void()> fWork;
    bool fDone = false;
};

inline std::string TempFolder()
{
    std::string pattern = std::string(std::getenv("HOME")) + "/appXXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

inline uintmax_t FileSize(const std::string& path)
{
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// The unit index of the attachment that a window stands for, by type.
inline size_t UnitOfType(uint32_t type)
{
    return type == 3 ? 0 : type == 5 ? 1 : 2;
}

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::ResetMenusForTesting();
        plat::ResetDialogsForTesting();
        hardware::HardwareDescription description = Hardware();
        description.paced = false;
        AttachUnits(description);

        IBNibRef interface = nullptr;
        ASSERT_EQ(noErr, CreateNibReference(CFSTR("Tempolaris"), &interface));
        ASSERT_EQ(noErr, SetMenuBarFromNib(interface, CFSTR("MenuBar")));
        DisposeNibReference(interface);
        Launch();
    }

    void TearDown() override
    {
        fApp.reset();
        DetachUnits();
        plat::ResetMenusForTesting();
        plat::ResetDialogsForTesting();
    }

    // The units plugged in: one rack unit of each type unless a test says
    // otherwise (the sync box's tests plug it in).
    virtual hardware::HardwareDescription Hardware()
    {
        hardware::HardwareDescription description = hardware::DefaultHardwareDescription();
        description.syncBoxes.clear();
        return description;
    }

    // How the units meet the MIDI services: attached directly unless a fixture runs
    // them through the driver.
    virtual void AttachUnits(const hardware::HardwareDescription& description)
    {
        fAttachment = new hardware::RackAttachment(description);
        ASSERT_EQ(noErr, MIDIServerRegisterDriver("TempolarisAppTest", fAttachment->Reference()));
    }
    virtual void DetachUnits()
    {
        // Nothing was attached when the test was skipped before its set-up.
        if (fAttachment != nullptr) {
            MIDIServerUnregisterDriver("TempolarisAppTest");
            fAttachment->Release();
        }
    }
    virtual size_t RackUnitCount() { return fAttachment->unitCount(); }
    virtual size_t SyncBoxCount() { return fAttachment->syncBoxCount(); }
    virtual void WithUnit(size_t unit, const std::function<void(hardware::RackUnit&)>& action)
    {
        fAttachment->withUnit(unit, action);
    }
    // Runs action on the description's sync box n.
    virtual void WithSyncBox(size_t n, const std::function<void(hardware::SyncBox&)>& action)
    {
        fAttachment->withSyncBox(n, action);
    }
    // The devices that get a window: the rack units and the sync boxes on their ports.
    size_t UnitCount() { return RackUnitCount() + SyncBoxCount(); }

    void Launch()
    {
        fApp = std::make_unique<TempolarisApp>(Velmo::Application::PlatformParameters{});
        bool launched = false;
        PostToMainEventLoop([&] {
            fApp->FinishedLaunching();
            launched = true;
        });
        const size_t units = UnitCount();
        ASSERT_TRUE(RunUntil([&] { return launched && fApp->GetNumDeviceWindows() == units; }));
    }

    DeviceDlg* WindowOfType(uint32_t type)
    {
        for (size_t i = 0; i < fApp->GetNumDeviceWindows(); ++i) {
            DeviceDlg* window = fApp->GetDeviceWindow(i);
            if (WindowType(window) == type)
                return window;
        }
        return nullptr;
    }

    uint32_t WindowType(DeviceDlg* window)
    {
        for (size_t unit = 0; unit < 3; ++unit) {
            bool same = false;
            WithUnit(unit, [&](hardware::RackUnit& rack) {
                same = window->GetName().utf8_str() == hardware::RackModelName(rack.type());
            });
            if (same)
                return unit == 0 ? 3 : unit == 1 ? 5 : 6;
        }
        return window->GetName().utf8_str().starts_with(zerv::kSyncBoxModelPrefix) ? 7 : 0;
    }

    MenuItemIndex FileItem(const char* text)
    {
        const Velmo::OSMenuHandle& menu = fApp->GetFileMenu();
        for (short item = 1; item <= menu.NumMenuItems(); ++item) {
            if (menu.GetMenuItemText(item).utf8_str() == text)
                return static_cast<MenuItemIndex>(item);
        }
        return 0;
    }

    // Chooses a File menu item as a click would and lets the main loop carry
    // the command out.
    bool Choose(MenuItemIndex item)
    {
        // A window's bar shows the model from the main loop on: it may need a
        // moment to catch up with a rebuilt menu.
        if (!RunUntil([&] { return plat::ChooseMenuBarItem(fApp->GetFileMenu().GetMenuID(), item); }))
            return false;
        RunCurrentEventLoop(0.05);
        return true;
    }

    // Closes the active window from the File menu; the command is carried
    // out from the loop once the menu has closed, so this waits for it.
    bool Close(DeviceDlg* window)
    {
        return window != nullptr && Choose(FileItem("Close")) &&
               RunUntil([&] { return window->GetWindow() == nullptr; });
    }

    // Makes the window of that type active by choosing its device item.
    DeviceDlg* Activate(uint32_t type)
    {
        DeviceDlg* window = WindowOfType(type);
        if (window == nullptr)
            return nullptr;
        EXPECT_TRUE(Choose(FileItem(window->GetName().utf8_str().c_str())));
        EXPECT_TRUE(RunUntil([&] { return window->GetWindow() != nullptr && ActiveWindow() != nullptr; }));
        return window;
    }

    uint8_t MmcIDOfUnit(size_t unit)
    {
        uint8_t id = 0;
        WithUnit(unit, [&](hardware::RackUnit& rack) { id = rack.memory().mmcDeviceID(); });
        return id;
    }

    void SetMmcIDOfUnit(size_t unit, uint8_t id)
    {
        WithUnit(unit, [&](hardware::RackUnit& rack) {
            auto message = rack.memory().globalParameters();
            message[9] = id;
            rack.memory().writeGlobalParameters(message.data());
        });
    }

    // Runs the command on window until it has returned; answers whether the
    // overlay was up probeSeconds into it. The overlay is gone afterwards.
    bool RunWatchingOverlay(DeviceDlg* window, const char* item, double probeSeconds)
    {
        bool overlaySeen = false;
        OneShot watch([&] { overlaySeen = window->GetOverlay().IsStepping(); });
        watch.SetInterval(probeSeconds);
        watch.Start();
        EXPECT_TRUE(Choose(FileItem(item)));
        EXPECT_TRUE(RunUntil([&] { return !window->IsBusy(); }));
        EXPECT_FALSE(window->GetOverlay().IsStepping()) << item;
        return overlaySeen;
    }

    bool SaveTo(uint32_t type, const std::string& path)
    {
        DeviceDlg* window = Activate(type);
        plat::AnswerNextFileDialog(path);
        if (!Choose(FileItem("Save Configuration...")))
            return false;
        return RunUntil([&] { return !window->GetOverlay().IsStepping() && FileSize(path) > 0; });
    }

    // A click as the window system delivers it, at point p of view in window,
    // once that is the active window (a press into another window only
    // activates it). Each press counts as a new single click.
    void ClickIn(DeviceDlg* window, const Velmo::View& view, const Velmo::Point& p, UInt32 modifiers = 0)
    {
        EXPECT_TRUE(RunUntil([&] { return view.IsViewActive(); }));
        const Velmo::Point onScreen = view.ViewToScreen(p);
        const Velmo::Rect content = window->GetWindow()->GetRect();
        const plat::Point where{onScreen.x - content.x, onScreen.y - content.y};
        fClickTime += 10;
        plat::DeliverMousePress(FrontWindow(), where, modifiers, fClickTime);
        plat::DeliverMouseRelease(FrontWindow(), where, modifiers);
        RunCurrentEventLoop(0.02);
    }

    void ClickCentreOf(DeviceDlg* window, const Velmo::View& view, UInt32 modifiers = 0)
    {
        const Velmo::Size size = view.GetDimensions();
        ClickIn(window, view, Velmo::Point{size.width / 2, size.height / 2}, modifiers);
    }

    // Keys as typed into the front window: each character, then the code.
    static void TypeKeys(const std::string& text)
    {
        for (char c : text)
            plat::DeliverKey(FrontWindow(), plat::KeyInput{std::u16string(1, static_cast<char16_t>(c)),
                                                           static_cast<uint8_t>(c), 0});
    }
    static void PressKey(uint8_t code) { plat::DeliverKey(FrontWindow(), plat::KeyInput{std::u16string(), code, 0}); }

    hardware::RackAttachment* fAttachment = nullptr;
    std::unique_ptr<TempolarisApp> fApp;
    double fClickTime = 0;
};

} // namespace AppTesting
