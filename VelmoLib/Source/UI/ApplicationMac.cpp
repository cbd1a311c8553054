/*
 * Connects Carbon events to the chain of command and to the virtual hooks of the application
 * object. The constructor installs one handler on the application target; its callback enters
 * AppData::Dispatch, which sorts events by class and kind into command processing, menu item
 * status, Apple events and activation changes. Command identifiers become group and command pairs
 * before ChainOfCommand sees them. Run queues an open request before it enters the event loop, so
 * OpenApplication is reached through the same handler as the other events.
 */
#include "ApplicationMac.h"

#include "CarbonCommands.h"
#include "CarbonEvents.h"
#include "CarbonMenus.h"
#include "DynamicMenu.h"
#include "EventLoop.h"
#include "FrameworkFailure.h"
#include "Log.h"

#include <array>

namespace Velmo {

namespace {

constexpr const char* kSourceUnit = "VelmoLib/Source/UI/ApplicationMac";
constexpr uint32_t kOwnCommandBit = 0x80000000u;
constexpr short kMenuBarAnchorID = 128;

// Apple events: this platform has none of its own, so the open request is
// sent by Run as one, and anything that wants to ask for a reopen can send
// the same event with kAEReopenApplication.
constexpr OSType kEventClassAppleEvent = MakeOSType("eppc");
constexpr UInt32 kEventAppleEvent = 1;
constexpr OSType kEventParamAEEventClass = MakeOSType("evcl");
constexpr OSType kEventParamAEEventID = MakeOSType("evid");
constexpr OSType typeType = MakeOSType("type");
constexpr OSType kCoreEventClass = MakeOSType("aevt");
constexpr OSType kAEOpenApplication = MakeOSType("oapp");
constexpr OSType kAEReopenApplication = MakeOSType("rapp");

struct StandardCommand {
    MenuCommand id;
    CommandSpecifier spec;
};

constexpr std::array<StandardCommand, 14> kStandardCommands{{
    {kHICommandUndo, {1, 1}},
    {kHICommandRedo, {1, 2}},
    {kHICommandCut, {1, 3}},
    {kHICommandCopy, {1, 4}},
    {kHICommandPaste, {1, 5}},
    {kHICommandClear, {1, 6}},
    {kHICommandSelectAll, {1, 7}},
    {kHICommandNew, {2, 0}},
    {kHICommandOpen, {2, 1}},
    {kHICommandClose, {2, 2}},
    {kHICommandSave, {2, 3}},
    {kHICommandSaveAs, {2, 4}},
    {kHICommandPrint, {3, 0}},
    {kHICommandAppHelp, {4, 0}},
}};

// An event kind that Dispatch is to see must be listed here too; a new branch there has no effect
// alone.
constexpr std::array<EventTypeSpec, 5> kHandledEvents{{
    {kEventClassApplication, kEventAppActivated},
    {kEventClassApplication, kEventAppDeactivated},
    {kEventClassCommand, kEventCommandProcess},
    {kEventClassCommand, kEventCommandUpdateStatus},
    {kEventClassAppleEvent, kEventAppleEvent},
}};

bool ReadCommand(EventRef event, HICommand& command)
{
    return GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr,
                             &command)
        == noErr;
}

// False (after the log line) when the parameter cannot be read.
bool ReadAppleEventCode(EventRef event, OSType name, OSType& code)
{
    const OSStatus status = GetEventParameter(event, name, typeType, nullptr, sizeof code, nullptr, &code);
    if (status != noErr) {
        LogOSStatus(status, kSourceUnit, __LINE__);
        return false;
    }
    return true;
}

void SendOpenApplicationRequest()
{
    EventRef raw = nullptr;
    if (CreateEvent(kEventClassAppleEvent, kEventAppleEvent, &raw) != noErr) {
        return;
    }
    const EventHolder event(raw);
    // Both codes have to be set before the event is sent, because HandleAppleEvent acts on neither
    // hook when one cannot be read.
    SetEventParameter(raw, kEventParamAEEventClass, typeType, sizeof kCoreEventClass, &kCoreEventClass);
    SetEventParameter(raw, kEventParamAEEventID, typeType, sizeof kAEOpenApplication, &kAEOpenApplication);
    SendEventToEventTarget(raw, GetApplicationEventTarget());
}

} // namespace

// The table is searched first, so a listed platform identifier gets its fixed pair whatever its
// bits are. The result tells whether the identifier is known; spec is filled in either way.
bool HIToCommandSpec(uint32_t commandID, CommandSpecifier& spec)
{
    for (const StandardCommand& standard : kStandardCommands) {
        if (standard.id == commandID) {
            spec = standard.spec;
            return true;
        }
    }
    // With the top bit cleared, the high half is the group and the low half the command:
    // 0x80020003 gives group 2, command 3, the same pair as kHICommandSave.
    spec.group = static_cast<uint16_t>((commandID & ~kOwnCommandBit) >> 16);
    spec.command = static_cast<uint16_t>(commandID & 0xFFFFu);
    return (commandID & kOwnCommandBit) != 0;
}

MenuBar::~MenuBar()
{
    RemoveAll();
}

void MenuBar::RemoveAll()
{
    // Each menu leaves the menu list before its handle is dropped; clearing first would lose the
    // handles needed to take the menus out.
    for (OSMenuHandle& menu : fMenus) {
        menu.RemoveFromMenuList();
    }
    fMenus.clear();
}

class Application::AppData {
public:
    AppData(Application* owner, UString const& name) : fOwner(owner), fName(name) {}
    ~AppData()
    {
        // The handler carries this object as its user data, so it is removed in the destructor
        // body, before the members that Dispatch uses are destroyed.
        if (fHandler != nullptr) {
            RemoveEventHandler(fHandler);
        }
    }
    AppData(const AppData&) = delete;
    AppData& operator=(const AppData&) = delete;

    static OSStatus CommandEventCallback(EventRef event, void* userData);

    EventHandlerRef fHandler = nullptr;
    // The dock-tile menu: this platform has no dock to show it in, but the
    // menu is built all the same, so it takes its menu ID and pool user.
    DynamicMenu fDockMenu;
    Application* fOwner;
    UString fName;
    MenuBar fMenuBar;

private:
    OSStatus Dispatch(EventRef event);
    OSStatus ProcessCommand(EventRef event);
    OSStatus UpdateCommandStatus(EventRef event);
    OSStatus HandleAppleEvent(EventRef event);
};

OSStatus Application::AppData::CommandEventCallback(EventRef event, void* userData)
{
    // Nothing thrown by a handler of the chain or a virtual operation may
    // reach the platform.
    try {
        return static_cast<AppData*>(userData)->Dispatch(event);
    } catch (...) {
        return eventNotHandledErr;
    }
}

OSStatus Application::AppData::Dispatch(EventRef event)
{
    const OSType eventClass = GetEventClass(event);
    const UInt32 kind = GetEventKind(event);
    if (eventClass == kEventClassCommand && kind == kEventCommandProcess) {
        return ProcessCommand(event);
    }
    if (eventClass == kEventClassCommand && kind == kEventCommandUpdateStatus) {
        return UpdateCommandStatus(event);
    }
    if (eventClass == kEventClassAppleEvent && kind == kEventAppleEvent) {
        return HandleAppleEvent(event);
    }
    if (eventClass == kEventClassApplication && (kind == kEventAppActivated || kind == kEventAppDeactivated)) {
        fOwner->ActivationChanged(kind == kEventAppActivated);
    }
    // Activation changes also end here: the hook has run, but the event is still passed on to
    // other handlers.
    return eventNotHandledErr;
}

OSStatus Application::AppData::ProcessCommand(EventRef event)
{
    HICommand command;
    if (!ReadCommand(event, command)) {
        return eventNotHandledErr;
    }
    CommandSpecifier spec{};
    // The result is ignored on purpose of dispatch: even an unknown identifier is offered to the
    // chain in its split form, and the chain's answer decides whether the event counts as handled.
    HIToCommandSpec(command.commandID, spec);
    return ChainOfCommand::Instance().DispatchCommand(spec) ? noErr : eventNotHandledErr;
}

OSStatus Application::AppData::UpdateCommandStatus(EventRef event)
{
    HICommand command;
    if (!ReadCommand(event, command)) {
        return eventNotHandledErr;
    }
    CommandSpecifier spec{};
    const bool known = HIToCommandSpec(command.commandID, spec);
    const bool canHandle = ChainOfCommand::Instance().CanHandle(spec);
    if ((command.attributes & kHICommandFromMenu) != 0 && command.menu.menuRef != nullptr) {
        // An item is enabled whenever the chain can handle its command, but disabled only when the
        // identifier is known, so an item with a foreign identifier keeps the state it had.
        if (canHandle) {
            EnableMenuItem(command.menu.menuRef, command.menu.menuItemIndex);
        } else if (known) {
            DisableMenuItem(command.menu.menuRef, command.menu.menuItemIndex);
        }
    }
    return eventNotHandledErr;
}

OSStatus Application::AppData::HandleAppleEvent(EventRef event)
{
    OSType eventClass = 0;
    OSType eventID = 0;
    if (!ReadAppleEventCode(event, kEventParamAEEventClass, eventClass)
        || !ReadAppleEventCode(event, kEventParamAEEventID, eventID)) {
        return eventNotHandledErr;
    }
    if (eventClass == kCoreEventClass && eventID == kAEOpenApplication) {
        fOwner->OpenApplication();
    } else if (eventClass == kCoreEventClass && eventID == kAEReopenApplication) {
        fOwner->DockClicked();
    }
    return eventNotHandledErr;
}

Application* Application::gApp = nullptr;

Application::Application(PlatformParameters const&, UString const& name)
    : fData(std::make_unique<AppData>(this, name))
{
    // The user data is the AppData, whose heap address stays the same until fData is destroyed,
    // and that destruction removes the handler as well.
    const OSStatus status =
        InstallEventHandler(GetApplicationEventTarget(), &AppData::CommandEventCallback, kHandledEvents.size(),
                            kHandledEvents.data(), fData.get(), &fData->fHandler);
    if (status != noErr) {
        // When the constructor is left by an exception, ~Application does not run but fData is
        // still destroyed; the null keeps ~AppData from removing a handler that was not installed.
        fData->fHandler = nullptr;
        ThrowOSStatus(status, kSourceUnit, __LINE__);
    }
    gApp = this;
}

Application::~Application()
{
    // Cleared in the body, and so before fData takes down the handler and the menus.
    gApp = nullptr;
}

UString Application::GetName()
{
    return fData->fName;
}

void Application::Run()
{
    FinishedLaunching();
    // Queued before the loop is entered, because RunApplicationEventLoop returns only when the
    // loop has been told to quit.
    PostToMainEventLoop(&SendOpenApplicationRequest);
    RunApplicationEventLoop();
}

void Application::Quit()
{
    QuitApplicationEventLoop();
}

void Application::FinishedLaunching() {}

bool Application::IsCarbon()
{
    return true;
}

void Application::RebuildMenuBar()
{
    MenuBar& bar = fData->fMenuBar;
    // The old menus go first so that a rebuild does not leave them beside the new ones. Each new
    // menu is inserted before the same anchor ID and so lands after those placed earlier: menus 0,
    // 1 and 2 appear in that order.
    bar.RemoveAll();
    const uint32_t count = GetNumMenuBarMenus();
    for (uint32_t index = 0; index < count; ++index) {
        OSMenuHandle menu = GetNthMenuBarMenu(index);
        menu.InsertMenuBeforeMenuID(kMenuBarAnchorID);
        bar.fMenus.push_back(menu);
    }
}

uint32_t Application::GetNumMenuBarMenus()
{
    return 0;
}

OSMenuHandle Application::GetNthMenuBarMenu(uint32_t)
{
    return OSMenuHandle();
}

void Application::ActivationChanged(bool) {}

void Application::RunApplicationLoop(uint32_t ms)
{
    // The platform's loop takes seconds as a double, so 250 ms is passed as 0.25.
    RunCurrentEventLoop(static_cast<double>(ms) * kEventDurationMillisecond);
}

void Application::OpenApplication() {}

void Application::DockClicked() {}

} // namespace Velmo
