#pragma once

// Velmo::TempolarisApp: the console's application object. It is the
// application shell, the tail of the command chain, the owner of the MIDI
// client and the interface list, and a (idle) repeating timer. It keeps one
// device window per interface and the one application menu, "File", which
// lists the devices and the commands that act on the active device window.
//
// The windows are rebuilt after every scan of the interface list. A scan that
// completes, or a quit that is asked for, while a device window's operation
// is running the event loop waits until that operation has returned: no window
// or device is destroyed while its code is still on the stack.
//
// Thread: main.

#include "ApplicationMac.h"
#include "CommandRouting.h"
#include "MidiMgr.h"
#include "OSMenuHandle.h"
#include "ThreadUtilsMac.h"
#include "UString.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Velmo {

class DeviceDlg;
class Window;
class WindowScreenshots;

extern const char* const gAppName;

// Appends an item with the literal text, the command ID group << 16 | command
// and, when key is not 0, the character key.
void AddFileMenuCommand(OSMenuHandle& menu, const UString& text, uint16_t group, uint16_t command, char key);

class TempolarisApp : public Application, public RequestHandler, public MidiMgr, public Timer {
public:
    static constexpr double kIdleTimerSeconds = 0.5;

    explicit TempolarisApp(const PlatformParameters& parameters);
    ~TempolarisApp() override;

    void Quit() override;
    void FinishedLaunching() override;
    uint32_t GetNumMenuBarMenus() override;
    OSMenuHandle GetNthMenuBarMenu(uint32_t index) override;
    void DoTimerCallback() override;
    bool CanHandle(CommandSpecifier const& spec) override;
    bool HandleCommand(CommandSpecifier const& spec) override;
    void InterfaceListChanged() override;

    size_t GetNumDeviceWindows() const { return fWindows.size(); }
    // Null beyond the last.
    DeviceDlg* GetDeviceWindow(size_t index) const;
    const OSMenuHandle& GetFileMenu() const { return fFileMenu; }

private:
    class DeferredWork;

    // The open window of the device, null when none.
    Window* WindowOfDevice(const MidiPort* device) const;
    void ClearDevs();
    void RebuildWindows();
    // Whether windows may be destroyed now: no window operation is running and
    // no modal run has begun since launch.
    bool MayDestroyWindows() const;
    void RunDeferredWork();

    std::vector<DeviceDlg*> fWindows;
    OSMenuHandle fFileMenu;
    std::unique_ptr<DeferredWork> fDeferred;
    std::unique_ptr<WindowScreenshots> fScreenshots;
    bool fRebuildPending = false;
    bool fBuilding = false;
    int fLaunchDepth = 0;
};

} // namespace Velmo
