#include "TempolarisApp.h"

#include "ConsoleCommands.h"
#include "DeviceDlg.h"
#include "ErrorDisplay.h"
#include "EventLoop.h"
#include "Log.h"
#include "MessageBox.h"
#include "MidiInterfaceKBR.h"
#include "MidiInterfaceRZ.h"
#include "TempolarisError.h"
#include "WindowScreenshots.h"
#include "XMLSerializableUtils.h"

namespace Velmo {

const char* const gAppName = "Tempolaris";

namespace {

// Device items carry the keys '1' to '9'.
constexpr size_t kLastKeyedDevice = 8;

constexpr uint32_t kCautionBox = kMessageBoxOK | kMessageBoxCaution;
constexpr double kDeferredWorkCheckSeconds = 0.05;

// Marks the building of the windows, which shows message boxes (and so runs
// the event loop) on the way.
class BuildingScope {
public:
    explicit BuildingScope(bool& building) : fBuilding(building) { fBuilding = true; }
    ~BuildingScope() { fBuilding = false; }
    BuildingScope(const BuildingScope&) = delete;
    BuildingScope& operator=(const BuildingScope&) = delete;

private:
    bool& fBuilding;
};

// The makers of the roots of every device family the console serves.
DeviceRootFactory ConsoleDeviceRoots()
{
    DeviceRootFactory roots;
    MidiInterfaceRZ::RegisterRoots(roots);
    MidiInterfaceKBR::RegisterRoots(roots);
    return roots;
}

// A MIDI setup file that could not be read was set aside and a new setup begun:
// the user learns it once, with where the old file now is.
void ReportSetAsideSetup()
{
    CFStringRef problem = MIDISetupCopyLoadProblem();
    if (problem == nullptr)
        return;
    const UString message = CFToUString(problem);
    CFRelease(problem);
    MessageBox(message, LookupString("setupasidecaption"), kCautionBox);
}

} // namespace

// Polls the main loop until windows may be destroyed, then runs the rebuild
// that was asked for meanwhile.
class TempolarisApp::DeferredWork : public Timer {
public:
    explicit DeferredWork(TempolarisApp& app) : fApp(app) { SetInterval(kDeferredWorkCheckSeconds); }
    void DoTimerCallback() override { fApp.RunDeferredWork(); }

private:
    TempolarisApp& fApp;
};

void AddFileMenuCommand(OSMenuHandle& menu, const UString& text, uint16_t group, uint16_t command, char key)
{
    const short item = menu.AppendItem(text);
    if (item == 0)
        return;
    menu.SetMenuItemCommandID(item, static_cast<uint32_t>(group) << 16 | command);
    if (key != 0)
        menu.SetMenuItemCommandKey(item, false, key);
}

TempolarisApp::TempolarisApp(const PlatformParameters& parameters)
    : Application(parameters, UString(gAppName, UString::kUTF8)),
      RequestHandler(nullptr),
      MidiMgr(ConsoleDeviceRoots()),
      fFileMenu(OSMenuHandle::CreateNewHierarchicalMenu()),
      fDeferred(std::make_unique<DeferredWork>(*this))
{
    // Every failure the user must see takes one path, the error display
    // (ErrorDisplay.h: HandleError, ReportOtherException, ShowDeviceMessage),
    // whoever reports it: the scan, the launch, the device windows, the
    // mediators handling what a device sends, the pages. Its boxes about a
    // device belong to that device's window, which only the application knows.
    SetDeviceWindowLookup([this](const MidiPort* device) { return WindowOfDevice(device); });
}

TempolarisApp::~TempolarisApp()
{
    SetDeviceWindowLookup(nullptr);
    fDeferred->Stop();
    ClearDevs();
}

Window* TempolarisApp::WindowOfDevice(const MidiPort* device) const
{
    for (const DeviceDlg* window : fWindows) {
        if (window->GetPort() == device && window->GetWindow() != nullptr)
            return window->GetWindow();
    }
    return nullptr;
}

DeviceDlg* TempolarisApp::GetDeviceWindow(size_t index) const
{
    return index < fWindows.size() ? fWindows[index] : nullptr;
}

void TempolarisApp::FinishedLaunching()
{
    try {
        ChainOfCommand::Instance().SetGopher(this);
        fFileMenu.SetMenuTitle(LookupString("File"));
        fLaunchDepth = plat::ModalRunDepth();
        Open();
        ReportSetAsideSetup();
        SetInterval(kIdleTimerSeconds);
        Start();
    } catch (const TempolarisError& error) {
        HandleError(error);
    } catch (...) {
        ReportOtherException(ErrorReporter::kApplicationLaunch);
    }
    fScreenshots = WindowScreenshots::FromEnvironment([this] {
        std::vector<std::pair<UString, Window*>> shown;
        for (const DeviceDlg* window : fWindows) {
            if (window->GetWindow() != nullptr)
                shown.emplace_back(window->GetName(), window->GetWindow());
        }
        return shown;
    });
}

void TempolarisApp::DoTimerCallback() {}

uint32_t TempolarisApp::GetNumMenuBarMenus() { return 1; }

OSMenuHandle TempolarisApp::GetNthMenuBarMenu(uint32_t) { return fFileMenu; }

bool TempolarisApp::MayDestroyWindows() const
{
    return DeviceDlg::OperationsUnderWay() == 0 && !fBuilding && plat::ModalRunDepth() <= fLaunchDepth;
}

void TempolarisApp::InterfaceListChanged()
{
    Log("InterfaceListChanged\n");
    if (!MayDestroyWindows()) {
        fRebuildPending = true;
        fDeferred->Start();
        return;
    }
    RebuildWindows();
}

void TempolarisApp::RunDeferredWork()
{
    if (!MayDestroyWindows())
        return;
    fDeferred->Stop();
    if (fRebuildPending) {
        fRebuildPending = false;
        RebuildWindows();
    }
}

void TempolarisApp::RebuildWindows()
{
    const BuildingScope building(fBuilding);
    ClearDevs();
    MidiInterfaceList* list = GetInterfaceList();
    if (list == nullptr) {
        RebuildMenuBar();
        return;
    }

    for (uint32_t index = 0; fWindows.size() <= static_cast<size_t>(kLastDeviceCommand); ++index) {
        MidiInterfaceProvider* device = list->GetNthMidiInterface(index);
        if (device == nullptr)
            break;
        try {
            auto window = std::make_unique<DeviceDlg>();
            window->InitData(device, GetMidiPortOpenParams());
            window->SetSuccessor(this);
            fWindows.push_back(window.get());
            const DeviceDlg* added = window.release();
            const size_t n = fWindows.size() - 1;
            const char key = n <= kLastKeyedDevice ? static_cast<char>('1' + n) : 0;
            AddFileMenuCommand(fFileMenu, added->GetName(), kConsoleGroup, static_cast<uint16_t>(n), key);
        } catch (...) {
            Log("InterfaceListChanged: window %u skipped\n", index);
        }
    }

    fFileMenu.AppendMenuSeparator();
    AddFileMenuCommand(fFileMenu, LookupString("Load Configuration..."), kFileGroup, kFileOpen, 'O');
    AddFileMenuCommand(fFileMenu, LookupString("Save Configuration..."), kFileGroup, kFileSave, 'S');
    AddFileMenuCommand(fFileMenu, LookupString("Refresh"), kConsoleGroup, kRefreshCommand, 'R');
    AddFileMenuCommand(fFileMenu, LookupString("Reset to factory settings"), kConsoleGroup, kFactoryResetCommand, 0);
    if (fWindows.empty())
        MessageBox(LookupString("nodevsmsg"), LookupString("nodevscaption"), kCautionBox);
    fFileMenu.AppendMenuSeparator();
    AddFileMenuCommand(fFileMenu, LookupString("Close"), kFileGroup, kFileClose, 'W');
    RebuildMenuBar();
}

void TempolarisApp::ClearDevs()
{
    while (fFileMenu.NumMenuItems() > 0)
        fFileMenu.DeleteItem(1);
    while (!fWindows.empty()) {
        DeviceDlg* window = fWindows.front();
        fWindows.erase(fWindows.begin());
        delete window;
    }
}

bool TempolarisApp::CanHandle(CommandSpecifier const& spec)
{
    return spec.group == kConsoleGroup && !fWindows.empty() &&
           static_cast<int16_t>(spec.command) <= kLastDeviceCommand;
}

bool TempolarisApp::HandleCommand(CommandSpecifier const& spec)
{
    if (spec.group != kConsoleGroup)
        return false;
    if (spec.command < fWindows.size()) {
        try {
            fWindows[spec.command]->ShowWindow(true);
        } catch (const TempolarisError& error) {
            HandleError(error);
        } catch (...) {
            ReportOtherException(ErrorReporter::kDeviceWindowSetUp);
        }
    }
    return true;
}

void TempolarisApp::Quit()
{
    // A window whose operation is still on the stack goes with the others when
    // the application object is destroyed, after the loop has unwound.
    if (MayDestroyWindows())
        ClearDevs();
    Application::Quit();
}

} // namespace Velmo
