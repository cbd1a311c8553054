#pragma once

// Velmo::Application: the base of the console's application object. It wraps
// the platform application: the application event loop and its nested timed
// runs, the application-level handler that turns menu commands into calls of
// the command chain and reports activation and the open and reopen requests,
// and the menu bar it rebuilds from its own menus.
//
// There is one application object per run, reached through gApp.
//
// Thread: main, for the object, its handler and every operation.

#include "CommandRouting.h"
#include "Noncopyable.h"
#include "OSMenuHandle.h"
#include "UString.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Velmo {

// Translates a platform command identifier: a standard command of the table
// ('copy' is (1, 4), ...) answers true; any other identifier fills group from
// bits 16-30 and command from bits 0-15, and answers true exactly when bit 31
// (the program's own commands) is set.
bool HIToCommandSpec(uint32_t commandID, CommandSpecifier& spec);

// The menus an application placed in the menu bar; destroying the list takes
// each of them out of the bar again.
class MenuBar {
public:
    MenuBar() = default;
    virtual ~MenuBar();
    MenuBar(const MenuBar&) = delete;
    MenuBar& operator=(const MenuBar&) = delete;

    // Takes every listed menu out of the menu bar and empties the list.
    void RemoveAll();

    std::vector<OSMenuHandle> fMenus;
};

class Application : private Noncopyable<void> {
public:
    // What the program's entry hands over; not read.
    struct PlatformParameters {};

    // The one application object; set by the constructor, cleared by the
    // destructor.
    static Application* gApp;

    // Installs the application-event handler. A failure is logged and thrown
    // as the platform status (a long); nothing is left installed then.
    Application(PlatformParameters const& parameters, UString const& name);
    virtual ~Application();

    virtual UString GetName();
    // FinishedLaunching, then the application event loop until Quit ends it.
    // The open request (OpenApplication) is delivered from the loop's first
    // turn.
    virtual void Run();
    // Ends the application event loop; nested runs in progress return first.
    virtual void Quit();
    virtual void FinishedLaunching();
    virtual bool IsCarbon();
    // Takes the menus placed last time out of the menu bar, then places each
    // of GetNthMenuBarMenu(0 .. GetNumMenuBarMenus() - 1) before menu 128.
    virtual void RebuildMenuBar();
    virtual uint32_t GetNumMenuBarMenus();
    virtual OSMenuHandle GetNthMenuBarMenu(uint32_t index);
    virtual void ActivationChanged(bool active);
    // A nested run of the main event loop for ms milliseconds: timers, menu
    // commands and window events are dispatched meanwhile, and it may be
    // entered again from inside itself to any depth; each call returns after
    // its own time, or earlier when the application quits. Callers must expect
    // that anything the loop does has happened when it returns.
    virtual void RunApplicationLoop(uint32_t ms);
    virtual void OpenApplication();
    virtual void DockClicked();

    class AppData;

private:
    std::unique_ptr<AppData> fData;
};

} // namespace Velmo
